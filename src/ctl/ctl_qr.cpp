/*
 * Makes the join code of the stored network and prints it or writes it as a PNG. The name and key
 * are read from the service, joined into one text and encoded as a QR matrix, and that matrix goes
 * to either output. The key, its UTF-16 copy and the join text are each overwritten once the next
 * form has been made from them.
 */
#include "ctl/ctl_qr.h"

#include <algorithm>
#include <optional>
#include <string>

#include "ctl/ctl_commands.h"
#include "ctl/ctl_render.h"
#include "joincode/join_text.h"
#include "joincode/qr_code.h"
#include "joincode/qr_png.h"
#include "joincode/qr_terminal.h"
#include "util/text.h"

namespace qm::ctl {

namespace {

// Works for both std::string and std::u16string; the characters become zero and the length stays.
template <typename Text>
void Wipe(Text& text) {
    std::fill(text.begin(), text.end(), typename Text::value_type{});
}

}  // namespace

int RunQr(const Arguments& args, client::ServiceClient& service, std::ostream& out,
          std::ostream& err) {
    client::HotspotProperties status;
    if (client::ServiceError e = service.Hotspot(&status); !e.Ok()) {
        err << "quillmoorctl: cannot read the hotspot's state: " << Explain(e) << "\n";
        return kFailed;
    }
    // A passphrase, or a pre-shared key as its 64 hex digits, as readers expect it.
    std::string key;
    bool persistent = true;
    if (client::ServiceError e = service.GetKey(&key, &persistent); !e.Ok()) {
        err << "quillmoorctl: cannot read the key: " << Explain(e) << "\n";
        return kFailed;
    }
    std::u16string key16 = qm::Utf8ToUtf16(key);
    Wipe(key);
    std::string text;
    const joincode::JoinTextError error =
        joincode::BuildJoinText(qm::Utf8ToUtf16(status.name), key16, &text);
    // Comes before the error test so that the failure path passes through it too; the same holds
    // for the text below.
    Wipe(key16);
    if (error != joincode::JoinTextError::None) {
        err << "quillmoorctl: " << qm::Utf16ToUtf8(joincode::DescribeJoinTextError(error)) << "\n";
        return kFailed;
    }
    std::string problem;
    const std::optional<joincode::QrMatrix> matrix = joincode::EncodeQr(text, &problem);
    Wipe(text);
    if (!matrix) {
        err << "quillmoorctl: cannot make the join code: " << problem << "\n";
        return kFailed;
    }
    // With --png the code itself is not printed, only where it was written.
    if (args.pngFile) {
        if (!joincode::WriteQrPng(*matrix, kQrPngScale, *args.pngFile, &problem)) {
            err << "quillmoorctl: cannot write the join code: " << TerminalText(problem) << "\n";
            return kFailed;
        }
        out << "The join code of \"" << TerminalText(status.name) << "\" is in "
            << TerminalText(*args.pngFile) << ".\n";
        return kDone;
    }
    // The second argument is true by default, for light text on a dark terminal;
    // --light-background turns it to false.
    out << joincode::RenderQrForTerminal(*matrix, !args.lightBackground);
    out << "Point a phone's camera at the code to join \"" << TerminalText(status.name) << "\".\n";
    return kDone;
}

}  // namespace qm::ctl
