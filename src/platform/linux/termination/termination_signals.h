// The requests to end the program that arrive as signals (SIGTERM at logout or from a service
// manager, SIGINT from Ctrl+C in a terminal, SIGHUP when the terminal goes), turned into a byte
// on a pipe so that an event loop can end the program in order: the window closes and the
// back end stops its daemons and removes its rules, instead of the process dying with them
// running. A second signal while the first is handled ends the process at once.
#pragma once

namespace qm::lnx {

class TerminationSignals {
public:
    TerminationSignals() = default;
    // Puts the previous handlers back and closes the pipe.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Installs the handlers; false when the pipe or a handler cannot be set up (or another
    // object of this class is installed already).
    bool Install();
    // The descriptor that becomes readable when a signal arrived; -1 before Install.
    int ReadDescriptor() const { return readFd_; }
    // Reads the pending bytes away; returns the last signal number read (0: none).
    int Drain();

private:
    int readFd_ = -1;
    int writeFd_ = -1;
    bool installed_ = false;
};

}  // namespace qm::lnx
