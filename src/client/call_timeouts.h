// How long the service's clients wait for its answers, in one place for the window and
// quillmoorctl alike.
#pragma once

#include <chrono>

namespace qm::client {

// A read: the service answers at once, but the bus may first have to start it.
inline constexpr std::chrono::seconds kReadTimeout{25};
// A change or reading the key: polkit may ask the person for a password first.
inline constexpr std::chrono::seconds kControlTimeout{120};

}  // namespace qm::client
