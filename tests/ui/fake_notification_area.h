// A notification area that records what the shell asked of it, with answers the test sets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/notification_area.h"
#include "util/text.h"

class FakeNotificationArea : public NotificationArea {
public:
    void SetEvents(NotificationAreaEvents* to) override { events = to; }
    bool AddIcon(const TrayStatus& status, std::u16string_view tip) override {
        calls.push_back("add " + Tip(tip));
        if (taskbar) {
            present = true;
            shown = status;
        }
        return taskbar;
    }
    bool ModifyIcon(const TrayStatus& status, std::u16string_view tip) override {
        calls.push_back("modify " + Tip(tip));
        if (present) {
            shown = status;
        }
        return present;
    }
    bool ShowBalloon(std::u16string_view title, std::u16string_view text) override {
        calls.push_back("balloon " + qm::Utf16ToUtf8(title) + " | " + qm::Utf16ToUtf8(text));
        return present && balloons;
    }
    void DeleteIcon() override {
        calls.push_back("delete");
        present = false;
    }
    std::optional<TrayCommand> RunMenu(const std::vector<TrayMenuEntry>& entries) override {
        calls.push_back("menu");
        menus.push_back(entries);
        return menuChoice;
    }
    void PostCommand(TrayCommand command) override { posted.push_back(command); }
    void StartBalloonTimer(unsigned milliseconds) override { timerMs = milliseconds; }
    void StopBalloonTimer() override { timerMs = 0; }

    // The shell loses every icon (Explorer ends); a new taskbar comes with `restart`.
    void LoseTaskbar() { present = false; }
    // Delivers the posted commands, as the message loop does.
    void DeliverPosted() {
        std::vector<TrayCommand> now;
        now.swap(posted);
        for (const TrayCommand command : now) {
            events->OnPostedCommand(command);
        }
    }

    // What the test sets: whether a taskbar takes icons, whether it shows balloons, the
    // menu's answer.
    bool taskbar = true;
    bool balloons = true;
    std::optional<TrayCommand> menuChoice;

    // What happened.
    NotificationAreaEvents* events = nullptr;
    std::vector<std::string> calls;
    std::vector<std::vector<TrayMenuEntry>> menus;
    std::vector<TrayCommand> posted;
    bool present = false;  // the icon is in the notification area now
    TrayStatus shown;      // the state its picture shows
    unsigned timerMs = 0;  // the balloon timer's period while it runs

private:
    static std::string Tip(std::u16string_view tip) { return qm::Utf16ToUtf8(tip); }
};
