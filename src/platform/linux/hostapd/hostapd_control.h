// A client of hostapd's control interface: UNIX datagram sockets, one request per datagram,
// the reply in one datagram; an attached connection also receives "<N>EVENT ..." lines.
// The protocol has no request numbers, so a reply is matched to its request by keeping one
// request in flight: a reply still pending from before is dropped, and a connection whose
// request timed out (its reply may yet come) is replaced by a fresh one before the next.
#pragma once

#include <chrono>
#include <cstddef>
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
    // skipped. Returns 0, ETIMEDOUT, EMSGSIZE (a reply too long for us, dropped) or errno.
    int Request(std::string_view command, std::string* reply, std::chrono::milliseconds timeout);
    // "ATTACH": from now on events arrive on this connection. Returns 0 or an error.
    int Attach(std::chrono::milliseconds timeout);
    // Reads one pending datagram without waiting. Returns 0, EAGAIN when none, EMSGSIZE for
    // one longer than kMaxMessage (dropped, never cut short), or errno.
    int Receive(std::string* message);

    static constexpr std::size_t kMaxMessage = 4096;  // hostapd's own reply limit

private:
    UniqueFd socket_;
    std::string remotePath_;
    std::string localDir_;
    std::string localPath_;
    bool attached_ = false;
    bool outOfStep_ = false;  // a request timed out: its reply may still arrive
};

}  // namespace qm::lnx
