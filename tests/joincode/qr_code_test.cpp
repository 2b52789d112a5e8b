// QR codes of tricky joining texts, drawn as PNG (and as terminal text turned back into a
// PNG), read back by a real reader (zbarimg) and parsed back to the same name and key.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "joincode/join_text.h"
#include "joincode/qr_code.h"
#include "joincode/qr_png.h"
#include "joincode/qr_terminal.h"
#include "util/text.h"

// posix_spawn wants the environment as an argument, and POSIX leaves declaring this variable to
// the program.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using joincode::QrMatrix;

// A full path, because posix_spawn does not search PATH.
constexpr const char* kReader = "/usr/bin/zbarimg";

// Gives each test a temporary folder of its own and runs the external reader on pictures in it. A
// missing zbarimg fails the test instead of skipping it, so a machine without the reader cannot
// pass unnoticed.
class QrCodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kReader)) << "zbarimg is missing: install zbar-tools";
        std::string pattern = (fs::temp_directory_path() / "qm-qr-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable and dir_ is
        // set only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // googletest calls TearDown even after a failed SetUp; the overload with an error code
        // keeps a failed removal from throwing.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // What the reader decodes from an image, without charset conversion; the exit status in
    // `status` (0: a code was found).
    static std::string Read(const fs::path& image, int* status) {
        // This process reads from out[0]; the child writes to out[1].
        int out[2];
        if (pipe(out) != 0) {
            *status = -1;
            return {};
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Carried out in the child before the reader starts: its standard output becomes the pipe,
        // and its copy of the read end is closed.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // A named string, because argv points into it and it must live until the spawn.
        const std::string file = image.string();
        // With --raw the reader prints the data without the code type in front, so the output can
        // be compared directly. The null pointer ends the argument list.
        const char* argv[] = {kReader, "--raw", "-q", "--nodbus", file.c_str(), nullptr};
        pid_t pid = -1;
        // posix_spawn returns an error number and not -1, so 0 is the only success.
        const int spawned =
            posix_spawn(&pid, kReader, &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Must come before the loop: as long as this process holds a write end, read never reports
        // the end of the data and the loop would hang.
        close(out[1]);
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        // Read to the end before waitpid, since a child that fills the pipe blocks until someone
        // empties it.
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(out[0]);
        int wstatus = 0;
        // The spawn result is tested first. After a failed spawn pid may still be -1, and waitpid
        // would then wait for whatever child there is.
        if (spawned != 0 || waitpid(pid, &wstatus, 0) != pid) {
            *status = -1;
            return {};
        }
        *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        // Removes one line feed at most, so a text that ends with its own keeps it.
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();  // the reader ends each code with a line feed
        }
        return text;
    }

    fs::path dir_;
};

struct Tricky {
    const char* what;
    std::u16string name;
    std::u16string key;
};

std::vector<Tricky> TrickyNetworks() {
    std::u16string specials63;
    while (specials63.size() < 63) {
        specials63 += u"\\;,:\"";
    }
    specials63.resize(63);
    std::u16string printable63;
    // 63 characters from 0x21 end at 0x5F. Five of them are special to the format (quote, comma,
    // colon, semicolon, backslash), so the key takes 68 characters once escaped.
    for (char16_t c = u'!'; printable63.size() < 63; ++c) {
        printable63 += c;  // '!' to '_': digits, punctuation, capitals
    }
    // Several rows sit at the limits: names of 32 bytes, counted in UTF-8, and keys of 63
    // characters or 64 hex digits. The key of 63 specials doubles to 126 characters, so its code
    // has to hold much more than that of a short key.
    return {
        {"every special character", u"a\\b;c,d:e\"f", u"p\\;,:\"ssword"},
        {"leading and trailing spaces", u"  lead and trail  ", u"  spaced key  "},
        {"non-ASCII name and key", u"Caf\u00e9 \u00dcn\u00efc\u00f8d\u00e9 \u2615",
         u"p\u00e4ssw\u00f6rd-\u043a\u043b\u044e\u0447"},
        {"short non-ASCII texts", u"caf\u00e9", u"cl\u00e9-secr\u00e8te"},
        {"name outside the BMP", u"Hotspot \U0001F680\U0001F30D", u"password"},
        {"32-byte ASCII name", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ-12345", u"password"},
        {"32 specials as the name", u";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;", u"password"},
        {"32-byte two-byte name",
         u"\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df"
         u"\u00c4\u00d6",
         u"password"},
        {"63-character key of specials", u"net", specials63},
        {"63-character printable key", u"net", printable63},
        {"hex-looking name and key", u"CAFE", u"0123456789abcdef"},
        {"raw 64-digit key", u"net",
         u"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"},
        {"values in quotes", u"\"quoted\"", u"\"12345678\""},
        {"a joining text as the name", u"WIFI:T:nopass;S:x;;", u"P:y;;;;;;;"},
    };
}

TEST_F(QrCodeTest, PngReadBackGivesTheSameNameAndKey) {
    int index = 0;
    for (const Tricky& t : TrickyNetworks()) {
        std::string text;
        ASSERT_EQ(joincode::BuildJoinText(t.name, t.key, &text), joincode::JoinTextError::None)
            << t.what;
        std::string error;
        const std::optional<QrMatrix> matrix = joincode::EncodeQr(text, &error);
        ASSERT_TRUE(matrix.has_value()) << t.what << ": " << error;
        // Numbered because WriteQrPng refuses a file that already exists.
        const fs::path png = dir_ / ("code" + std::to_string(index++) + ".png");
        ASSERT_TRUE(joincode::WriteQrPng(*matrix, 4, png.string(), &error)) << error;

        int status = 0;
        const std::string decoded = Read(png, &status);
        ASSERT_EQ(status, 0) << t.what << ": the reader found no code";
        // Compares the whole text before parsing it: a difference here points to the picture or
        // the reader, one further down to the text format.
        EXPECT_EQ(decoded, text) << t.what;
        joincode::JoinFields fields;
        ASSERT_TRUE(joincode::ParseJoinText(decoded, &fields)) << t.what;
        EXPECT_EQ(fields.type, "WPA") << t.what;
        EXPECT_EQ(qm::Utf8ToUtf16(fields.name), t.name) << t.what;
        EXPECT_EQ(qm::Utf8ToUtf16(fields.key), t.key) << t.what;
    }
}

// The terminal text turned back into modules: the upper half of each glyph is the even row.
QrMatrix ModulesFromTerminal(const std::string& art, bool blocksAreLight, int side) {
    // Each of these glyphs takes 3 bytes in UTF-8, so the index moves on by 3 for them and by 1
    // for a space.
    const std::string upper = "\u2580", lower = "\u2584", full = "\u2588";
    std::vector<std::uint8_t> dark(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    int line = 0, column = 0;
    for (std::size_t i = 0; i < art.size();) {
        bool top = false, bottom = false;
        if (art[i] == '\n') {
            ++line;
            column = 0;
            ++i;
            continue;
        }
        if (art[i] == ' ') {
            ++i;
        } else if (art.compare(i, 3, upper) == 0) {
            top = true;
            i += 3;
        } else if (art.compare(i, 3, lower) == 0) {
            bottom = true;
            i += 3;
        } else if (art.compare(i, 3, full) == 0) {
            top = bottom = true;
            i += 3;
        } else {
            ADD_FAILURE() << "unexpected byte in the terminal text at " << i;
            return {};
        }
        // Counted from the edge of the code, so glyphs in the left quiet zone get a negative x.
        const int x = column++ - joincode::kQuietZoneModules;
        for (const auto& [row, block] :
             {std::pair{2 * line, top}, std::pair{2 * line + 1, bottom}}) {
            const int y = row - joincode::kQuietZoneModules;
            // Drops the quiet zone, and with an odd number of rows also the unused lower half of
            // the last line.
            if (x >= 0 && y >= 0 && x < side && y < side) {
                // A module is dark when the two values differ. With light blocks, a blank half
                // gives false != true, so 1, and a block gives 0; with dark blocks it is the other
                // way round.
                dark[static_cast<std::size_t>(y * side + x)] = block != blocksAreLight ? 1 : 0;
            }
        }
    }
    return QrMatrix(side, std::move(dark));
}

TEST_F(QrCodeTest, TerminalTextHoldsTheSameCode) {
    std::string text;
    ASSERT_EQ(joincode::BuildJoinText(u"caf\u00e9;bar", u"pa:ss\\word", &text),
              joincode::JoinTextError::None);
    std::string error;
    const std::optional<QrMatrix> matrix = joincode::EncodeQr(text, &error);
    ASSERT_TRUE(matrix.has_value()) << error;
    const int side = matrix->Size();
    // Two rows to a line, rounded up: a side of 21 with a quiet zone of 4 would have 29 rows and
    // need 15 lines.
    const int lines = (side + 2 * joincode::kQuietZoneModules + 1) / 2;
    for (const bool blocksAreLight : {false, true}) {
        const std::string art = joincode::RenderQrForTerminal(*matrix, blocksAreLight);
        int newlines = 0;
        for (const char c : art) {
            newlines += c == '\n' ? 1 : 0;
        }
        EXPECT_EQ(newlines, lines);
        // Must be given the polarity the text was drawn with, or dark and light would change
        // places.
        const QrMatrix back = ModulesFromTerminal(art, blocksAreLight, side);
        ASSERT_EQ(back.Size(), side);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                ASSERT_EQ(back.Dark(x, y), matrix->Dark(x, y)) << x << "," << y;
            }
        }
        // The quiet zone around the square is light in both renderings.
        const std::string blank = blocksAreLight ? "\u2588" : " ";
        EXPECT_EQ(art.compare(0, blank.size(), blank), 0);
        const fs::path png = dir_ / (blocksAreLight ? "light.png" : "dark.png");
        // Draws the matrix rebuilt from the text, not the original one, so the reader judges the
        // terminal output itself.
        ASSERT_TRUE(joincode::WriteQrPng(back, 3, png.string(), &error)) << error;
        int status = 0;
        EXPECT_EQ(Read(png, &status), text);
        EXPECT_EQ(status, 0);
    }
}

TEST_F(QrCodeTest, PngHasTheQuietZoneAndTheScale) {
    std::string error;
    const std::optional<QrMatrix> matrix = joincode::EncodeQr("WIFI:T:WPA;S:a;P:b;;", &error);
    ASSERT_TRUE(matrix.has_value()) << error;
    const int side = matrix->Size();
    EXPECT_EQ((side - 21) % 4, 0) << side;  // 21 modules for version 1, 4 more per version
    // The quiet zone counts on both sides: a side of 21 with a zone of 4 would give 29 modules, or
    // 145 pixels at 5 each.
    const int pixels = (side + 2 * joincode::kQuietZoneModules) * 5;
    EXPECT_EQ(joincode::QrImageSize(*matrix, 5), pixels);
    const std::vector<std::uint8_t> png = joincode::EncodeQrPng(*matrix, 5, &error);
    // Stops the test if it fails, because the reads below go up to byte 23.
    ASSERT_GT(png.size(), 24u);
    // A PNG signature starts with a byte that is not a letter, so the name is at 1 to 3.
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // IHDR: width and height, big-endian, at bytes 16 and 20.
    const auto be32 = [&png](std::size_t at) {
        // Widened before the shift: a plain byte would be promoted to int, where 128 or more
        // shifted by 24 does not fit.
        return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
               (std::uint32_t{png[at + 2]} << 8) | std::uint32_t{png[at + 3]};
    };
    EXPECT_EQ(be32(16), static_cast<std::uint32_t>(pixels));
    EXPECT_EQ(be32(20), static_cast<std::uint32_t>(pixels));
}

TEST_F(QrCodeTest, FailuresAreReportedAndLeaveNoFile) {
    std::string error;
    EXPECT_FALSE(joincode::EncodeQr("", &error).has_value());
    EXPECT_FALSE(error.empty());

    error.clear();
    // The largest QR code, version 40, holds 2953 bytes at its lowest error correction level.
    const std::string tooLong(8000, 'x');  // more than the largest code holds
    EXPECT_FALSE(joincode::EncodeQr(tooLong, &error).has_value());
    EXPECT_NE(error.find("too long"), std::string::npos) << error;

    const std::optional<QrMatrix> matrix = joincode::EncodeQr("text", &error);
    ASSERT_TRUE(matrix.has_value());
    error.clear();
    // No picture can be drawn with 0 pixels per module; the failure shows as an empty result with
    // a message.
    EXPECT_TRUE(joincode::EncodeQrPng(*matrix, 0, &error).empty());
    EXPECT_FALSE(error.empty());

    error.clear();
    // The writer is not to create missing folders, and its message has to contain the path so that
    // the user can tell what went wrong.
    const fs::path missing = dir_ / "no-such-folder" / "code.png";
    EXPECT_FALSE(joincode::WriteQrPng(*matrix, 4, missing.string(), &error));
    EXPECT_NE(error.find(missing.string()), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(missing));
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The picture holds the key: a new file that only its owner reads; a file or a link already
// there is refused and left as it was.
TEST_F(QrCodeTest, PngIsANewFileOnlyItsOwnerReads) {
    std::string error;
    const std::optional<QrMatrix> matrix = joincode::EncodeQr("WIFI:T:WPA;S:a;P:b;;", &error);
    ASSERT_TRUE(matrix.has_value()) << error;
    const fs::path png = dir_ / "join.png";
    ASSERT_TRUE(joincode::WriteQrPng(*matrix, 4, png.string(), &error)) << error;
    // The mask keeps the read, write and execute bits of owner, group and others, so one extra
    // right for anybody fails the comparison.
    EXPECT_EQ(fs::status(png).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const fs::path existing = dir_ / "existing.png";
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before the writer tries the path.
    std::ofstream(existing) << "mine";
    const fs::path target = dir_ / "target";
    std::ofstream(target) << "theirs";
    const fs::path link = dir_ / "link.png";
    fs::create_symlink(target, link);
    const fs::path dangling = dir_ / "dangling.png";
    // The link's target does not exist, so a check that follows links would find the path free and
    // writing through it would create nowhere.png. The last line of the test rules that out.
    fs::create_symlink(dir_ / "nowhere.png", dangling);
    for (const fs::path& p : {existing, link, dangling}) {
        error.clear();
        EXPECT_FALSE(joincode::WriteQrPng(*matrix, 4, p.string(), &error)) << p;
        EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    }
    EXPECT_EQ(ReadText(existing), "mine");
    EXPECT_EQ(ReadText(target), "theirs");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere.png"));
}

}  // namespace
