/*
 * Drives real Win32 dialogs made from the program's own templates and checks what Windows reports
 * back. The template tests create a modeless copy of a dialog and compare its controls with the
 * template. The host tests run a dialog through Win32DialogHost::RunModal, which blocks until
 * EndDialog is called, so their checks sit in the handler's init script or in timer hooks that run
 * from the modal loop. Results needed after the loop leave through locals captured by reference,
 * and the scripted handler's log shows which messages arrived and in what order.
 */
#include "ui/win32/win32_dialog_host.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ui/settings_dlg.h"
#include "ui/win32/control_report.h"
#include "ui/win32/dialog_template_builder.h"
#include "util/text.h"

namespace {

// The module of the running executable, so icons and strings are looked up in the resources linked
// into the test program.
HINSTANCE Instance() {
    return GetModuleHandleW(nullptr);
}

class CommonControls : public ::testing::Environment {
public:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof(controls);
        // A dialog whose template names an unregistered control class normally fails to be
        // created, so the list view, up-down and link classes have to be registered before the
        // first test opens a window.
        controls.dwICC = ICC_WIN95_CLASSES | ICC_LINK_CLASS;
        ASSERT_TRUE(InitCommonControlsEx(&controls));
    }
};
// Registered during static initialisation, so that SetUp runs before the first test. GoogleTest
// takes ownership of the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CommonControls);

// TRUE for WM_INITDIALOG lets the dialog manager pick the initial focus; FALSE for the rest leaves
// messages to default handling. With no logic behind it, the window keeps the state its template
// gave it.
INT_PTR CALLBACK PassiveProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A modeless copy of a template, for looking at what Windows made of it.
struct ModelessDialog {
    // Fills bytes before the window is created from them. The vector holds 32-bit words because a
    // dialog template in memory has to start on a DWORD boundary. On failure window stays null,
    // which the tests assert on before they look further.
    explicit ModelessDialog(const DialogTemplate& dialog)
        : bytes(win32ui::BuildDialogTemplate(dialog)) {
        window = CreateDialogIndirectParamW(
            Instance(), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr, &PassiveProc, 0);
    }
    ~ModelessDialog() {
        if (window != nullptr) {
            DestroyWindow(window);
        }
    }
    std::vector<std::uint32_t> bytes;
    HWND window = nullptr;
};

// Reads at most 127 characters plus the terminator, and a window without text gives an empty
// string. The cast relies on wchar_t being 16 bits wide on Windows.
std::u16string Caption(HWND window) {
    wchar_t text[128] = {};
    const int length = GetWindowTextW(window, text, 128);
    return std::u16string(reinterpret_cast<const char16_t*>(text),
                          static_cast<std::size_t>(length));
}

TEST(Win32TemplateTest, TheMainWindowHasEveryControlOfItsTemplateInPlace) {
    ModelessDialog dialog(MainDialogTemplate());
    ASSERT_NE(dialog.window, nullptr) << GetLastError();
    EXPECT_EQ(Caption(dialog.window), u"Quillmoor");
    const LONG style = GetWindowLongW(dialog.window, GWL_STYLE);
    // Compares with the full mask instead of testing for nonzero: WS_CAPTION is itself two bits,
    // and a plain nonzero test would pass with just one of the requested styles present.
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_SYSMENU | WS_CAPTION),
              WS_THICKFRAME | WS_MINIMIZEBOX | WS_SYSMENU | WS_CAPTION);
    EXPECT_NE(GetWindowLongW(dialog.window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

    // The same template that built the window serves as the expectation, so a control that Windows
    // placed or classed differently shows up as a mismatch in its own ControlState.
    const std::vector<win32ui::ControlState> controls =
        win32ui::InspectControls(dialog.window, MainDialogTemplate());
    ASSERT_EQ(controls.size(), MainDialogTemplate().controls.size());
    // These controls start out hidden. The loop compares in both directions: one of these being
    // visible fails, and so does another control being hidden.
    const std::set<int> hidden = {IDC_CLEAR_FIELDS_LINK, IDC_REFRESH_BUTTON, IDC_STATUS_LINE,
                                  IDC_WEB_LINK_BUTTON};
    for (const win32ui::ControlState& control : controls) {
        const std::string line = qm::Utf16ToUtf8(win32ui::DescribeControl(control));
        EXPECT_TRUE(control.classMatches) << line;
        EXPECT_TRUE(control.placeMatches) << line;
        EXPECT_EQ(control.visible, hidden.count(control.id) == 0) << line;
    }
    // Texts and styles that the template carries.
    EXPECT_EQ(Caption(GetDlgItem(dialog.window, IDC_START_BUTTON)), u"Start Palvenne");
    EXPECT_EQ(Caption(GetDlgItem(dialog.window, IDC_ROUTER_STATUS)), u"OFF");
    EXPECT_NE(GetWindowLongW(GetDlgItem(dialog.window, IDC_KEY_EDIT), GWL_STYLE) & ES_PASSWORD, 0);
    EXPECT_NE(GetWindowLongW(GetDlgItem(dialog.window, IDC_CLIENT_LIST), GWL_STYLE) & LVS_REPORT,
              0);
    // Links draw on the window's background.
    EXPECT_NE(GetWindowLongW(GetDlgItem(dialog.window, IDC_HELP_LINK), GWL_STYLE) & LWS_TRANSPARENT,
              0);
    // The up-down control took its buddy.
    EXPECT_EQ(reinterpret_cast<HWND>(
                  SendDlgItemMessageW(dialog.window, IDC_MAX_CLIENTS_SPIN, UDM_GETBUDDY, 0, 0)),
              GetDlgItem(dialog.window, IDC_MAX_CLIENTS_EDIT));
}

TEST(Win32TemplateTest, TheAboutBoxShowsTheApplicationIcon) {
    ModelessDialog dialog(AboutDialogTemplate());
    ASSERT_NE(dialog.window, nullptr) << GetLastError();
    EXPECT_EQ(Caption(dialog.window), u"About");
    const std::vector<win32ui::ControlState> controls =
        win32ui::InspectControls(dialog.window, AboutDialogTemplate());
    ASSERT_EQ(controls.size(), 4u);
    for (const win32ui::ControlState& control : controls) {
        EXPECT_TRUE(control.classMatches && control.placeMatches && control.visible)
            << qm::Utf16ToUtf8(win32ui::DescribeControl(control));
    }
    // GW_CHILD returns the child at the top of the Z order, which in a fresh dialog is the first
    // control of the template. The icon therefore has to stay first there. STM_GETICON gives zero
    // if the static control has no icon.
    const HWND icon = GetWindow(dialog.window, GW_CHILD);
    EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0);
    EXPECT_EQ(Caption(GetDlgItem(dialog.window, IDOK)), u"OK");
}

// A window logic stand-in: records what the host delivers and runs a script of its own.
class ScriptedHandler : public DialogHandler {
public:
    // Keeps a plain pointer that OnTimer and OnClose use, so the host has to outlive the handler's
    // last callback. The tests declare the host first for that reason.
    explicit ScriptedHandler(win32ui::Win32DialogHost* host) : host_(host) {}

    // Runs inside OnInitDialog, after "init" is logged and while the host's window exists. May be
    // left empty.
    std::function<void()> onInit;
    // One entry per delivered event in order of arrival, such as "command 1 0" for id 1 with
    // notification code 0. Tests compare the whole list, so a new kind of entry changes their
    // expectations.
    std::vector<std::string> seen;

    bool OnInitDialog() override {
        seen.push_back("init");
        if (onInit) {
            onInit();
        }
        return true;
    }
    void OnCommand(int id, int code) override {
        if (code == EN_SETFOCUS || code == EN_KILLFOCUS) {
            return;  // focus moves are not what these tests look at
        }
        seen.push_back("command " + std::to_string(id) + " " + std::to_string(code));
    }
    void OnLinkClick(int id) override { seen.push_back("link " + std::to_string(id)); }
    // Win32 timers repeat until killed; stopping this one at its first tick keeps the log at a
    // single entry however long the dialog stays open.
    void OnTimer(unsigned id) override {
        seen.push_back("timer " + std::to_string(id));
        host_->KillTimer(id);
    }
    void OnAppMessage() override { seen.push_back("app"); }
    // 42 becomes the result of RunModal, which lets a test tell a dialog ended by WM_CLOSE from
    // one that a script ended with its own number.
    void OnClose() override {
        seen.push_back("close");
        host_->EndDialog(42);
    }
    // Claims the About command alone. The id is logged in decimal, so About appears as "syscommand
    // 16".
    bool OnSysCommand(unsigned command) override {
        seen.push_back("syscommand " + std::to_string(command));
        return command == IDM_ABOUTBOX;
    }

private:
    win32ui::Win32DialogHost* host_;
};

TEST(Win32HostTest, TheControlsDoWhatTheWindowAsks) {
    win32ui::Win32DialogHost host(Instance());
    ScriptedHandler handler(&host);
    handler.onInit = [&] {
        const int edit = IDC_NAME_EDIT;
        host.SetText(edit, u"Caf\u00e9 Meadow");
        EXPECT_EQ(host.GetText(edit), u"Caf\u00e9 Meadow");
        host.LimitText(edit, 32);
        // Asks the edit control directly instead of going through the host, so the limit is
        // confirmed by Windows itself.
        EXPECT_EQ(
            SendDlgItemMessageW(static_cast<HWND>(host.Handle()), edit, EM_GETLIMITTEXT, 0, 0), 32);
        host.Enable(edit, false);
        EXPECT_FALSE(host.IsEnabled(edit));
        host.Enable(edit, true);
        EXPECT_TRUE(host.IsEnabled(edit));
        host.Show(IDC_STATUS_LINE, true);
        EXPECT_TRUE(host.IsVisible(IDC_STATUS_LINE));
        EXPECT_FALSE(host.IsVisible(IDC_REFRESH_BUTTON));
        host.SetFocus(IDC_KEY_EDIT);
        EXPECT_EQ(host.GetFocus(), IDC_KEY_EDIT);

        // The key box: masked, then shown in clear, then masked again.
        const char16_t mask = host.GetPasswordChar(IDC_KEY_EDIT);
        // The mask character depends on the system's control theme, so it is read from the control
        // and kept for restoring, and the test fixes no particular character.
        EXPECT_NE(mask, 0);
        EXPECT_TRUE(host.HasPasswordStyle(IDC_KEY_EDIT));
        host.SetPasswordChar(IDC_KEY_EDIT, 0);
        EXPECT_FALSE(host.HasPasswordStyle(IDC_KEY_EDIT));
        EXPECT_EQ(host.GetPasswordChar(IDC_KEY_EDIT), 0);
        host.SetPasswordChar(IDC_KEY_EDIT, mask);
        EXPECT_TRUE(host.HasPasswordStyle(IDC_KEY_EDIT));

        // The Share From box.
        const int combo = IDC_SHARE_FROM_COMBO;
        // Its address serves as the item data for both the combo box and the list. The tests
        // compare the pointer and do not read through it.
        int marker = 0;
        EXPECT_EQ(host.ComboAddString(combo, u"Ethernet"), 0);
        EXPECT_EQ(host.ComboAddString(combo, u"Wi-Fi 2"), 1);
        host.ComboSetItemData(combo, 1, &marker);
        EXPECT_EQ(host.ComboCount(combo), 2);
        // Adding strings selects nothing; -1 is the combo box's value for no selection.
        EXPECT_EQ(host.ComboGetCurSel(combo), -1);
        host.ComboSetCurSel(combo, 1);
        EXPECT_EQ(host.ComboGetCurSel(combo), 1);
        EXPECT_EQ(host.ComboGetItemText(combo, 1), u"Wi-Fi 2");
        EXPECT_EQ(host.ComboGetItemData(combo, 1), &marker);
        // Index 5 is past the two entries. The raw message answers that with CB_ERR, which is -1
        // and would look like a non-null pointer, so the host has to turn it into nullptr.
        EXPECT_EQ(host.ComboGetItemData(combo, 5), nullptr);
        // Deleting entry 0 moves "Wi-Fi 2" from index 1 to index 0. Indexes kept from before a
        // deletion are stale.
        host.ComboDeleteString(combo, 0);
        EXPECT_EQ(host.ComboGetItemText(combo, 0), u"Wi-Fi 2");
        host.ComboReset(combo);
        EXPECT_EQ(host.ComboCount(combo), 0);

        // The client list.
        const int list = IDC_CLIENT_LIST;
        EXPECT_GT(host.ListClientWidth(list), 0);
        host.ListInsertColumn(list, 0, u"MAC Address", 120, LVCFMT_LEFT);
        host.ListInsertColumn(list, 1, u"IP Address", 90, LVCFMT_LEFT);
        EXPECT_EQ(host.ListColumnCount(list), 2);
        // A mask of 0 tells the list view to take the whole set of extended styles from the value,
        // not just selected bits.
        host.ListSetExtendedStyle(list, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        EXPECT_EQ(host.ListGetExtendedStyle(list) & (LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES),
                  LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        EXPECT_EQ(host.ListInsertItem(list, 0, u"aa-bb-cc-dd-ee-01"), 0);
        EXPECT_EQ(host.ListInsertItem(list, 1, u"aa-bb-cc-dd-ee-02"), 1);
        host.ListSetItemText(list, 1, 1, u"192.168.137.23");
        host.ListSetItemData(list, 1, &marker);
        EXPECT_EQ(host.ListItemCount(list), 2);
        EXPECT_EQ(host.ListGetItemText(list, 1, 1), u"192.168.137.23");
        // 300 characters exceed the common 256-character text buffer, so a read that stopped there
        // would return a shorter string and fail.
        const std::u16string longText(300, u'x');
        host.ListSetItemText(list, 0, 1, longText);
        EXPECT_EQ(host.ListGetItemText(list, 0, 1), longText);
        EXPECT_EQ(host.ListGetItemData(list, 1), &marker);
        // Walks the list the way a loop would: -1 starts before the first row, giving 0, then 1,
        // and -1 again marks the end.
        EXPECT_EQ(host.ListNextItem(list, -1, LVNI_ALL), 0);
        EXPECT_EQ(host.ListNextItem(list, 0, LVNI_ALL), 1);
        EXPECT_EQ(host.ListNextItem(list, 1, LVNI_ALL), -1);
        host.ListDeleteItem(list, 0);
        EXPECT_EQ(host.ListGetItemText(list, 0, 0), u"aa-bb-cc-dd-ee-02");

        // The up-down control writes its position into its buddy.
        host.SpinSetRange(IDC_MAX_CLIENTS_SPIN, 1, 10);
        host.SpinSetPos(IDC_MAX_CLIENTS_SPIN, 7);
        EXPECT_EQ(host.SpinGetPos(IDC_MAX_CLIENTS_SPIN), 7);
        EXPECT_EQ(host.GetText(IDC_MAX_CLIENTS_EDIT), u"7");
        // 12 lies outside the range 1 to 10 set above, so the control clamps it and reports 10.
        host.SpinSetPos(IDC_MAX_CLIENTS_SPIN, 12);
        EXPECT_EQ(host.SpinGetPos(IDC_MAX_CLIENTS_SPIN), 10);

        // The window itself.
        host.SetCaption(host.GetCaption() + u" (test)");
        EXPECT_EQ(host.GetCaption(), u"Quillmoor (test)");
        // Ending the dialog from its init script means that the modal loop has nothing left to do
        // and RunModal returns 7.
        host.EndDialog(7);
    };
    ASSERT_EQ(host.RunModal(&handler), 7);
    ASSERT_FALSE(handler.seen.empty());
    // Only the first entry is checked, since changing texts and selections in the script may make
    // controls send commands of their own.
    EXPECT_EQ(handler.seen.front(), "init");
    EXPECT_EQ(host.Handle(), nullptr);
    EXPECT_FALSE(host.PostNotifyMessage());  // the window is gone
}

// Sends `message` to the dialog once its modal loop runs, from the loop itself.
TEST(Win32HostTest, MessagesReachTheWindowLogic) {
    win32ui::Win32DialogHost host(Instance());
    ScriptedHandler handler(&host);
    HWND window = nullptr;
    handler.onInit = [&] {
        window = static_cast<HWND>(host.Handle());
        host.SetWindowIcon(IDR_MAINFRAME);
        host.AppendSystemMenuItem(IDM_ABOUTBOX, u"ignored: the string table has it");
        // ASSERT_TRUE returns from the lambda alone, not from the test, and needs a lambda without
        // a return value. The 10 ms timer logs after the posted messages because Windows produces
        // WM_TIMER only when no posted message is waiting.
        ASSERT_TRUE(host.SetTimer(kRefreshTimerId, 10));
        // From another thread, as the notification sink does.
        std::thread poster([&] { EXPECT_TRUE(host.PostNotifyMessage()); });
        // Joining before the next PostMessageW puts the notification ahead of the two commands in
        // the queue, which is why "app" precedes "command 1 0" in the expected log.
        poster.join();
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_START_BUTTON, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_START_BUTTON)));
    };
    // After the posted messages: a timer tick, then close.
    host.AddTimerHook(0x7777, 200, [&](HWND dialog) {
        // The system menu's last entry is the About entry from the string table.
        const HMENU menu = GetSystemMenu(dialog, FALSE);
        const int count = GetMenuItemCount(menu);
        wchar_t text[64] = {};
        GetMenuStringW(menu, count - 1, text, 64, MF_BYPOSITION);
        EXPECT_STREQ(text, L"&About...");
        EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
        // AppendSystemMenuItem puts a separator in front of its entry, so the entry is at count -
        // 1 and the separator at count - 2.
        EXPECT_EQ(GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR,
                  static_cast<UINT>(MF_SEPARATOR));

        // Link clicks from the links only; the list view's clicks are not routed.
        NMHDR click{GetDlgItem(dialog, IDC_HELP_LINK), IDC_HELP_LINK, static_cast<UINT>(NM_CLICK)};
        // A dialog hands back its WM_NOTIFY result through this slot. Planting 99 first shows that
        // the 0 read afterwards was written while the message was handled and was not left over.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 99);
        SendMessageW(dialog, WM_NOTIFY, IDC_HELP_LINK, reinterpret_cast<LPARAM>(&click));
        EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_MSGRESULT), 0);
        // Enter on a focused link counts as its click.
        NMHDR enter{GetDlgItem(dialog, IDC_SHOW_PASSWORD_LINK), IDC_SHOW_PASSWORD_LINK,
                    static_cast<UINT>(NM_RETURN)};
        SendMessageW(dialog, WM_NOTIFY, IDC_SHOW_PASSWORD_LINK, reinterpret_cast<LPARAM>(&enter));
        NMHDR listClick{GetDlgItem(dialog, IDC_CLIENT_LIST), IDC_CLIENT_LIST,
                        static_cast<UINT>(NM_CLICK)};
        SendMessageW(dialog, WM_NOTIFY, IDC_CLIENT_LIST, reinterpret_cast<LPARAM>(&listClick));

        // The About entry is the window's; other system commands are the dialog's own.
        SendMessageW(dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        // LoadIconW returns the same shared handle for repeated loads of one resource, so
        // comparing handles is enough to tell that SetWindowIcon took effect.
        EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_QUERYDRAGICON, 0, 0)),
                  LoadIconW(Instance(), MAKEINTRESOURCEW(IDR_MAINFRAME)));
        // Posted, not sent, so that this hook finishes before OnClose ends the dialog.
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        KillTimer(dialog, 0x7777);
    });
    EXPECT_EQ(host.RunModal(&handler), 42);
    // The click on the list view leaves no entry between "link 1002" and "syscommand 16", and the
    // hook's own timer 0x7777 does not reach OnTimer.
    const std::vector<std::string> expected = {
        "init",      "app",       "command 1 0",   "command 1008 0", "timer 100",
        "link 1014", "link 1002", "syscommand 16", "close",
    };
    EXPECT_EQ(handler.seen, expected);
}

TEST(Win32HostTest, TheBackgroundAndStaticTextsTakeTheWindowColour) {
    win32ui::Win32DialogHost host(Instance());
    ScriptedHandler handler(&host);
    handler.onInit = [&] {
        const auto window = static_cast<HWND>(host.Handle());
        const HDC screen = GetDC(window);
        const HDC memory = CreateCompatibleDC(screen);
        // Made compatible with the window's DC, not the memory DC: a new memory DC holds a 1 by 1
        // monochrome bitmap, and a bitmap modelled on it could not hold the colour under test.
        const HBITMAP bitmap = CreateCompatibleBitmap(screen, 50, 50);
        const HGDIOBJ old = SelectObject(memory, bitmap);

        EXPECT_NE(SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0), 0);
        EXPECT_EQ(GetPixel(memory, 10, 10), RGB(183, 232, 255));

        // Starts from values that differ from the expected ones, so the later checks pass only if
        // handling WM_CTLCOLORSTATIC changed the DC.
        SetBkMode(memory, OPAQUE);
        SetTextColor(memory, RGB(1, 2, 3));
        const auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(memory),
                         reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_ROUTER_STATUS))));
        ASSERT_NE(brush, nullptr);
        EXPECT_EQ(GetBkMode(memory), TRANSPARENT);
        EXPECT_EQ(GetTextColor(memory), RGB(0, 0, 0));
        EXPECT_EQ(GetBkColor(memory), RGB(183, 232, 255));
        // The brush paints the background colour, and still does after a control has tried
        // to delete it.
        RECT area{0, 0, 20, 20};
        // Whitening first removes the colour left by the erase above, so the pixel read next can
        // have come only from the brush.
        PatBlt(memory, 0, 0, 50, 50, WHITENESS);
        FillRect(memory, &area, brush);
        EXPECT_EQ(GetPixel(memory, 5, 5), RGB(183, 232, 255));
        DeleteObject(brush);
        PatBlt(memory, 0, 0, 50, 50, WHITENESS);
        const auto again = reinterpret_cast<HBRUSH>(
            SendMessageW(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(memory),
                         reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_HELP_LINK))));
        FillRect(memory, &area, again);
        EXPECT_EQ(GetPixel(memory, 5, 5), RGB(183, 232, 255));
        EXPECT_NE(SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0), 0);
        // The point (30, 30) lies outside the 20 by 20 area filled by the brush and was whitened
        // before, so its colour comes from the second erase.
        EXPECT_EQ(GetPixel(memory, 30, 30), RGB(183, 232, 255));

        // The bitmap has to be deselected before it can be deleted. The memory DC was created and
        // is deleted, while the window's DC was borrowed and is released.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(window, screen);
        host.EndDialog(1);
    };
    EXPECT_EQ(host.RunModal(&handler), 1);
}

TEST(Win32TemplateTest, TheSettingsBoxHasEveryControlOfItsTemplateInPlace) {
    ModelessDialog dialog(SettingsDialogTemplate());
    ASSERT_NE(dialog.window, nullptr) << GetLastError();
    EXPECT_EQ(Caption(dialog.window), u"Settings");
    const std::vector<win32ui::ControlState> controls =
        win32ui::InspectControls(dialog.window, SettingsDialogTemplate());
    ASSERT_EQ(controls.size(), SettingsDialogTemplate().controls.size());
    for (const win32ui::ControlState& control : controls) {
        const std::string line = qm::Utf16ToUtf8(win32ui::DescribeControl(control));
        EXPECT_TRUE(control.classMatches) << line;
        EXPECT_TRUE(control.placeMatches) << line;
        EXPECT_TRUE(control.visible) << line;
    }
    // Button types are numbers within the masked bits, not separate flags: BS_AUTOCHECKBOX is 3
    // and shares bits with types 1 and 2. Hence the mask and the comparison for equality.
    EXPECT_EQ(
        GetWindowLongW(GetDlgItem(dialog.window, IDC_IDLE_STOP_CHECK), GWL_STYLE) & BS_TYPEMASK,
        BS_AUTOCHECKBOX);
    EXPECT_EQ(reinterpret_cast<HWND>(
                  SendDlgItemMessageW(dialog.window, IDC_IDLE_STOP_SPIN, UDM_GETBUDDY, 0, 0)),
              GetDlgItem(dialog.window, IDC_IDLE_STOP_EDIT));
}

// The settings box runs over the window in a host of its own: its handler sees the check box
// and the minutes, and OK gives the window its choice.
TEST(Win32HostTest, TheSettingsBoxRunsOverTheWindow) {
    win32ui::Win32DialogHost host(Instance());
    ScriptedHandler handler(&host);
    CSettingsDlg box(WindowSettings{false, 10});
    // The values from here to minutesOpenAfter start as the opposite of what the test expects, so
    // a hook that did not run makes it fail.
    int result = 0;
    bool ownedByWindow = false;
    bool minutesOpenBefore = true;
    bool minutesOpenAfter = false;
    std::u16string minutesShown;
    handler.onInit = [&] {
        host.AppendSystemMenuItem(IDM_ABOUTBOX, u"&About...");
        host.AppendMenuItem(IDM_SETTINGS, u"&Settings...");
        EXPECT_FALSE(host.CanShowJoinCode());
        // The Settings entry follows About with no separator between them.
        const HMENU menu = GetSystemMenu(static_cast<HWND>(host.Handle()), FALSE);
        const int count = GetMenuItemCount(menu);
        EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_SETTINGS));
        EXPECT_EQ(GetMenuItemID(menu, count - 2), static_cast<UINT>(IDM_ABOUTBOX));
        // An entry that cannot be used here: grayed, with the reason after a tab.
        host.AppendDisabledMenuItem(IDM_BLOCKED_DEVICES, u"&Blocked devices...", u"Not here");
        // The disabled entry adds exactly one item, again without a separator, so its position is
        // the old count.
        ASSERT_EQ(GetMenuItemCount(menu), count + 1);
        EXPECT_EQ(GetMenuItemID(menu, count), static_cast<UINT>(IDM_BLOCKED_DEVICES));
        EXPECT_EQ(GetMenuState(menu, count, MF_BYPOSITION) & MF_GRAYED,
                  static_cast<UINT>(MF_GRAYED));
        wchar_t text[64] = {};
        GetMenuStringW(menu, count, text, 64, MF_BYPOSITION);
        EXPECT_STREQ(text, L"&Blocked devices...\tNot here");
    };
    host.AddTimerHook(0x7001, 50, [&](HWND dialog) {
        // Killed before the box opens: RunChildDialog pumps messages for this window too, and a
        // timer still running would fire again inside that nested loop and open a second box.
        KillTimer(dialog, 0x7001);
        result = host.RunChildDialog(IDD_SETTINGS, &box);  // runs a loop of its own
        host.EndDialog(5);
    });
    host.AddTimerHook(0x7002, 50, [&](HWND dialog) {
        // Runs from the nested loop of the settings box and tries again at each 50 ms tick until
        // the box is found. The search goes by title over top-level windows, so the owner check
        // below also ties the result to this dialog.
        const HWND settings = FindWindowW(nullptr, L"Settings");
        if (settings == nullptr) {
            return;  // not open yet
        }
        KillTimer(dialog, 0x7002);
        ownedByWindow = GetWindow(settings, GW_OWNER) == dialog;
        minutesOpenBefore = IsWindowEnabled(GetDlgItem(settings, IDC_IDLE_STOP_EDIT)) != FALSE;
        wchar_t text[16] = {};
        GetDlgItemTextW(settings, IDC_IDLE_STOP_EDIT, text, 16);
        minutesShown = reinterpret_cast<const char16_t*>(text);
        const HWND check = GetDlgItem(settings, IDC_IDLE_STOP_CHECK);
        // BM_SETCHECK changes the mark without notifying the parent, so the BN_CLICKED that a real
        // click would cause is sent by hand next. It is what opens the minutes field.
        SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
        SendMessageW(settings, WM_COMMAND, MAKEWPARAM(IDC_IDLE_STOP_CHECK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(check));
        minutesOpenAfter = IsWindowEnabled(GetDlgItem(settings, IDC_IDLE_STOP_EDIT)) != FALSE;
        SetDlgItemTextW(settings, IDC_IDLE_STOP_EDIT, L"42");
        // Posting lets this hook return before the box closes; RunChildDialog then yields IDOK and
        // the first hook ends the outer dialog with 5.
        PostMessageW(settings, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(host.RunModal(&handler), 5);
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(ownedByWindow);
    EXPECT_FALSE(minutesOpenBefore);
    EXPECT_TRUE(minutesOpenAfter);
    EXPECT_EQ(minutesShown, u"10");
    EXPECT_EQ(box.Settings(), (WindowSettings{true, 42}));
}

TEST(Win32HostTest, TheEventLogEntryShowsTheLinesAndFollowsNewOnes) {
    win32ui::Win32DialogHost host(Instance());
    ScriptedHandler handler(&host);
    std::vector<std::u16string> lines = {
        u"[01/02/2016:03: 0:00] Failed to initialize ICS manager.",
        u"[01/02/2016:03: 0:00] Failed to initialize WiFi manager."};
    // Hands out a copy of the captured vector at each call, so a line appended later by the second
    // hook appears the next time the host asks.
    host.SetEventLogSource([&lines] { return lines; });
    handler.onInit = [&] { host.AppendSystemMenuItem(IDM_ABOUTBOX, u"&About..."); };

    UINT lastId = 0;
    std::wstring entry;
    bool ownedByWindow = false;
    std::vector<std::wstring> shown;  // the box's text, first as opened, then after a new line
    host.AddTimerHook(0x7101, 50, [&](HWND dialog) {
        KillTimer(dialog, 0x7101);
        // The entry comes after the window's own.
        const HMENU menu = GetSystemMenu(dialog, FALSE);
        const int count = GetMenuItemCount(menu);
        lastId = GetMenuItemID(menu, count - 1);
        wchar_t text[64] = {};
        GetMenuStringW(menu, count - 1, text, 64, MF_BYPOSITION);
        entry = text;
        // Does not return until the box closes, so the second hook does its work during this call
        // and WM_CLOSE is posted only afterwards.
        SendMessageW(dialog, WM_SYSCOMMAND, IDM_EVENT_LOG, 0);  // runs the box's own loop
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    host.AddTimerHook(0x7102, 50, [&](HWND dialog) {
        const HWND box = FindWindowW(nullptr, L"Event log");
        if (box == nullptr) {
            return;  // not open yet
        }
        ownedByWindow = GetWindow(box, GW_OWNER) == dialog;
        // Large enough for the three lines, which come to fewer than 200 characters with their
        // line ends; a longer sample would be cut here.
        wchar_t text[512] = {};
        GetDlgItemTextW(box, IDC_EVENT_LOG_TEXT, text, 512);
        // Ticks that find the same text add nothing, so shown holds distinct states of the box and
        // not one entry per 50 ms.
        if (shown.empty() || shown.back() != text) {
            shown.emplace_back(text);
        }
        // The size checks make this a sequence: the first text triggers one new line, taking lines
        // from 2 to 3; ticks then wait until the box shows it; the second text stops the timer and
        // cancels the box.
        if (shown.size() == 1 && lines.size() == 2) {
            lines.push_back(
                u"[01/02/2016:03: 0:01] Hosted network is not available on current NIC(s).");
        } else if (shown.size() == 2) {
            KillTimer(dialog, 0x7102);
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
    });
    EXPECT_EQ(host.RunModal(&handler), 42);
    EXPECT_EQ(lastId, static_cast<UINT>(IDM_EVENT_LOG));
    EXPECT_EQ(entry, L"&Event log...");
    EXPECT_TRUE(ownedByWindow);
    // Has to be an assertion that stops the test, as the next checks index both entries.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0],
              L"[01/02/2016:03: 0:00] Failed to initialize ICS manager.\r\n"
              L"[01/02/2016:03: 0:00] Failed to initialize WiFi manager.\r\n");
    // The earlier text must remain as the prefix with the new line after it. Lines end in a
    // carriage return and line feed, which a multiline edit control needs to break them.
    EXPECT_EQ(shown[1], shown[0] +
                            L"[01/02/2016:03: 0:01] Hosted network is not available on current "
                            L"NIC(s).\r\n");
    // The entry is the host's: the window's logic never sees it.
    EXPECT_EQ(handler.seen, (std::vector<std::string>{"init", "close"}));
}

}  // namespace
