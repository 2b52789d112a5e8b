/*
 * Moves the window's options between a SettingsStore and a WindowSettings value, and turns typed
 * text into idle minutes. Loading starts from the struct's defaults and overwrites a field only
 * when its stored value passes a check, so one bad value does not affect the other options.
 * Loading and parsing share IdleTracker's range, while saving writes the values as given.
 */
#include "ui/window_settings.h"

#include "util/idle_tracker.h"

namespace {

bool InRange(std::int32_t minutes) {
    return minutes >= qm::IdleTracker::kMinMinutes && minutes <= qm::IdleTracker::kMaxMinutes;
}

// A stored on/off option: 0 or 1; anything else leaves `value` as it was.
void ReadSwitch(SettingsStore* store, std::string_view name, bool* value) {
    if (const auto on = store->ReadInt(name); on && (*on == 0 || *on == 1)) {
        *value = *on == 1;
    }
}

}  // namespace

WindowSettings LoadWindowSettings(SettingsStore* store) {
    WindowSettings settings;
    if (store == nullptr) {
        return settings;
    }
    ReadSwitch(store, kIdleStopSetting, &settings.idleStop);
    // A missing value, or one such as 0 or 121, leaves the default of 10 in place.
    if (const auto minutes = store->ReadInt(kIdleStopMinutesSetting);
        minutes && InRange(*minutes)) {
        settings.idleStopMinutes = *minutes;
    }
    ReadSwitch(store, kTrayIconSetting, &settings.trayIcon);
    ReadSwitch(store, kNotifyDevicesSetting, &settings.notifyDevices);
    ReadSwitch(store, kCloseToTraySetting, &settings.closeToTray);
    return settings;
}

bool SaveWindowSettings(SettingsStore* store, const WindowSettings& settings) {
    if (store == nullptr) {
        return false;
    }
    // Each write finishes before the results are combined, so a failed one does not keep later
    // options from being stored.
    const bool on = store->WriteInt(kIdleStopSetting, settings.idleStop ? 1 : 0);
    const bool minutes = store->WriteInt(kIdleStopMinutesSetting, settings.idleStopMinutes);
    const bool tray = store->WriteInt(kTrayIconSetting, settings.trayIcon ? 1 : 0);
    const bool notify = store->WriteInt(kNotifyDevicesSetting, settings.notifyDevices ? 1 : 0);
    const bool close = store->WriteInt(kCloseToTraySetting, settings.closeToTray ? 1 : 0);
    return on && minutes && tray && notify && close;
}

bool ParseIdleStopMinutes(std::u16string_view text, std::int32_t* minutes) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == u' ') {
        ++begin;
    }
    while (end > begin && text[end - 1] == u' ') {
        --end;
    }
    // Three characters at most bound the value at 999, so the sum below cannot overflow. Leading
    // zeros count: "007" gives 7, "0010" is refused.
    if (begin == end || end - begin > 3) {
        return false;
    }
    std::int32_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            return false;
        }
        value = value * 10 + (text[i] - u'0');
    }
    if (!InRange(value)) {
        return false;
    }
    *minutes = value;
    return true;
}
