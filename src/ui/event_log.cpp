/*
 * Stamps a text with the local time, sends the line to the debugger and keeps it in a bounded
 * queue.
 */
#include "ui/event_log.h"

#include "util/text.h"

std::u16string FormatEventLine(const LocalTime* time, std::u16string_view text) {
    const LocalTime unknown{0, 0, 0, -1, -1, -1};
    const LocalTime& t = time != nullptr ? *time : unknown;
    return qm::FormatBounded(EventLog::kLineBufferSize, nullptr,
                             u"[%02d/%02d/%04d:%02d:%2d:%02d] %ws", t.month, t.day, t.year, t.hour,
                             t.minute, t.second, text);
}

std::u16string EventLog::Log(std::u16string_view text) {
    LocalTime now;
    // With no system or a failed clock read, now is never used and the line gets the placeholder
    // time.
    const bool haveTime = system_ != nullptr && system_->GetLocalTime(&now);
    std::u16string line = FormatEventLine(haveTime ? &now : nullptr, text);
    if (system_ != nullptr) {
        system_->DebugOutput(line + u"\n");
    }
    lines_.push_back(line);
    // Each call adds one line, so dropping one is enough to hold the limit.
    if (lines_.size() > kKeptLines) {
        lines_.pop_front();
    }
    return line;
}
