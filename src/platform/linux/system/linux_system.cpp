/*
 * Answers the program's questions about the Linux system it runs on: its rights, the sharing
 * policy, its own path, the clock, and opening a target on the desktop. The policy passes through
 * two stages: ReadPolicyFile decides whether the file may be believed, and ParseSharingPolicy
 * turns its text into the value a registry read would give. A policy file that exists but fails
 * the first stage counts as forbidding sharing, while an absent one is reported as a missing key.
 * The parsers take plain text, so they need no file of their own.
 */
#include "platform/linux/system/linux_system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/linux/common/child_process.h"
#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"
#include "platform/linux/common/unique_fd.h"
#include "util/debug_output.h"
#include "util/text.h"

extern char** environ;

namespace qm::lnx {
namespace {

// The bit number of CAP_NET_ADMIN in the kernel's capability masks.
constexpr int kCapNetAdmin = 12;

// Newlines are not in the set because getline has already taken them; '\r' is, so a file with CRLF
// line ends reads the same.
std::string Trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return {};
    }
    const auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// Reads a whole string as an unsigned 32-bit number and writes `value` only on success. "0x1F"
// gives 1 * 16 + 15 = 31. A bare "0x" is too short for the hex branch, stays decimal and fails at
// the 'x'; signs and inner spaces fail as well.
bool ParseDword(const std::string& text, std::uint32_t* value) {
    if (text.empty()) {
        return false;
    }
    int base = 10;
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    std::uint64_t v = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            return false;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        // Tested after each digit, so v is at most 0xFFFFFFFF before the next step and the 64-bit
        // product cannot wrap. "4294967296" fails at its last digit.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    *value = static_cast<std::uint32_t>(v);
    return true;
}

// kAbsent and kUntrusted must stay apart: the first leaves the policy unset, the second makes
// ReadSharingPolicy forbid sharing.
enum class PolicyFile { kRead, kAbsent, kUntrusted };

// Reads the policy file, following a symbolic link to it (as an administrator may keep it
// elsewhere) but trusting only a regular file that root or we own and that no one else may
// write. `why` tells what is wrong with one that is not trusted.
PolicyFile ReadPolicyFile(const std::string& path, std::string* text, std::string* why) {
    // O_NONBLOCK: a FIFO put there must not stall us.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.Valid()) {
        // Kept at once, since the lstat below may overwrite errno. A link whose target is missing
        // also fails with ENOENT, but lstat finds the link itself, so it counts as untrusted
        // rather than absent.
        const int err = errno;
        struct stat link {};
        if ((err == ENOENT || err == ENOTDIR) && ::lstat(path.c_str(), &link) != 0) {
            return PolicyFile::kAbsent;  // nothing there, not even a link
        }
        *why = std::strerror(err);
        return PolicyFile::kUntrusted;
    }
    // The checks look at the open descriptor and not at the path, so the file that is judged is
    // the one that is read, even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) {
        *why = std::strerror(errno);
        return PolicyFile::kUntrusted;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        return PolicyFile::kUntrusted;
    }
    // A root-owned file of mode 0644 passes; with 0664 the group's write bit refuses it.
    if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = "others may change it";
        return PolicyFile::kUntrusted;
    }
    text->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *why = std::strerror(errno);
            return PolicyFile::kUntrusted;
        }
        if (n == 0) {
            return PolicyFile::kRead;
        }
        text->append(buffer, static_cast<std::size_t>(n));
        // The limit is 1 MiB, tested after each piece of up to 4096 bytes, so memory stays bounded
        // whatever the file's size. `text` may hold a part of the file when the answer is
        // kUntrusted.
        if (text->size() > (1u << 20)) {
            *why = "too large";
            return PolicyFile::kUntrusted;
        }
    }
}

}  // namespace

SharingPolicyValue ParseSharingPolicy(const std::string& text) {
    SharingPolicyValue result{PolicyValueKind::ValueAbsent, 0};
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The line is split at its first '=', with blanks allowed on both sides:
        // "NC_ShowSharedAccessUI = 0x1" gives the DWORD 1, and "NC_ShowSharedAccessUI=yes" gives
        // OtherType. Each matching line replaces the result, so the last one wins, even a
        // malformed one after a good one.
        const auto eq = line.find('=');
        if (eq == std::string::npos || Trim(line.substr(0, eq)) != "NC_ShowSharedAccessUI") {
            continue;
        }
        std::uint32_t value = 0;
        result = ParseDword(Trim(line.substr(eq + 1)), &value)
                     ? SharingPolicyValue{PolicyValueKind::Dword, value}
                     : SharingPolicyValue{PolicyValueKind::OtherType, 0};
    }
    return result;
}

bool StatusHasNetAdmin(const std::string& statusText) {
    std::istringstream lines(statusText);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("CapEff:", 0) != 0) {
            continue;
        }
        const std::string hex = Trim(line.substr(7));
        // Sixteen hex digits fill the 64 bits of `caps`; a longer text would push the upper bits
        // out.
        if (hex.empty() || hex.size() > 16) {
            return false;
        }
        std::uint64_t caps = 0;
        for (const char c : hex) {
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                return false;
            caps = caps * 16 + static_cast<std::uint64_t>(d);
        }
        // The mask 0000000000001000 is 4096, which is 1 << 12, so shifting it right by 12 leaves 1
        // and the answer is true.
        return (caps >> kCapNetAdmin) & 1u;
    }
    return false;
}

bool LinuxSystem::GetOsVersion(OsVersion* version) {
    // The newer start order (hosted network first, then sharing) is the right one here.
    *version = OsVersion{10, 0, 0};
    return true;
}

bool LinuxSystem::IsAdministrator() {
    if (::geteuid() == 0) {
        return true;
    }
    // Without uid 0 the capability may still have been granted to this process alone; a status
    // file that cannot be read counts as no right.
    std::string status;
    return ReadWholeFile("/proc/self/status", &status) == 0 && StatusHasNetAdmin(status);
}

SharingPolicyValue LinuxSystem::ReadSharingPolicy() {
    std::string text;
    std::string why;
    switch (ReadPolicyFile(policyFile_, &text, &why)) {
        case PolicyFile::kAbsent:
            // A missing file is KeyAbsent, while a file without the line gives ValueAbsent from
            // the parser, as a registry would tell the two apart.
            return SharingPolicyValue{PolicyValueKind::KeyAbsent, 0};
        case PolicyFile::kUntrusted:
            // A policy that may forbid sharing but cannot be read forbids it.
            BackEndLog("warning: the sharing policy " + policyFile_ + " cannot be read (" + why +
                       "); sharing stays forbidden until it can");
            return SharingPolicyValue{PolicyValueKind::Dword, 0};
        case PolicyFile::kRead:
            break;
    }
    return ParseSharingPolicy(text);
}

// Starts xdg-open with the target and returns at once. True means that the process was started,
// not that the target was opened.
bool LinuxSystem::ShellOpen(void* /*owner*/, std::u16string_view target) {
    const std::string utf8 = qm::Utf16ToUtf8(target);
    // One argument, never an option, and no shell in between.
    if (utf8.empty() || utf8[0] == '-' || utf8.find('\0') != std::string::npos) {
        return false;
    }
    const std::string tool = FindSystemTool("xdg-open");
    if (tool.empty()) {
        return false;
    }
    std::vector<std::string> argv = {tool, utf8};
    // posix_spawn wants a null-terminated array of mutable pointers. These point into the strings
    // of `argv`, which must therefore stay unchanged until the call returns.
    std::vector<char*> args = {argv[0].data(), argv[1].data(), nullptr};
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    // The child reads from /dev/null and gets no descriptor from 3 up, so a long-lived desktop
    // program cannot hold our sockets or files open.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    // xdg-open may run as long as the program it opens: reap it in the background.
    std::thread([pid] {
        int status = 0;
        // Only an interrupted wait is repeated. Without this wait the ended child would remain as
        // a zombie for as long as we run.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

std::u16string LinuxSystem::ExecutablePath() {
    char buffer[4096];
    // readlink adds no terminating NUL, so the length it returns marks the end of the path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return {};
    }
    return qm::Utf8ToUtf16(std::string_view(buffer, static_cast<std::size_t>(n)));
}

void LinuxSystem::DebugOutput(std::u16string_view text) {
    qm::OutputDebugText(text);
}

// struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. `time` is
// left alone on failure.
bool LinuxSystem::GetLocalTime(LocalTime* time) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (::localtime_r(&now, &parts) == nullptr) {
        return false;
    }
    *time = LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                      parts.tm_hour,        parts.tm_min,     parts.tm_sec};
    return true;
}

void LinuxSystem::Sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::int32_t LinuxSystem::ShowAdPrompt(void* owner, std::u16string_view title,
                                       std::u16string_view pageAddress) {
    return adPrompt_ ? adPrompt_(owner, title, pageAddress) : 1;
}

}  // namespace qm::lnx
