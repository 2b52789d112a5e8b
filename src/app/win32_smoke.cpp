#include "app/win32_smoke.h"

#include <commctrl.h>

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

struct ButtonSearch {
    const std::string* prefix;
    HWND found;
};

BOOL CALLBACK MatchButton(HWND child, LPARAM context) {
    auto* search = reinterpret_cast<ButtonSearch*>(context);
    wchar_t name[16] = {};
    GetClassNameW(child, name, 16);
    if (lstrcmpiW(name, L"Button") == 0 && WindowTextUtf8(child).rfind(*search->prefix, 0) == 0) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

// The first button among the children of `window` whose text begins with `prefix`.
HWND FindButton(HWND window, const std::string& prefix) {
    ButtonSearch search{&prefix, nullptr};
    EnumChildWindows(window, &MatchButton, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Clicks a link of the dialog the way the link control reports a click to its parent.
void ClickLink(HWND dialog, int id) {
    NMLINK link{};
    link.hdr.hwndFrom = GetDlgItem(dialog, id);
    link.hdr.idFrom = static_cast<UINT_PTR>(id);
    link.hdr.code = static_cast<UINT>(NM_CLICK);
    SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&link));
}

}  // namespace

SmokeRun::SmokeRun(std::wstring folder) : folder_(std::move(folder)) {}

void SmokeRun::Say(const std::string& text) {
    qm::OutputDebugBytes("smoke: " + text + "\n");
}

void SmokeRun::Attach(win32ui::Win32DialogHost& host) {
    host_ = &host;
    host.AddTimerHook(kSmokeTimerId, kSmokeTimerPeriodMs, [this](HWND dialog) { Tick(dialog); });
}

void SmokeRun::Tick(HWND dialog) {
    if ((stage_ == Stage::Inspect || stage_ == Stage::WaitForSignal) && AnswerMessageBox(dialog)) {
        return;
    }
    switch (stage_) {
        case Stage::Inspect:
            if (!host_->Initialised()) {
                break;
            }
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
    // The Help link: the window opens the help page next to the program (the smoke run's
    // system service reports the target instead of opening it).
    ClickLink(dialog, IDC_HELP_LINK);
    Say("ready");
}

bool SmokeRun::AnswerMessageBox(HWND dialog) {
    PromptSearch search{dialog, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), &FindPrompt, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
        return false;
    }
    constexpr int kMessageTextId = 0xFFFF;  // the text of a message box
    Say("message box caption=" + WindowTextUtf8(search.found) +
        " text=" + WindowTextUtf8(GetDlgItem(search.found, kMessageTextId)));
    const HWND ok = FindButton(search.found, "OK");
    if (ok != nullptr) {
        PostMessageW(ok, BM_CLICK, 0, 0);
    } else {
        PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    return true;
}

bool SmokeRun::AnswerPrompt(HWND dialog) {
    PromptSearch search{dialog, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), &FindPrompt, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
        return false;
    }
    Say("closing prompt shown title=" + WindowTextUtf8(search.found));
    // Pressed as a user does: the button that says it closes.
    const HWND button = FindButton(search.found, "Close");
    if (button == nullptr) {
        Say("the closing prompt has no close button");
        PostMessageW(search.found, WM_CLOSE, 0, 0);
        return true;
    }
    Say("pressing " + WindowTextUtf8(button));
    PostMessageW(button, BM_CLICK, 0, 0);
    return true;
}

}  // namespace win32app
