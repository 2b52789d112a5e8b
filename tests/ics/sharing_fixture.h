// A simulated sharing service and the manager under test, with the checks every test ends
// with: every sharing object, property block, library binding, apartment and snapshot record
// given back, and every injected fault fired.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "ics/sharing_manager.h"
#include "platform/sim/sharing/sim_sharing.h"
#include "util/alloc.h"

namespace icstest {

using namespace netcon;

inline constexpr HRESULT kAccessDenied = QM_HR(0x80070005);

inline qm::Guid TestGuid(std::uint8_t n) {
    return {0x0C0FFEE0u, 0x4A4A, 0x5B5B, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, n}};
}

inline SimConnection Connection(std::uint8_t n, const char16_t* name,
                                NETCON_MEDIATYPE media = NCM_LAN,
                                NETCON_STATUS status = NCS_CONNECTED) {
    SimConnection c{TestGuid(n), std::nullopt, u"Adapter", media, status, NCCF_NONE};
    if (name != nullptr) {
        c.name = name;
    }
    return c;
}

// A test name made of a row's description.
inline std::string RowName(const char* what) {
    std::string name;
    for (const char* c = what; *c != 0; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

template <typename Row>
std::string NameOfRow(const testing::TestParamInfo<Row>& row) {
    return RowName(row.param.what);
}

class SharingTest : public ::testing::Test {
protected:
    void SetUp() override { recordsAtStart_ = CRefObject::LiveObjects(); }

    void TearDown() override {
        manager_.reset();
        EXPECT_EQ(qm::AllocationFaults::Reset(), expectedAllocationFaults_);
        EXPECT_EQ(sim_.LiveObjects(), 0) << "a sharing object was not released";
        EXPECT_EQ(sim_.OutstandingPropertyBlocks(), 0);
        EXPECT_EQ(sim_.LoadedModules(), 0);
        EXPECT_EQ(sim_.ApartmentDepth(), 0);
        EXPECT_EQ(sim_.Misuses(), 0);
        EXPECT_EQ(sim_.FaultsPending(), 0) << "an injected fault never fired";
        EXPECT_EQ(CRefObject::LiveObjects(), recordsAtStart_);
    }

    HRESULT Create() {
        CSharingManager* created = nullptr;
        const HRESULT hr = CSharingManager::Create(sim_, &created);
        manager_.reset(created);
        return hr;
    }

    // Creates the manager, failing the test unless that succeeds.
    CSharingManager& Ready() {
        EXPECT_EQ(Create(), S_OK);
        EXPECT_NE(manager_, nullptr);
        return *manager_;
    }

    // Which way the system shares connection n now: "public", "private" or "".
    std::string SharedAs(std::uint8_t n) const {
        const SimSharingState state = sim_.SharingState();
        if (state.publicConnection == TestGuid(n)) {
            return "public";
        }
        if (state.privateConnection == TestGuid(n)) {
            return "private";
        }
        return "";
    }

    int SystemChanges() const {
        return sim_.CallCount(SharingCall::EnableSharing) +
               sim_.CallCount(SharingCall::DisableSharing);
    }

    SimSharing sim_;
    SharingManagerPtr manager_;
    int expectedAllocationFaults_ = 0;

private:
    std::int64_t recordsAtStart_ = 0;
};

}  // namespace icstest
