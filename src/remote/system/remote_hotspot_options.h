// The hotspot's options as the service keeps them (the hotspot's properties), written with
// Configure, which may ask polkit's agent for a password.
#pragma once

#include "client/service_link.h"
#include "platform/hotspot_options.h"

namespace qm::remote {

class RemoteHotspotOptions final : public HotspotOptionsApi {
public:
    // `link` must outlive this object.
    explicit RemoteHotspotOptions(client::ServiceLink* link) : link_(link) {}

    bool CarriesOutIdleStop() const override { return true; }
    bool Read(HotspotOptions* options) override;
    HRESULT Write(const HotspotOptions& options, std::u16string* reason) override;

private:
    client::ServiceLink* link_;
};

}  // namespace qm::remote
