// quillmoor: the program on Linux, with the Qt window.
//   quillmoor              the PC's own Wi-Fi adapter and connections, through the Quillmoor
//                          service (quillmoord) on the system bus; runs as the user
//   quillmoor --simulate   a simulated adapter, connections and clients
//   quillmoor --version    the version number
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/application.h"
#include "app/back_end.h"
#include "app/line_mailbox.h"
#include "app/qt_platform.h"
#include "app/sim_back_end.h"
#include "libads.h"
#include "platform/linux/termination/termination_signals.h"
#include "qm/version.h"
#include "ui/qt/qt_application.h"
#include "ui/qt/qt_desktop_shell.h"
#include "ui/qt/qt_settings_store.h"
#include "util/text.h"

namespace {

constexpr char kUsage[] =
    "Usage: quillmoor [--simulate | --version | --help]\n"
    "Shares a network connection of this PC through a Wi-Fi hotspot. Runs as you; the\n"
    "Quillmoor service (quillmoord, on the system bus) runs the hotspot itself.\n"
    "  --simulate  use a simulated Wi-Fi adapter, connections and clients\n"
    "  --version   print the version and end\n"
    "  --help      print this help and end\n";

bool HasArgument(int argc, char** argv, std::string_view wanted) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == wanted) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<BackEnd> SimulatedBackEnd() {
    SimBackEnd::Settings settings;
    settings.executablePath = QtApplication::ExecutablePath();
    settings.open = [](const std::u16string& target) {
        return QtApplication::OpenWithDesktop(target);
    };
    settings.adPrompt = [](void* owner, const std::u16string& title, const std::u16string& page) {
        return libads_show(owner, title.c_str(), page.c_str());
    };
    return std::make_unique<SimBackEnd>(std::move(settings));
}

}  // namespace

int main(int argc, char** argv) {
    if (HasArgument(argc, argv, "--help") || HasArgument(argc, argv, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (HasArgument(argc, argv, "--version")) {
        std::fputs("quillmoor " QM_VERSION "\n", stdout);
        return 0;
    }
    const bool simulate = HasArgument(argc, argv, "--simulate");
    // The back end's lines for the user: on the terminal at once, into the event log on the
    // window's thread. Declared before the back end, which may post until it is gone.
    LineMailbox backEndLines;
    std::unique_ptr<BackEnd> backEnd;
    if (!simulate) {
        // Decided before any window exists, so that the answer also reaches a terminal
        // without a display.
        std::string error;
        backEnd = MakeSystemBackEnd(
            [](void* owner, std::u16string_view title, std::u16string_view page) {
                const std::u16string titleText(title), pageText(page);
                return libads_show(owner, titleText.c_str(), pageText.c_str());
            },
            &error);
        if (!backEnd) {
            std::fprintf(stderr, "quillmoor: %s\n", error.c_str());
            return 1;
        }
        backEnd->SetMessageSink([&backEndLines](std::u16string_view line) {
            std::fprintf(stderr, "quillmoor: %s\n", qm::Utf16ToUtf8(line).c_str());
            backEndLines.Post(line);
        });
    }

    QtApplication application(argc, argv);  // takes the toolkit's own arguments out of argv
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--simulate") {
            std::fprintf(stderr, "quillmoor: unknown argument \"%s\"\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (!application.DialogFontResolved()) {
        std::fprintf(stderr,
                     "quillmoor: the font DejaVu Sans is missing (Debian package "
                     "fonts-dejavu-core); the window uses %s and its texts may not fit.\n",
                     application.DialogFontFamily().c_str());
    }
    if (simulate) {
        backEnd = SimulatedBackEnd();
    }

    QtStartupPlatform platform(&application);
    // Asked to end from outside (logout, Ctrl+C): close the window in order, so that the back
    // end stops what it started.
    qm::lnx::TerminationSignals signals;
    if (signals.Install()) {
        application.WatchReadable(signals.ReadDescriptor(), [&signals, &platform] {
            signals.Drain();
            platform.RequestEnd();
        });
    }
    if (backEndLines.ReadDescriptor() >= 0) {
        application.WatchReadable(backEndLines.ReadDescriptor(), [&backEndLines, &platform] {
            platform.LogBackEndLines(backEndLines.Take());
        });
    }
    platform.LogBackEndLines(backEndLines.Take());
    // The window's own options, kept per user.
    QtSettingsStore settings;
    // The notification area icon and desktop notifications, both off until the user turns
    // them on in the settings box.
    QtDesktopShell desktop;
    WindowServices services = backEnd->Services();
    services.settings = &settings;
    services.desktop = &desktop;
    return RunApplication(platform, services, backEnd->Options());
}
