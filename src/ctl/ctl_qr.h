// quillmoorctl qr: the join code of the network as the service stores it now, printed for the
// terminal or written as a PNG file.
#pragma once

#include <ostream>

#include "client/service_client.h"
#include "ctl/ctl_arguments.h"

namespace qm::ctl {

// Pixels per module of the PNG file.
inline constexpr int kQrPngScale = 8;

// Exit codes as RunCommand's. The key is read from the service (a control call) and never
// printed; only the code carries it.
int RunQr(const Arguments& args, client::ServiceClient& service, std::ostream& out,
          std::ostream& err);

}  // namespace qm::ctl
