// The service's sharing over a connection source: the simulated PC's connections and roles as
// the bus shows them, the changes to them, and a source whose connections come and go.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/pc/sim_pc.h"
#include "service/daemon/sharing_driver.h"
#include "service/daemon/simulated_connections.h"

namespace qm::service {
namespace {

std::map<std::string, std::string> Roles(SharingDriver& driver) {
    std::vector<ConnectionInfo> connections;
    EXPECT_EQ(driver.List(&connections), S_OK);
    std::map<std::string, std::string> roles;
    for (const ConnectionInfo& c : connections) {
        roles[c.name] = c.role;
    }
    return roles;
}

TEST(SharingDriver, DrivesTheSimulatedPcsConnectionsWithTheSystemsRule) {
    SimPc pc(ScenarioScript{});
    SimulatedConnections source(pc.Sharing(), pc.Wlan().DeviceId(), "qmsim0");
    SharingDriver driver(source);
    ASSERT_EQ(driver.Open(), S_OK);
    EXPECT_TRUE(driver.Installed());

    std::vector<ConnectionInfo> connections;
    ASSERT_EQ(driver.List(&connections), S_OK);
    ASSERT_EQ(connections.size(), 4u);
    // Native words: the id is the name it is listed under, the type and state are words.
    const ConnectionInfo ethernetInfo{
        "Ethernet", "Ethernet",  "Intel(R) Ethernet Connection I219-LM",
        "ethernet", "connected", "none"};
    EXPECT_EQ(connections[0], ethernetInfo);
    EXPECT_EQ(connections[1].type, "wifi");
    EXPECT_EQ(connections[2].id, "qmsim0");
    EXPECT_EQ(connections[2].type, "wifi");
    EXPECT_EQ(connections[3].type, "mobile");
    const std::string adapter = connections[2].id;

    const std::string ethernet = "Ethernet";
    const std::string wifi = "Wi-Fi";
    ASSERT_EQ(driver.Enable(ethernet, true), S_OK);
    ASSERT_EQ(driver.Enable(adapter, false), S_OK);
    EXPECT_EQ(pc.Sharing().SharingState().publicConnection, SimPc::kEthernetGuid);
    EXPECT_EQ(Roles(driver)["Ethernet"], "public");
    // A second public connection takes the role from the first.
    ASSERT_EQ(driver.Enable(wifi, true), S_OK);
    auto roles = Roles(driver);
    EXPECT_EQ(roles["Ethernet"], "none");
    EXPECT_EQ(roles["Wi-Fi"], "public");
    EXPECT_EQ(roles["qmsim0"], "private");  // the adapter, under the service's interface name

    // Ids that name nothing change nothing.
    for (const std::string& id : {std::string("{00000000-0000-0000-0000-000000000000}"),
                                  std::string("ethernet"), std::string()}) {
        EXPECT_EQ(driver.Enable(id, true), lnx::kConnectionGone) << id;
        EXPECT_EQ(driver.Disable(id), lnx::kConnectionGone) << id;
    }
    EXPECT_EQ(Roles(driver), roles);

    ASSERT_EQ(driver.Disable(wifi), S_OK);
    EXPECT_EQ(Roles(driver)["Wi-Fi"], "none");
    ASSERT_EQ(driver.DisableAll(), S_OK);
    for (const auto& [name, role] : Roles(driver)) {
        EXPECT_EQ(role, "none") << name;
    }
    EXPECT_FALSE(pc.Sharing().SharingState().privateConnection.has_value());
}

// Connections by key; `gone` ones are listed but gone by the time they are asked about, and
// Disable fails for the `stuck` ones.
class ChangingSource final : public lnx::ConnectionSource {
public:
    bool Installed() override { return false; }
    HRESULT List(std::vector<lnx::ConnectionRecord>* connections) override {
        connections->clear();
        for (const auto& [key, role] : roles) {
            lnx::ConnectionRecord record;
            record.key = key;
            record.guid.Data1 = static_cast<std::uint32_t>(key.size());
            record.name = key;
            connections->push_back(record);
        }
        return S_OK;
    }
    HRESULT Describe(const std::string& key, lnx::ConnectionRecord* record) override {
        if (roles.count(key) == 0) {
            return lnx::kConnectionGone;
        }
        record->key = key;
        return S_OK;
    }
    HRESULT QueryRole(const std::string& key, lnx::ShareRole* role) override {
        if (gone.count(key) != 0) {
            return lnx::kConnectionGone;
        }
        *role = roles.at(key);
        return S_OK;
    }
    HRESULT Enable(const std::string& key, lnx::ShareRole role) override {
        roles.at(key) = role;
        return S_OK;
    }
    HRESULT Disable(const std::string& key) override {
        disabled.push_back(key);
        if (stuck.count(key) != 0) {
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        }
        roles.at(key) = lnx::ShareRole::kNone;
        return S_OK;
    }

    std::map<std::string, lnx::ShareRole> roles;
    std::set<std::string> gone;
    std::set<std::string> stuck;
    std::vector<std::string> disabled;
};

TEST(SharingDriver, LeavesOutWhatWentAwayAndUndoesEveryRolePastAFailure) {
    ChangingSource source;
    source.roles = {{"a", lnx::ShareRole::kPublic},
                    {"bb", lnx::ShareRole::kPrivate},
                    {"ccc", lnx::ShareRole::kNone},
                    {"dddd", lnx::ShareRole::kPublic}};
    source.gone = {"ccc"};
    source.stuck = {"a"};
    SharingDriver driver(source);
    ASSERT_EQ(driver.Open(), S_OK);
    EXPECT_FALSE(driver.Installed());

    std::vector<ConnectionInfo> connections;
    ASSERT_EQ(driver.List(&connections), S_OK);
    ASSERT_EQ(connections.size(), 3u);
    EXPECT_EQ(connections[0].role, "public");
    EXPECT_EQ(connections[1].role, "private");
    EXPECT_EQ(connections[2].name, "dddd");

    // The first failure is reported; the others still lose their roles, and a connection
    // without one is left alone.
    EXPECT_EQ(driver.DisableAll(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(source.disabled, (std::vector<std::string>{"a", "bb", "dddd"}));
    EXPECT_EQ(source.roles["bb"], lnx::ShareRole::kNone);
    EXPECT_EQ(source.roles["dddd"], lnx::ShareRole::kNone);
}

}  // namespace
}  // namespace qm::service
