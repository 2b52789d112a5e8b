// Lines handed from any thread to the thread that runs the window: Post() queues a line and
// makes a descriptor readable; the window's thread watches the descriptor and Take()s them.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class LineMailbox {
public:
    LineMailbox();
    ~LineMailbox();
    LineMailbox(const LineMailbox&) = delete;
    LineMailbox& operator=(const LineMailbox&) = delete;

    // -1 when the descriptor could not be made (lines are then only kept).
    int ReadDescriptor() const { return fd_; }
    void Post(std::u16string_view line);
    // Every line posted so far, oldest first; the descriptor is quiet again.
    std::vector<std::u16string> Take();

private:
    int fd_ = -1;
    std::mutex lock_;
    std::deque<std::u16string> lines_;
};
