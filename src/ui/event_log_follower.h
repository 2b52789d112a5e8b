// What an "Event log" box shows: the window's kept event lines, oldest first, as one text, read
// again while the box is open. Every host's box follows the lines through this.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::u16string_view kEventLogCaption = u"Event log";
inline constexpr std::u16string_view kEventLogMenuText = u"&Event log...";

class EventLogFollower {
public:
    using Source = std::function<std::vector<std::u16string>()>;

    explicit EventLogFollower(Source source) : source_(std::move(source)) {}

    // Reads the lines again; true when they differ from those read before (the first read
    // counts as a change).
    bool Refresh();
    // The lines read last, each ended by `lineBreak`.
    std::u16string Text(std::u16string_view lineBreak) const;
    const std::vector<std::u16string>& Lines() const { return lines_; }

private:
    Source source_;
    std::vector<std::u16string> lines_;
    bool read_ = false;
};
