// The notification area of Windows for real (under wine's taskbar): the hidden window is a
// top-level one that hears the taskbar's broadcast, the icon's callbacks, posted commands and
// the balloon timer come back as events, and the icon is the shell's exactly while the object
// has it.
#include "ui/win32/win32_notification_area.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/resource_ids.h"

namespace {

class RecordingEvents : public NotificationAreaEvents {
public:
    void OnIconEvent(NotifyIconEvent event) override {
        seen.push_back("icon " + std::to_string(static_cast<int>(event)));
    }
    void OnShellRestarted() override { seen.push_back("restarted"); }
    void OnBalloonTimer() override { seen.push_back("timer"); }
    void OnPostedCommand(TrayCommand command) override {
        seen.push_back("command " + std::to_string(static_cast<int>(command)));
    }
    std::vector<std::string> seen;
};

// Dispatches this thread's messages until `done` holds or five seconds have passed.
bool PumpUntil(const std::function<bool()>& done) {
    const ULONGLONG end = GetTickCount64() + 5000;
    while (!done() && GetTickCount64() < end) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        Sleep(5);
    }
    return done();
}

// Whether the shell has the icon of `window` (a change of nothing to it works).
bool IconPresent(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

std::string Icon(NotifyIconEvent event) {
    return "icon " + std::to_string(static_cast<int>(event));
}

TEST(Win32NotificationAreaTest, MessagesComeBackAsEvents) {
    win32ui::Win32NotificationArea area(GetModuleHandleW(nullptr), IDR_MAINFRAME);
    ASSERT_NE(area.Window(), nullptr);
    EXPECT_EQ(GetAncestor(area.Window(), GA_PARENT), GetDesktopWindow())
        << "a message-only window misses the taskbar's broadcast";
    EXPECT_FALSE(IsWindowVisible(area.Window()));
    RecordingEvents events;
    area.SetEvents(&events);

    PostMessageW(HWND_BROADCAST, area.TaskbarCreatedMessage(), 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !events.seen.empty(); }));
    EXPECT_EQ(events.seen, std::vector<std::string>{"restarted"});

    // No icon yet, so the callbacks come as before version 4: the mouse messages themselves.
    const UINT callback = win32ui::Win32NotificationArea::kCallbackMessage;
    events.seen.clear();
    PostMessageW(area.Window(), callback, 0, WM_LBUTTONUP);
    PostMessageW(area.Window(), callback, 0, WM_RBUTTONDOWN);
    PostMessageW(area.Window(), callback, 0, NIN_BALLOONTIMEOUT);
    area.PostCommand(TrayCommand::Stop);
    ASSERT_TRUE(PumpUntil([&] { return events.seen.size() == 4; }));
    EXPECT_EQ(events.seen,
              (std::vector<std::string>{Icon(NotifyIconEvent::Select), Icon(NotifyIconEvent::Other),
                                        Icon(NotifyIconEvent::BalloonEnded), "command 2"}));

    events.seen.clear();
    area.StartBalloonTimer(10);
    ASSERT_TRUE(PumpUntil([&] { return !events.seen.empty(); }));
    EXPECT_EQ(events.seen, std::vector<std::string>{"timer"});

    // Without a sink the messages go nowhere: the posted command is taken off the queue while
    // none is set.
    events.seen.clear();
    area.SetEvents(nullptr);
    area.PostCommand(TrayCommand::Quit);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
    area.SetEvents(&events);
    EXPECT_TRUE(events.seen.empty());
}

TEST(Win32NotificationAreaTest, IconIsTheShellsWhileTheObjectHasIt) {
    HWND window = nullptr;
    {
        win32ui::Win32NotificationArea area(GetModuleHandleW(nullptr), IDR_MAINFRAME);
        window = area.Window();
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(area.ModifyIcon({TrayState::Idle, 0}, u"Quillmoor"));
        EXPECT_FALSE(area.ShowBalloon(u"title", u"text")) << "a balloon needs the icon";
        ASSERT_TRUE(area.AddIcon({TrayState::Idle, 0}, u"Quillmoor: the hotspot is off"));
        EXPECT_TRUE(IconPresent(window));
        EXPECT_TRUE(area.ModifyIcon({TrayState::Active, 2}, std::u16string(300, u'x')))
            << "a tooltip longer than the shell's buffer is cut";
        EXPECT_TRUE(area.ShowBalloon(u"A device joined the hotspot", std::u16string(400, u'y')));
        area.DeleteIcon();
        EXPECT_FALSE(IconPresent(window));
        ASSERT_TRUE(area.AddIcon({TrayState::Active, 1}, u"Quillmoor"));
    }
    EXPECT_FALSE(IsWindow(window));
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 1;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data)) << "the icon outlived its object";
}

}  // namespace
