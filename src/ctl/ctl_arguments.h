// quillmoorctl's command line: one command, its options, and the global ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clients/mac_address.h"

namespace qm::ctl {

enum class Command {
    kNone,
    kStatus,
    kStart,
    kStop,
    kClients,
    kConnections,
    kQr,
    kBlock,
    kUnblock,
    kBlocked,
    kWidth,
};

struct Arguments {
    Command command = Command::kNone;
    bool help = false;
    bool version = false;
    bool json = false;
    // start only.
    std::optional<std::string> name;
    std::optional<std::uint32_t> maxClients;
    std::optional<std::string> shareFrom;
    std::optional<std::string> keyFile;
    // qr only: write the code as a PNG file instead of printing it; print it for a terminal
    // with dark text on a light background.
    std::optional<std::string> pngFile;
    bool lightBackground = false;
    // block and unblock: the device, checked to be one device's address.
    std::optional<MacAddress> mac;
    // width: the widest channel to store ("widest", "20", "40", "80"); none: show the stored one.
    std::optional<std::string> width;
};

// The largest client limit the service takes.
inline constexpr std::uint32_t kMaxClientsLimit = 2007;

// Reads argv[1..]; false with a sentence in `error` for anything it cannot use (exit code 2).
// The key is never taken from the command line: other users can read it there.
bool ParseArguments(const std::vector<std::string>& args, Arguments* out, std::string* error);

extern const char kUsage[];

}  // namespace qm::ctl
