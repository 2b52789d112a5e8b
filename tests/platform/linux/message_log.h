// The Linux back end's messages (what the user is told), collected as they come from any
// thread, with a wait for one to arrive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/common/log.h"

namespace qm::lnx::testing {

// Collects while it lives (it replaces the sink and clears it again).
class MessageLog {
public:
    MessageLog() {
        SetBackEndLogSink([this](std::u16string_view text) {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.emplace_back(text.begin(), text.end());
            changed_.notify_all();
        });
    }
    ~MessageLog() { SetBackEndLogSink(nullptr); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // The first message containing `part`, waiting for it up to 30 s; empty when none came.
    std::string WaitFor(const std::string& part) { return WaitForCount(part, 1); }
    // The `count`th message containing `part`, waiting for it up to 30 s; empty when none came.
    std::string WaitForCount(const std::string& part, std::size_t count) {
        std::unique_lock<std::mutex> lock(lock_);
        std::string found;
        changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            std::size_t seen = 0;
            for (const std::string& line : lines_) {
                if (line.find(part) != std::string::npos && ++seen == count) {
                    found = line;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // How many messages so far contain `part`.
    std::size_t Count(const std::string& part) {
        std::lock_guard<std::mutex> guard(lock_);
        std::size_t seen = 0;
        for (const std::string& line : lines_) {
            seen += line.find(part) != std::string::npos ? 1 : 0;
        }
        return seen;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace qm::lnx::testing
