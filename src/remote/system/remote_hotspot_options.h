// The hotspot's options as the service keeps them (org.quillmoor.HotspotOptions1): read as
// properties, written with SetOptions, which may ask polkit's agent for a password.
#pragma once

#include "platform/hotspot_options.h"
#include "remote/bus/service_link.h"

namespace qm::remote {

class RemoteHotspotOptions final : public HotspotOptionsApi {
public:
    // `link` must outlive this object.
    explicit RemoteHotspotOptions(ServiceLink* link) : link_(link) {}

    bool CarriesOutIdleStop() const override { return true; }
    bool Read(HotspotOptions* options) override;
    HRESULT Write(const HotspotOptions& options, std::u16string* reason) override;

private:
    ServiceLink* link_;
};

}  // namespace qm::remote
