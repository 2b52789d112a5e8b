#include "app/win32_smoke.h"

#include <vector>

#include "ui/templates.h"
#include "ui/win32/control_report.h"
#include "util/debug_output.h"
#include "util/text.h"

namespace win32app {
namespace {

constexpr unsigned kSmokeTimerId = 0x5A00;
constexpr unsigned kSmokeTimerPeriodMs = 250;
constexpr std::uint64_t kSignalWaitMs = 120000;
constexpr std::uint64_t kPromptWaitMs = 30000;

std::string WindowTextUtf8(HWND window) {
    wchar_t text[256] = {};
    const int length = GetWindowTextW(window, text, 256);
    return qm::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text),
                                               static_cast<std::size_t>(length > 0 ? length : 0)));
}

struct PromptSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindPrompt(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<PromptSearch*>(context);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (GetWindow(window, GW_OWNER) == search->owner && IsWindowVisible(window) &&
        lstrcmpW(name, L"#32770") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

SmokeRun::SmokeRun(std::wstring folder) : folder_(std::move(folder)) {}

void SmokeRun::Say(const std::string& text) {
    qm::OutputDebugBytes("smoke: " + text + "\n");
}

void SmokeRun::Attach(win32ui::Win32DialogHost& host) {
    host.AddTimerHook(kSmokeTimerId, kSmokeTimerPeriodMs, [this](HWND dialog) { Tick(dialog); });
}

void SmokeRun::Tick(HWND dialog) {
    switch (stage_) {
        case Stage::Inspect:
            Inspect(dialog);
            deadline_ = GetTickCount64() + kSignalWaitMs;
            stage_ = Stage::WaitForSignal;
            break;
        case Stage::WaitForSignal: {
            const bool signalled =
                GetFileAttributesW((folder_ + L"\\close").c_str()) != INVALID_FILE_ATTRIBUTES;
            if (!signalled && GetTickCount64() < deadline_) {
                break;
            }
            if (!signalled) {
                Say("no close signal came; closing all the same");
            }
            Say(std::string("window still open visible=") + (IsWindowVisible(dialog) ? "1" : "0"));
            deadline_ = GetTickCount64() + kPromptWaitMs;
            stage_ = Stage::Closing;
            PostMessageW(dialog, WM_CLOSE, 0, 0);
            break;
        }
        case Stage::Closing:
            if (AnswerPrompt(dialog)) {
                stage_ = Stage::Done;
            } else if (GetTickCount64() >= deadline_) {
                Say("no closing prompt appeared");
                stage_ = Stage::Done;
                EndDialog(dialog, IDABORT);
            }
            break;
        case Stage::Done:
            break;
    }
}

void SmokeRun::Inspect(HWND dialog) {
    Say("window visible=" + std::string(IsWindowVisible(dialog) ? "1" : "0") +
        " caption=" + WindowTextUtf8(dialog));
    const std::vector<win32ui::ControlState> controls =
        win32ui::InspectControls(dialog, MainDialogTemplate());
    Say("controls=" + std::to_string(controls.size()) +
        " template=" + std::to_string(MainDialogTemplate().controls.size()));
    for (const win32ui::ControlState& control : controls) {
        Say(qm::Utf16ToUtf8(win32ui::DescribeControl(control)));
    }
    Say("ready");
}

bool SmokeRun::AnswerPrompt(HWND dialog) {
    PromptSearch search{dialog, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), &FindPrompt, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
        return false;
    }
    Say("closing prompt shown title=" + WindowTextUtf8(search.found));
    PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return true;
}

}  // namespace win32app
