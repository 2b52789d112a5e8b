// Messages of the Linux back end: warnings the user should see (for example another
// firewall that would drop shared traffic) go to the debugger output and to a sink that the
// application connects to its event log.
#pragma once

#include <functional>
#include <string_view>

namespace qm::lnx {

using BackEndLogSink = std::function<void(std::u16string_view text)>;

// Replaces the sink (an empty one drops messages after the debugger output).
void SetBackEndLogSink(BackEndLogSink sink);
// Writes one message (UTF-8, without line end).
void BackEndLog(std::string_view utf8);

}  // namespace qm::lnx
