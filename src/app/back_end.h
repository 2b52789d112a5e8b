// The back ends of one run of the program, chosen by the application: the simulated ones
// (--simulate) or the operating system's own. They outlive the window that uses them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/quillmoor_dlg.h"

class BackEnd {
public:
    virtual ~BackEnd() = default;
    // The services the window works through; valid while this object lives.
    virtual WindowServices Services() = 0;
    // The window's options for this back end (the simulation names itself in the caption).
    virtual WindowOptions Options() = 0;
    // Where the back end's lines for the user go (its warnings, a service that is missing):
    // called on any thread, in order; lines from before the sink was set come at once.
    virtual void SetMessageSink(std::function<void(std::u16string_view line)> /*sink*/) {}
};

// The closing prompt (libads_show): 2 keeps the window open.
using AdPromptFunction = std::function<std::int32_t(void* owner, std::u16string_view title,
                                                    std::u16string_view pageAddress)>;

// The operating system's own services; null with a sentence in `error` when they cannot be
// used (for example without the rights to run a hotspot, or while another copy runs).
std::unique_ptr<BackEnd> MakeSystemBackEnd(AdPromptFunction adPrompt, std::string* error);
