#include "ui/window_settings.h"

#include "util/idle_tracker.h"

namespace {

bool InRange(std::int32_t minutes) {
    return minutes >= qm::IdleTracker::kMinMinutes && minutes <= qm::IdleTracker::kMaxMinutes;
}

}  // namespace

WindowSettings LoadWindowSettings(SettingsStore* store) {
    WindowSettings settings;
    if (store == nullptr) {
        return settings;
    }
    if (const auto on = store->ReadInt(kIdleStopSetting); on && (*on == 0 || *on == 1)) {
        settings.idleStop = *on == 1;
    }
    if (const auto minutes = store->ReadInt(kIdleStopMinutesSetting);
        minutes && InRange(*minutes)) {
        settings.idleStopMinutes = *minutes;
    }
    return settings;
}

bool SaveWindowSettings(SettingsStore* store, const WindowSettings& settings) {
    if (store == nullptr) {
        return false;
    }
    const bool on = store->WriteInt(kIdleStopSetting, settings.idleStop ? 1 : 0);
    const bool minutes = store->WriteInt(kIdleStopMinutesSetting, settings.idleStopMinutes);
    return on && minutes;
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
