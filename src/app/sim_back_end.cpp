/*
 * Sets up a simulated PC from the given settings and hands the window pointers to its parts. The
 * constructor finishes configuring the simulated system, so Services only collects addresses; they
 * lead into this object's members, which must outlive their users.
 */
#include "app/sim_back_end.h"

namespace {

// The simulated PC runs on this OS's files: its program's folders are separated as here.
#if defined(_WIN32)
constexpr char16_t kPathSeparator = u'\\';
#else
constexpr char16_t kPathSeparator = u'/';
#endif

}  // namespace

// pc_ reads the script from settings_, not from the moved-from parameter; this relies on settings_
// being declared, and so initialised, before pc_.
SimBackEnd::SimBackEnd(Settings settings) : settings_(std::move(settings)), pc_(settings_.script) {
    system_.SetOsVersion(10, 0, 19045);
    system_.SetAdministrator(true);
    system_.UseRealClock();
    system_.SetRealSleep(settings_.realPauses);
    system_.SetExecutablePath(settings_.executablePath, kPathSeparator);
    if (settings_.open) {
        system_.SetShellOpenHook(
            [open = settings_.open](const std::u16string& target) { open(target); });
    }
    if (settings_.adPrompt) {
        system_.SetAdPromptHook(settings_.adPrompt);
    }
}

SimBackEnd::~SimBackEnd() = default;

WindowServices SimBackEnd::Services() {
    WindowServices services;
    services.wlan = &pc_.Wlan();
    services.codePage = &codePage_;
    services.sharing = &pc_.Sharing();
    services.system = &system_;
    services.runner = &pc_.ConsoleTools();
    services.resolver = &pc_.NameResolver();
    services.hotspotOptions = &hotspotOptions_;
    services.random = &random_;  // the machine's own source: a simulated PC keeps no fixed key
    // The same object as wlan above, so both fields work on one shared state.
    services.access = &pc_.Wlan();
    services.links = &pc_.Links();
    return services;
}

WindowOptions SimBackEnd::Options() {
    WindowOptions options;
    options.captionSuffix = u" (simulated)";
    return options;
}
