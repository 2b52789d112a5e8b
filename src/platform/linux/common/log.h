// Messages of the Linux back end: warnings the user should see (for example another
// firewall that would drop shared traffic) go to the debugger output and to a sink that the
// application connects to its event log. Why a request failed is said with BackEndFailure: it
// goes the same way, and a FailureWords on the requesting thread keeps it for the answer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qm::lnx {

using BackEndLogSink = std::function<void(std::u16string_view text)>;

// Replaces the sink (an empty one drops messages after the debugger output).
void SetBackEndLogSink(BackEndLogSink sink);
// Writes one message (UTF-8, without line end).
void BackEndLog(std::string_view utf8);
// Writes the reason a request fails, and keeps it for the innermost FailureWords of this
// thread.
void BackEndFailure(std::string_view utf8);
// Writes one line to the debug output only (the service's journal): how the work went, for
// whoever looks into it; never a message to users.
void BackEndTrace(std::string_view utf8);

// While it lives, keeps the last reason BackEndFailure gave on this thread.
class FailureWords {
public:
    FailureWords();
    ~FailureWords();
    FailureWords(const FailureWords&) = delete;
    FailureWords& operator=(const FailureWords&) = delete;

    // The last reason given; empty when none was.
    const std::string& Text() const { return text_; }

private:
    friend void BackEndFailure(std::string_view utf8);
    std::string text_;
    FailureWords* outer_;
};

}  // namespace qm::lnx
