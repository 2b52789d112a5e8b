// For the process runner's tests: a system tool that runs until the test releases it, and a
// pipe whose write end any child process could inherit (as the pipes of a RunCommand call on
// another thread can be, at the moment a tool starts).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "process_test_support.h"

namespace qm::process_test {

// A command line for RunCommand whose tool waits for Release: Linux `cat` of a FIFO,
// Windows `cmd /c type` of a named pipe.
class HeldTool {
public:
    HeldTool() {
        static std::atomic<int> serial{0};
#ifdef _WIN32
        name_ = L"\\\\.\\pipe\\qm-held-tool-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(serial++);
        // Not waiting: the test polls for the tool's connection instead of blocking on it.
        pipe_ = ::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_OUTBOUND,
                                   PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 0, 0, nullptr);
#else
        fifo_ = dir_.Path() / ("held-" + std::to_string(serial++));
        // Held open for writing (O_RDWR never waits for a reader): the tool's open finds a
        // writer, and its reads wait for data that never comes until Release.
        if (::mkfifo(fifo_.c_str(), 0600) == 0) {
            writer_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
        }
#endif
    }
    ~HeldTool() {
        Release();
    }
    HeldTool(const HeldTool&) = delete;
    HeldTool& operator=(const HeldTool&) = delete;

    bool Ready() const {
#ifdef _WIN32
        return pipe_ != INVALID_HANDLE_VALUE;
#else
        return writer_ >= 0;
#endif
    }

    std::u16string CommandLine() const {
#ifdef _WIN32
        return u"cmd /c type " + std::u16string(name_.begin(), name_.end());
#else
        return u"cat " + Quoted(fifo_);
#endif
    }

    // Hands the tool a line to print once it has opened the pipe: true when it was handed
    // over, false when `gaveUp` said to stop asking (the tool did not start).
    bool Say(const std::string& line, const std::function<bool()>& gaveUp) {
#ifdef _WIN32
        for (;;) {
            if (::ConnectNamedPipe(pipe_, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
                break;
            }
            if (gaveUp()) {
                return false;
            }
            ::Sleep(10);
        }
        DWORD written = 0;
        return ::WriteFile(pipe_, line.data(), static_cast<DWORD>(line.size()), &written,
                           nullptr) &&
               written == line.size();
#else
        static_cast<void>(gaveUp);
        return ::write(writer_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
#endif
    }

    // Lets the tool end without waiting for anything: a tool that has opened the pipe reads
    // its end, one that has not yet opened it finds nothing there. Safe to call twice.
    void Release() {
        if (released_.exchange(true)) {
            return;
        }
#ifdef _WIN32
        if (pipe_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(pipe_);
        }
#else
        if (writer_ >= 0) {
            ::unlink(fifo_.c_str());
            ::close(writer_);
        }
#endif
    }

private:
    std::atomic<bool> released_{false};
#ifdef _WIN32
    std::wstring name_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
#else
    ScratchDir dir_;
    fs::path fifo_;
    int writer_ = -1;
#endif
};

// A pipe whose write end child processes may inherit; the test keeps the read end.
class InheritablePipe {
public:
    InheritablePipe() {
#ifdef _WIN32
        SECURITY_ATTRIBUTES sa{};
        sa.nLength = sizeof(sa);
        sa.bInheritHandle = TRUE;
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (::CreatePipe(&read, &write, &sa, 0)) {
            ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
            read_ = read;
            write_ = write;
        }
#else
        int fds[2];
        if (::pipe(fds) == 0) {  // no O_CLOEXEC: inherited across exec unless closed
            read_ = fds[0];
            write_ = fds[1];
            ::fcntl(read_, F_SETFD, FD_CLOEXEC);
        }
#endif
    }
    ~InheritablePipe() {
        CloseWrite();
#ifdef _WIN32
        if (read_ != nullptr) {
            ::CloseHandle(read_);
        }
#else
        if (read_ >= 0) {
            ::close(read_);
        }
#endif
    }
    InheritablePipe(const InheritablePipe&) = delete;
    InheritablePipe& operator=(const InheritablePipe&) = delete;

    bool Ready() const {
#ifdef _WIN32
        return read_ != nullptr;
#else
        return read_ >= 0;
#endif
    }

    void CloseWrite() {
#ifdef _WIN32
        if (write_ != nullptr) {
            ::CloseHandle(write_);
            write_ = nullptr;
        }
#else
        if (write_ >= 0) {
            ::close(write_);
            write_ = -1;
        }
#endif
    }

    // Blocks until every write end is closed (end of file).
    void ReadToEnd() {
        char buffer[64];
#ifdef _WIN32
        DWORD n = 0;
        while (::ReadFile(read_, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        }
#else
        while (::read(read_, buffer, sizeof buffer) > 0) {
        }
#endif
    }

private:
#ifdef _WIN32
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
#else
    int read_ = -1;
    int write_ = -1;
#endif
};

// Calls `onExpiry` if it is still running after `limit`, so that a tool that is never let go
// shows as a failed test instead of a hung one.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::function<void()> onExpiry)
        : thread_([this, limit, onExpiry = std::move(onExpiry)] {
              std::unique_lock<std::mutex> lock(lock_);
              if (!stopped_.wait_for(lock, limit, [this] { return done_; })) {
                  fired_ = true;
                  lock.unlock();
                  onExpiry();
              }
          }) {}
    ~Watchdog() { Stop(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        stopped_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool Fired() {
        std::lock_guard<std::mutex> guard(lock_);
        return fired_;
    }

private:
    std::mutex lock_;
    std::condition_variable stopped_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace qm::process_test
