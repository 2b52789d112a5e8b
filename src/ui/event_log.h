// The window's event lines: a time stamp and a text, kept in memory (the newest 1000) and
// written to the debugger output (each with a line feed).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "platform/system_api.h"

// "[MM/DD/YYYY:HH:mm:SS] text" with the minute padded by a blank instead of a zero
// ("[11/23/2015:18: 4:09] ..."), formed in a buffer of 1024 UTF-16 units, so a longer line is
// cut to its first 1023. A null time (the clock could not be read) formats month, day and year
// as 0 and hour, minute and second as -1.
std::u16string FormatEventLine(const LocalTime* time, std::u16string_view text);

class EventLog {
public:
    static constexpr std::size_t kKeptLines = 1000;
    static constexpr std::size_t kLineBufferSize = 1024;

    explicit EventLog(SystemApi* system) : system_(system) {}

    // Forms the line for `text` at the current local time, keeps it and writes it to the
    // debugger output. Returns the line.
    std::u16string Log(std::u16string_view text);

    // The kept lines, oldest first.
    const std::deque<std::u16string>& Lines() const { return lines_; }

private:
    SystemApi* system_;
    std::deque<std::u16string> lines_;
};
