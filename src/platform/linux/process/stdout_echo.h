// Echo of a tool's output to the program's own standard output, when it has one.
#pragma once

#include <string_view>

namespace qm::linux_process {

class StdoutEcho {
public:
    // Echoes only if standard output is an open descriptor now.
    StdoutEcho();
    // Writes the bytes whole. A failed write (closed reader, full disk, ...) ends the echo for
    // the rest of this object's life; a closed pipe never raises SIGPIPE.
    void Write(std::string_view bytes);
    bool Active() const { return active_; }

private:
    bool active_;
};

}  // namespace qm::linux_process
