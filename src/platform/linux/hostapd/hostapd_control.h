// A client of hostapd's control interface: UNIX datagram sockets, one request per datagram,
// the reply in one datagram; an attached connection also receives "<N>EVENT ..." lines.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/linux/common/unique_fd.h"

namespace qm::lnx {

class HostapdControl {
public:
    HostapdControl() = default;
    HostapdControl(const HostapdControl&) = delete;
    HostapdControl& operator=(const HostapdControl&) = delete;
    ~HostapdControl();

    // Connects to hostapd's socket `socketPath`, binding our end in `localDir` (a directory
    // of ours). Returns 0 or errno.
    int Open(const std::string& socketPath, const std::string& localDir);
    void Close();
    bool IsOpen() const { return socket_.Valid(); }
    int Fd() const { return socket_.Get(); }

    // Sends a command and waits for its reply; event lines that arrive meanwhile are
    // skipped. Returns 0, ETIMEDOUT or errno.
    int Request(std::string_view command, std::string* reply, std::chrono::milliseconds timeout);
    // "ATTACH": from now on events arrive on this connection. Returns 0 or an error.
    int Attach(std::chrono::milliseconds timeout);
    // Reads one pending datagram without waiting. Returns 0, EAGAIN when none, or errno.
    int Receive(std::string* message);

private:
    UniqueFd socket_;
    std::string localPath_;
    bool attached_ = false;
};

}  // namespace qm::lnx
