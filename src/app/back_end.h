// The back ends of one run of the program, chosen by the application: the simulated ones
// (--simulate) or the operating system's own. They outlive the window that uses them.
#pragma once

#include <memory>
#include <string>

#include "ui/quillmoor_dlg.h"

class BackEnd {
public:
    virtual ~BackEnd() = default;
    // The services the window works through; valid while this object lives.
    virtual WindowServices Services() = 0;
    // The window's options for this back end (the simulation names itself in the caption).
    virtual WindowOptions Options() = 0;
};

// The operating system's own services; null with `error` set when they cannot be used.
std::unique_ptr<BackEnd> MakeSystemBackEnd(const std::u16string& executablePath,
                                           std::string* error);
