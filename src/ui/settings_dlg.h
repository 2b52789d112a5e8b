// The settings box's logic (template IDD_SETTINGS): the idle stop and its minutes, the
// hotspot's security and band where the system lets the user choose them, the notification
// area icon, closing to it and the device notifications. It works on its controls only
// through the DialogHost it is given for the run.
//
//   CSettingsDlg box(current, hotspotOptions);   // no hotspot options: no security or band
//   if (host->RunChildDialog(IDD_SETTINGS, &box) == IDOK) { use box.Settings(), box.Hotspot() }
#pragma once

#include <optional>

#include "platform/hotspot_options.h"
#include "ui/dialog_host.h"
#include "ui/window_settings.h"

class CSettingsDlg : public ChildDialogHandler {
public:
    explicit CSettingsDlg(WindowSettings settings,
                          std::optional<qm::HotspotOptions> hotspot = std::nullopt)
        : settings_(settings), hotspot_(hotspot) {}

    // What the box shows, and after OK what the user chose. Hotspot() is empty when the box
    // offered no security or band; its idle stop is left as it came.
    const WindowSettings& Settings() const { return settings_; }
    const std::optional<qm::HotspotOptions>& Hotspot() const { return hotspot_; }
    // Whether the window has a desktop shell (a notification area and notifications); without
    // one those options are shown unavailable and kept as they are. Call before the run.
    void SetDesktopAvailable(bool available) { desktopAvailable_ = available; }

    void SetHost(DialogHost* host) override { host_ = host; }
    bool OnInitDialog() override;
    // The idle check box turns the minutes on and off, the icon's check box the closing to
    // it; OK takes the values when they are valid,
    // Cancel and Escape leave them as they were.
    void OnCommand(int controlId, int notifyCode) override;
    void OnLinkClick(int) override {}
    void OnTimer(unsigned) override {}
    void OnAppMessage() override {}
    void OnClose() override;
    bool OnSysCommand(unsigned) override { return false; }

    static constexpr std::u16string_view kMinutesInvalid =
        u"Enter the number of minutes as a whole number from 1 to 120.";
    // The lists' entries, in the order of WifiSecurity and WifiBand.
    static constexpr std::u16string_view kSecurityTexts[] = {
        u"WPA2", u"WPA2/WPA3 (WPA3 where a device can)"};
    static constexpr std::u16string_view kBandTexts[] = {u"2.4 GHz", u"5 GHz"};
    static constexpr std::u16string_view kRadioNoteChosen =
        u"The security and the band apply from the hotspot's next start.";
    static constexpr std::u16string_view kRadioNoteFixed =
        u"This system chooses the security and the band itself.";

private:
    void EnableMinutes(bool enabled);
    void EnableDesktopOptions();
    void Accept();

    DialogHost* host_ = nullptr;
    WindowSettings settings_;
    std::optional<qm::HotspotOptions> hotspot_;
    bool desktopAvailable_ = false;
};
