// quillmoord: the Quillmoor service. Runs in the foreground until SIGTERM, SIGINT or SIGHUP.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "service/daemon/daemon.h"
#include "service/daemon/daemon_build.h"

namespace {

constexpr const char* kUsage =
    "Usage: quillmoord [--config FILE] [--simulate]\n"
    "       quillmoord --version | --help\n"
    "\n"
    "The Quillmoor service: runs the hotspot (hostapd, dnsmasq, nftables) and serves it on the\n"
    "system bus as org.quillmoor.Quillmoor2 (the bus DBUS_SYSTEM_BUS_ADDRESS names, else the\n"
    "system bus). Runs in the foreground until SIGTERM, SIGINT or SIGHUP, then stops the\n"
    "hotspot and removes its rules.\n"
    "\n"
    "  --config FILE  the configuration (default " QM_DEFAULT_CONFIG
    ")\n"
    "  --simulate     serve a simulated PC instead (no root, no radio needed)\n"
    "  --version      print the version\n"
    "  --help         print this text\n";

// Returns the exit status for a bad command line, 2, with the text on stderr; --help prints the
// same text to stdout and ends with 0.
int Usage(const char* problem) {
    std::fprintf(stderr, "quillmoord: %s\n%s", problem, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    qm::service::DaemonOptions options;
    std::string configPath;
    // Arguments are handled left to right and the first one that ends the program wins: an unknown
    // argument before --help gives the error, not the help.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("quillmoord %s\n", qm::service::kServiceVersion);
            return 0;
        }
        if (arg == "--simulate") {
            // Only noted here, so --config may come before or after it.
            options.simulate = true;
        } else if (arg == "--config" && i + 1 < argc) {
            // The value is the next argument, which ++i consumes. A --config in last place has
            // none and falls through to the error below.
            configPath = argv[++i];
        } else if (arg.starts_with("--config=")) {
            // The prefix has 9 characters, so "--config=/tmp/a" leaves "/tmp/a".
            configPath = std::string(arg.substr(9));
        } else {
            const std::string problem = "unknown argument " + std::string(arg);
            return Usage(problem.c_str());
        }
    }
    // A simulation without a named file reads no configuration and keeps the defaults of
    // DaemonOptions. An empty path counts as not given.
    if (!configPath.empty() || !options.simulate) {
        const bool given = !configPath.empty();
        std::string error;
        if (!qm::service::LoadDaemonConfig(given ? configPath : qm::service::kDefaultConfigPath,
                                           !given, &options.config, &error)) {
            std::fprintf(stderr, "quillmoord: %s\n", error.c_str());
            return 2;
        }
    }
    return qm::service::RunDaemon(options);
}
