// SystemRandomSource on Linux: the kernel's generator through getrandom, which blocks only
// until the pool has been seeded once after boot.
#include <sys/random.h>

#include <cerrno>

#include "platform/random_source.h"

bool SystemRandomSource::Fill(std::uint8_t* bytes, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}
