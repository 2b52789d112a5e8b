/*
 * Pairs a locked queue of lines with an eventfd counter that wakes the reading thread; Post adds
 * the line before raising the counter.
 */
#include "app/line_mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

LineMailbox::LineMailbox() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LineMailbox::~LineMailbox() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void LineMailbox::Post(std::u16string_view line) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.emplace_back(line);
    }
    const std::uint64_t one = 1;
    if (fd_ >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    }
}

std::vector<std::u16string> LineMailbox::Take() {
    std::uint64_t count = 0;
    if (fd_ >= 0) {
        // Reset the counter before emptying the queue: a Post in between leaves the descriptor
        // readable, whereas the opposite order could strand its line without a wake-up.
        [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
    }
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::u16string> lines(lines_.begin(), lines_.end());
    lines_.clear();
    return lines;
}
