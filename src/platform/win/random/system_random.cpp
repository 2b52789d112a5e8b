// SystemRandomSource on Windows: BCryptGenRandom with the system's preferred generator (no
// algorithm handle to open or close).
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "platform/random_source.h"

bool SystemRandomSource::Fill(std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 20));
        if (!BCRYPT_SUCCESS(
                BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return false;
        }
        bytes += chunk;
        count -= chunk;
    }
    return true;
}
