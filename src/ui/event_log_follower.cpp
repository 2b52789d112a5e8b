/*
 * Detects changes by comparing whole snapshots of the source's lines.
 */
#include "ui/event_log_follower.h"

bool EventLogFollower::Refresh() {
    std::vector<std::u16string> lines = source_ ? source_() : std::vector<std::u16string>{};
    // Without read_, a first read that finds nothing would equal the empty lines_ and report no
    // change.
    if (read_ && lines == lines_) {
        return false;
    }
    read_ = true;
    lines_ = std::move(lines);
    return true;
}

std::u16string EventLogFollower::Text(std::u16string_view lineBreak) const {
    std::u16string text;
    for (const std::u16string& line : lines_) {
        text += line;
        text += lineBreak;
    }
    return text;
}
