// The settings box's logic (template IDD_SETTINGS): the idle stop and its minutes. It works
// on its controls only through the DialogHost it is given for the run.
//
//   CSettingsDlg box(current);
//   if (host->RunChildDialog(IDD_SETTINGS, &box) == IDOK) { use box.Settings() }
#pragma once

#include "ui/dialog_host.h"
#include "ui/window_settings.h"

class CSettingsDlg : public ChildDialogHandler {
public:
    explicit CSettingsDlg(WindowSettings settings) : settings_(settings) {}

    // What the box shows, and after OK what the user chose.
    const WindowSettings& Settings() const { return settings_; }

    void SetHost(DialogHost* host) override { host_ = host; }
    bool OnInitDialog() override;
    // The check box turns the minutes on and off; OK takes the values when they are valid,
    // Cancel and Escape leave them as they were.
    void OnCommand(int controlId, int notifyCode) override;
    void OnLinkClick(int) override {}
    void OnTimer(unsigned) override {}
    void OnAppMessage() override {}
    void OnClose() override;
    bool OnSysCommand(unsigned) override { return false; }

    static constexpr std::u16string_view kMinutesInvalid =
        u"Enter the number of minutes as a whole number from 1 to 120.";

private:
    void EnableMinutes(bool enabled);
    void Accept();

    DialogHost* host_ = nullptr;
    WindowSettings settings_;
};
