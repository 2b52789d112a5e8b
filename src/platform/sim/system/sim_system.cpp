/*
 * Answers system calls from settings held in memory and records much of what was asked. One lock
 * guards settings and records alike, so a setter takes effect from the next call on any thread.
 * Getters return copies, which later calls do not change. Hooks, the debugger output and real
 * sleeps run after the lock is released, so a hook may call back into this object.
 */
#include "platform/sim/system/sim_system.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "util/debug_output.h"

namespace {
// The debugger lines kept for inspection; older ones are dropped.
constexpr std::size_t kKeptDebugLines = 4096;
}  // namespace

void SimSystem::SetOsVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
    std::lock_guard<std::mutex> guard(lock_);
    version_ = OsVersion{major, minor, build};
}

void SimSystem::FailOsVersion(bool fail) {
    std::lock_guard<std::mutex> guard(lock_);
    failVersion_ = fail;
}

void SimSystem::SetAdministrator(bool administrator) {
    std::lock_guard<std::mutex> guard(lock_);
    administrator_ = administrator;
}

void SimSystem::SetSharingPolicy(SharingPolicyValue value) {
    std::lock_guard<std::mutex> guard(lock_);
    policy_ = value;
}

void SimSystem::SetExecutablePath(std::u16string path, char16_t separator) {
    std::lock_guard<std::mutex> guard(lock_);
    executablePath_ = std::move(path);
    separator_ = separator;
}

void SimSystem::SetLocalTime(const LocalTime& time) {
    std::lock_guard<std::mutex> guard(lock_);
    time_ = time;
    // Of SetLocalTime and UseRealClock the last one called wins. FailLocalTime overrides both
    // until it is switched off.
    realClock_ = false;
}

void SimSystem::UseRealClock() {
    std::lock_guard<std::mutex> guard(lock_);
    realClock_ = true;
}

void SimSystem::FailLocalTime(bool fail) {
    std::lock_guard<std::mutex> guard(lock_);
    failTime_ = fail;
}

void SimSystem::SetRealSleep(bool real) {
    std::lock_guard<std::mutex> guard(lock_);
    realSleep_ = real;
}

void SimSystem::QueueAdPromptAnswer(std::int32_t answer) {
    std::lock_guard<std::mutex> guard(lock_);
    adAnswers_.push_back(answer);
}

void SimSystem::SetDefaultAdPromptAnswer(std::int32_t answer) {
    std::lock_guard<std::mutex> guard(lock_);
    defaultAdAnswer_ = answer;
}

void SimSystem::SetShellOpenResult(bool result) {
    std::lock_guard<std::mutex> guard(lock_);
    shellResult_ = result;
}

void SimSystem::SetShellOpenHook(std::function<void(const std::u16string&)> hook) {
    std::lock_guard<std::mutex> guard(lock_);
    shellHook_ = std::move(hook);
}

void SimSystem::SetAdPromptHook(
    std::function<std::int32_t(void*, const std::u16string&, const std::u16string&)> hook) {
    std::lock_guard<std::mutex> guard(lock_);
    adHook_ = std::move(hook);
}

std::vector<SimSystem::ShellCall> SimSystem::ShellCalls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shellCalls_;
}

std::vector<SimSystem::AdPromptCall> SimSystem::AdPromptCalls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return adCalls_;
}

std::vector<std::u16string> SimSystem::DebugLines() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Copied from the deque in order, oldest line first.
    return {debugLines_.begin(), debugLines_.end()};
}

std::vector<std::uint32_t> SimSystem::Sleeps() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sleeps_;
}

int SimSystem::AdministratorChecks() const {
    std::lock_guard<std::mutex> guard(lock_);
    return adminChecks_;
}

int SimSystem::PolicyReads() const {
    std::lock_guard<std::mutex> guard(lock_);
    return policyReads_;
}

bool SimSystem::GetOsVersion(OsVersion* version) {
    std::lock_guard<std::mutex> guard(lock_);
    // A null pointer is answered like an injected failure.
    if (failVersion_ || version == nullptr) {
        return false;
    }
    *version = version_;
    return true;
}

bool SimSystem::IsAdministrator() {
    std::lock_guard<std::mutex> guard(lock_);
    ++adminChecks_;
    return administrator_;
}

SharingPolicyValue SimSystem::ReadSharingPolicy() {
    std::lock_guard<std::mutex> guard(lock_);
    ++policyReads_;
    return policy_;
}

bool SimSystem::ShellOpen(void* owner, std::u16string_view target) {
    std::function<void(const std::u16string&)> hook;
    bool result = false;
    // An own copy of the text, needed for the record and because the hook takes a string, not a
    // view.
    std::u16string text(target);
    {
        std::lock_guard<std::mutex> guard(lock_);
        shellCalls_.push_back(ShellCall{owner, text});
        // The hook is copied so it can run unlocked, and may even replace itself through
        // SetShellOpenHook while running.
        hook = shellHook_;
        result = shellResult_;
    }
    // The result was read before the hook runs, so a hook that calls SetShellOpenResult changes
    // only later calls.
    if (hook) {
        hook(text);
    }
    return result;
}

std::u16string SimSystem::ExecutablePath() {
    std::lock_guard<std::mutex> guard(lock_);
    return executablePath_;
}

char16_t SimSystem::PathSeparator() {
    std::lock_guard<std::mutex> guard(lock_);
    return separator_;
}

void SimSystem::DebugOutput(std::u16string_view text) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        debugLines_.emplace_back(text);
        if (debugLines_.size() > kKeptDebugLines) {
            debugLines_.pop_front();
        }
    }
    qm::OutputDebugText(text);
}

// A failure set by the test comes first, then the fixed time, and the system clock is read only
// after UseRealClock.
bool SimSystem::GetLocalTime(LocalTime* time) {
    std::lock_guard<std::mutex> guard(lock_);
    if (failTime_ || time == nullptr) {
        return false;
    }
    if (!realClock_) {
        *time = time_;
        return true;
    }
    const std::time_t now = std::time(nullptr);
    // The year counts from 1900 and the month from 0, so 115 and 10 become 2015 and 11 below.
    std::tm parts{};
#if defined(_WIN32)
    // This variant takes the result first and returns 0 on success, while localtime_r takes the
    // time first and returns null on failure.
    if (localtime_s(&parts, &now) != 0) {
        return false;
    }
#else
    if (localtime_r(&now, &parts) == nullptr) {
        return false;
    }
#endif
    *time = LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                      parts.tm_hour,        parts.tm_min,     parts.tm_sec};
    return true;
}

void SimSystem::Sleep(std::uint32_t milliseconds) {
    bool real = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Recorded whether or not the call blocks, so tests can check the waits without spending
        // the time.
        sleeps_.push_back(milliseconds);
        real = realSleep_;
    }
    // Sleeping outside the lock keeps the object usable from other threads meanwhile.
    if (real) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

// A queued answer comes first, then the hook, then the default. With 2 queued, a hook returning 5
// and a default of 1, the first call gives 2 and the second 5; without the hook the second gives
// 1.
std::int32_t SimSystem::ShowAdPrompt(void* owner, std::u16string_view title,
                                     std::u16string_view pageAddress) {
    std::function<std::int32_t(void*, const std::u16string&, const std::u16string&)> hook;
    std::int32_t answer = 0;
    AdPromptCall call{owner, std::u16string(title), std::u16string(pageAddress)};
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Recorded before any answer is chosen, so a hook that reads AdPromptCalls already finds
        // its own call there.
        adCalls_.push_back(call);
        hook = adHook_;
        if (!adAnswers_.empty()) {
            answer = adAnswers_.front();
            adAnswers_.pop_front();
            hook = nullptr;  // a queued answer wins over the hook
        } else {
            // Stands only when no hook is set, as the hook's return value replaces it.
            answer = defaultAdAnswer_;
        }
    }
    if (hook) {
        answer = hook(owner, call.title, call.pageAddress);
    }
    return answer;
}
