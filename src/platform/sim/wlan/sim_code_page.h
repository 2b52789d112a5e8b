// Windows-1252 as the simulated ANSI code page: single bytes, five undefined bytes
// (0x81 0x8D 0x8F 0x90 0x9D), '?' as the default character and a few best-fit mappings that
// WC_NO_BEST_FIT_CHARS switches off. Tests can make a call fail or misreport its length.
#pragma once

#include "platform/code_page.h"
#include "platform/sim/wlan/sim_fault_plan.h"

class SimCodePage final : public CodePage {
public:
    int WideCharToMultiByte(std::uint32_t flags, const char16_t* wide, int wideLength,
                            std::uint8_t* bytes, int byteCapacity, bool* usedDefaultChar,
                            Win32Error* error) override;
    int MultiByteToWideChar(std::uint32_t flags, const std::uint8_t* bytes, int byteLength,
                            char16_t* wide, int wideCapacity, Win32Error* error) override;

    // Function names for faults: "WideCharToMultiByte", "MultiByteToWideChar".
    // Fail and SkewLength actions apply.
    SimFaultPlan& Faults() { return faults_; }

    static constexpr std::uint8_t kDefaultChar = '?';

private:
    SimFaultPlan faults_;
};
