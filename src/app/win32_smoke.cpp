/*
 * Drives the real main window from a timer and reports what it finds as text lines. Attach hooks
 * Tick into the dialog host; each tick either answers a message box or works on the current stage:
 * Inspect, Tray when the icon is up, WaitForSignal, Closing, Done. Clicks, keys and close requests
 * are posted, not sent, so a tick returns before the menu or prompt it causes runs its own message
 * loop, in which the timer goes on calling Tick. The stages share deadline_, which is set anew for
 * each wait.
 */
#include "app/win32_smoke.h"

#include <commctrl.h>
#include <shellapi.h>

#include <vector>

#include "ui/templates.h"
#include "ui/win32/control_report.h"
#include "util/debug_output.h"
#include "util/text.h"

namespace win32app {
namespace {

constexpr unsigned kSmokeTimerId = 0x5A00;
constexpr unsigned kSmokeTimerPeriodMs = 250;
// Two minutes for the "close" file to appear, about 480 ticks of 250 ms. The half minute below
// limits the wait for the closing prompt and for the icon's menu to show the window.
constexpr std::uint64_t kSignalWaitMs = 120000;
constexpr std::uint64_t kPromptWaitMs = 30000;

std::string WindowTextUtf8(HWND window) {
    wchar_t text[256] = {};
    const int length = GetWindowTextW(window, text, 256);
    // GetWindowTextW returns the characters copied without the NUL, at most 255 here, so longer
    // texts are cut. An empty text and a failure both give 0 and an empty string.
    return qm::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text),
                                               static_cast<std::size_t>(length > 0 ? length : 0)));
}

// Carries the owner in and the match out through the callback's LPARAM. It can live on the
// caller's stack because the enumeration finishes before the call returns.
struct PromptSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindPrompt(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<PromptSearch*>(context);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    // #32770 is the window class of system dialogs, message boxes included. The owner test keeps
    // out dialogs of other windows, and the visibility test those not yet shown. A class name too
    // long for the buffer is cut to 15 characters and cannot match. FALSE ends the enumeration at
    // the first hit.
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
    // rfind with position 0 looks only at the start, so this is a "begins with" test: "Close" also
    // matches "Close anyway". The class name is compared without regard to case, the text exactly.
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
    // Sent, not posted: link is on the stack and has to stay valid until the dialog has handled
    // it. It also means the window has handled the click before Inspect says "ready".
    SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&link));
}

}  // namespace

SmokeRun::SmokeRun(std::wstring folder) : folder_(std::move(folder)) {}

void SmokeRun::Say(const std::string& text) {
    qm::OutputDebugBytes("smoke: " + text + "\n");
}

void SmokeRun::Attach(win32ui::Win32DialogHost& host) {
    // The hook keeps `this` and host_ is not owned, so the run and the host both have to last as
    // long as the dialog.
    host_ = &host;
    host.AddTimerHook(kSmokeTimerId, kSmokeTimerPeriodMs, [this](HWND dialog) { Tick(dialog); });
}

void SmokeRun::Tick(HWND dialog) {
    // Closing is left out because its prompt has the same class and owner as a message box; it
    // would be answered here with OK before AnswerPrompt could press its close button. An answered
    // box uses up the tick, and the stage goes on with the next one.
    if ((stage_ == Stage::Inspect || stage_ == Stage::Tray || stage_ == Stage::WaitForSignal) &&
        AnswerMessageBox(dialog)) {
        return;
    }
    switch (stage_) {
        case Stage::Inspect:
            // The timer can fire before the dialog has finished setting up its controls; the stage
            // then stays and the next tick tries again.
            if (!host_->Initialised()) {
                break;
            }
            Inspect(dialog);
            // Decided once, here: trayRun_ selects the Tray stage now and the way the program is
            // ended later, even if the icon's state changes in between.
            trayRun_ = trayShell_ != nullptr && trayShell_->TrayIconShown();
            Say(std::string("tray icon shown=") + (trayRun_ ? "1" : "0"));
            deadline_ = GetTickCount64() + kSignalWaitMs;
            stage_ = trayRun_ ? Stage::Tray : Stage::WaitForSignal;
            break;
        case Stage::Tray:
            if (TrayStep(dialog)) {
                deadline_ = GetTickCount64() + kSignalWaitMs;
                stage_ = Stage::WaitForSignal;
            }
            break;
        case Stage::WaitForSignal: {
            // Only the existence of the file counts; its contents are not read, so an empty one
            // will do.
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
            // The stage changes before the close request is posted, so the next tick already looks
            // for the closing prompt.
            stage_ = Stage::Closing;
            if (trayRun_) {
                // Closing only hides the window now: Quit, the menu's last entry, ends it.
                Say("choosing Quit from the icon's menu");
                ChooseFromTrayMenu(VK_UP);
            } else {
                PostMessageW(dialog, WM_CLOSE, 0, 0);
            }
            break;
        }
        case Stage::Closing:
            if (AnswerPrompt(dialog)) {
                stage_ = Stage::Done;
            } else if (GetTickCount64() >= deadline_) {
                Say("no closing prompt appeared");
                stage_ = Stage::Done;
                // Ends the dialog by force so that an unattended run cannot hang; the IDABORT
                // result tells this end from a normal one.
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
    // Both counts are written so that a control Windows did not make shows as a difference between
    // them.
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

// Does one step per tick and then raises trayStep_. The pause between ticks lets the messages
// posted by one step be handled before the next reports their effect. Step 3 leaves without
// raising the counter, so it repeats until the window shows or the deadline passes.
bool SmokeRun::TrayStep(HWND dialog) {
    switch (trayStep_) {
        case 0: {
            // The taskbar loses the icon, as when Explorer ends, and a new one says it is there.
            NOTIFYICONDATAW data{};
            // The window handle and uID together name the icon to the shell; TrayIconPresent has
            // to use the same pair.
            data.cbSize = sizeof(data);
            data.hWnd = trayArea_->Window();
            data.uID = 1;
            Shell_NotifyIconW(NIM_DELETE, &data);
            Say(std::string("tray icon version=") + (trayArea_->Version4() ? "4" : "0"));
            Say(std::string("tray icon taken away present=") + (TrayIconPresent() ? "1" : "0"));
            PostMessageW(HWND_BROADCAST, trayArea_->TaskbarCreatedMessage(), 0, 0);
            break;
        }
        case 1:
            Say(std::string("tray icon after the new taskbar present=") +
                (TrayIconPresent() ? "1" : "0") +
                " shown=" + (trayShell_->TrayIconShown() ? "1" : "0"));
            // The balloon is asked for before the window is closed to the icon, so its report does
            // not depend on the hiding.
            trayShell_->Notify(u"Quillmoor smoke run", u"A notification from the icon");
            Say(std::string("tray balloon shown=") + (trayShell_->BalloonsUp() > 0 ? "1" : "0"));
            PostMessageW(dialog, WM_CLOSE, 0, 0);
            break;
        case 2:
            Say(std::string("closed to the notification area visible=") +
                (IsWindowVisible(dialog) ? "1" : "0"));
            Say("choosing Show window from the icon's menu");
            deadline_ = GetTickCount64() + kPromptWaitMs;
            ChooseFromTrayMenu(VK_DOWN);
            break;
        case 3:
            if (!IsWindowVisible(dialog) && GetTickCount64() < deadline_) {
                return false;  // the menu is still open, or its command still on its way
            }
            Say(std::string("shown from the icon's menu visible=") +
                (IsWindowVisible(dialog) ? "1" : "0"));
            return true;
        default:
            return true;
    }
    ++trayStep_;
    return false;
}

bool SmokeRun::TrayIconPresent() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = trayArea_->Window();
    data.uID = 1;
    // No uFlags are set, so nothing about the icon changes; the call fails when the shell has no
    // icon of that name.
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

void SmokeRun::ChooseFromTrayMenu(WPARAM key) {
    // The shell's callback for a right click, then the keys the open menu reads: `key` from
    // no entry chosen (Down: the first, Up: the last), then Enter.
    const HWND window = trayArea_->Window();
    // With version 4 the low word holds the event and the high word the icon's id:
    // MAKELPARAM(0x7B, 1) is 0x0001007B. Older behaviour passes the mouse message alone.
    const LPARAM event = trayArea_->Version4() ? MAKELPARAM(WM_CONTEXTMENU, 1) : WM_RBUTTONUP;
    // All three go to one window's queue in this order: the callback opens the menu, and the
    // menu's own loop then takes the keys. Sending the first would block here until the menu
    // closed, before any key was queued.
    PostMessageW(window, win32ui::Win32NotificationArea::kCallbackMessage, MAKEWPARAM(200, 200),
                 event);
    PostMessageW(window, WM_KEYDOWN, key, 0);
    PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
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
        // With no button to click, the box gets the command its OK button would have sent.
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
        // Still counts as answered: the prompt is asked to close, and the run goes to Done instead
        // of reporting the same prompt at each tick.
        PostMessageW(search.found, WM_CLOSE, 0, 0);
        return true;
    }
    Say("pressing " + WindowTextUtf8(button));
    PostMessageW(button, BM_CLICK, 0, 0);
    return true;
}

}  // namespace win32app
