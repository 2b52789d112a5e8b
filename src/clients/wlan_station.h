// A client of the hosted network as the manager tracks it: its MAC address only.
#pragma once

#include <cstdint>
#include <cstring>

#include "clients/mac_address.h"
#include "clients/ref_object.h"
#include "util/recycle_pool.h"

// Made and freed for every join and leave: storage recycled (up to 1024 free stations kept).
class CWlanStation : public CRefObject, public qm::Recycled<CWlanStation, 1024> {
public:
    explicit CWlanStation(const std::uint8_t* macBytes) { std::memcpy(mac, macBytes, 6); }

    template <typename Other>
    bool SameClientAs(const Other& other) const {
        return SameMac(mac, other.mac);
    }

    std::uint8_t mac[6] = {};
};
