/*
 * Reads the hotspot's options from the service's properties and writes them back in one Configure
 * call. Both ways go through names for security and band, and nothing is kept between calls but
 * the link.
 */
#include "remote/system/remote_hotspot_options.h"

#include <string>

#include "client/service_client.h"
#include "remote/bus/call_results.h"
#include "util/text.h"

namespace qm::remote {

bool RemoteHotspotOptions::Read(HotspotOptions* options) {
    client::HotspotProperties properties;
    if (!client::ServiceClient(link_).Hotspot(&properties).Ok()) {
        return false;
    }
    // Filled apart from *options, so an answer with one unreadable value leaves the caller's
    // options as they were.
    HotspotOptions read;
    read.idleStopMinutes = properties.idleStopMinutes;
    if (!IsValidIdleStopMinutes(read.idleStopMinutes) ||
        !ParseSecurityName(properties.security, &read.security) ||
        !ParseBandName(properties.band, &read.band)) {
        return false;
    }
    *options = read;
    return true;
}

HRESULT RemoteHotspotOptions::Write(const HotspotOptions& options, std::u16string* reason) {
    client::HotspotChanges changes;
    changes.idleStopMinutes = options.idleStopMinutes;
    changes.security = std::string(SecurityName(options.security));
    changes.band = std::string(BandName(options.band));
    const client::ServiceError error = client::ServiceClient(link_).Configure(changes);
    // The reason is written only on failure; a caller that does not want it passes null.
    if (!error.Ok() && reason != nullptr) {
        *reason = Utf8ToUtf16(client::Describe(error));
    }
    return HResultFromError(error);
}

}  // namespace qm::remote
