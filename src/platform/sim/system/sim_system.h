// The simulated rest of the system: every value the window asks for is set by the test or the
// simulation scenario, and every call is recorded. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_api.h"

class SimSystem : public SystemApi {
public:
    struct ShellCall {
        void* owner;
        std::u16string target;
    };
    struct AdPromptCall {
        void* owner;
        std::u16string title;
        std::u16string pageAddress;
    };

    // ---- Settings (defaults: Windows 10, administrator, no policy key, a fixed clock) ----
    void SetOsVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build = 0);
    void FailOsVersion(bool fail);
    void SetAdministrator(bool administrator);
    void SetSharingPolicy(SharingPolicyValue value);
    void SetExecutablePath(std::u16string path, char16_t separator = u'\\');
    // The clock: a fixed time (the default is 23 November 2015, 18:04:09), or the real local
    // clock, or a clock that cannot be read.
    void SetLocalTime(const LocalTime& time);
    void UseRealClock();
    void FailLocalTime(bool fail);
    // Sleep really blocks only when asked to; otherwise it only counts.
    void SetRealSleep(bool real);
    // Answers of the ad prompt, used in order; when none is queued the default answer is given.
    void QueueAdPromptAnswer(std::int32_t answer);
    void SetDefaultAdPromptAnswer(std::int32_t answer);
    // What ShellOpen answers; an optional hook also receives each call (for example to hand it
    // to the real desktop's opener).
    void SetShellOpenResult(bool result);
    void SetShellOpenHook(std::function<void(const std::u16string&)> hook);
    void SetAdPromptHook(
        std::function<std::int32_t(void*, const std::u16string&, const std::u16string&)> hook);

    // ---- What was asked ----
    std::vector<ShellCall> ShellCalls() const;
    std::vector<AdPromptCall> AdPromptCalls() const;
    std::vector<std::u16string> DebugLines() const;
    std::vector<std::uint32_t> Sleeps() const;
    int AdministratorChecks() const;
    int PolicyReads() const;

    // ---- SystemApi ----
    bool GetOsVersion(OsVersion* version) override;
    bool IsAdministrator() override;
    SharingPolicyValue ReadSharingPolicy() override;
    bool ShellOpen(void* owner, std::u16string_view target) override;
    std::u16string ExecutablePath() override;
    char16_t PathSeparator() override;
    void DebugOutput(std::u16string_view text) override;
    bool GetLocalTime(LocalTime* time) override;
    void Sleep(std::uint32_t milliseconds) override;
    std::int32_t ShowAdPrompt(void* owner, std::u16string_view title,
                              std::u16string_view pageAddress) override;

private:
    mutable std::mutex lock_;
    OsVersion version_{10, 0, 19045};
    bool failVersion_ = false;
    bool administrator_ = true;
    SharingPolicyValue policy_{};
    std::u16string executablePath_ = u"C:\\Program Files\\Quillmoor\\Quillmoor.exe";
    char16_t separator_ = u'\\';
    LocalTime time_{2015, 11, 23, 18, 4, 9};
    bool realClock_ = false;
    bool failTime_ = false;
    bool realSleep_ = false;
    std::deque<std::int32_t> adAnswers_;
    std::int32_t defaultAdAnswer_ = 1;
    bool shellResult_ = true;
    std::function<void(const std::u16string&)> shellHook_;
    std::function<std::int32_t(void*, const std::u16string&, const std::u16string&)> adHook_;

    std::vector<ShellCall> shellCalls_;
    std::vector<AdPromptCall> adCalls_;
    std::deque<std::u16string> debugLines_;
    std::vector<std::uint32_t> sleeps_;
    int adminChecks_ = 0;
    int policyReads_ = 0;
};
