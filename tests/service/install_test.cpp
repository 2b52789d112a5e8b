// What `cmake --install --component service` puts on a system, installed into a temporary
// DESTDIR: the program, its systemd unit, bus activation and policy, polkit action, the
// optional netdev rule (not active) and a configuration the daemon accepts.
#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/linux/common/child_process.h"
#include "platform/linux/common/files.h"
#include "service/api/bus_names.h"
#include "service/daemon/daemon_config.h"
#include "tests/platform/linux/temp_dir.h"

namespace qm::service {
namespace {

std::string Read(const std::string& path) {
    std::string text;
    lnx::ReadWholeFile(path, &text);
    return text;
}

// The "key=value" lines of a unit-style file.
std::multimap<std::string, std::string> Keys(const std::string& text) {
    std::multimap<std::string, std::string> keys;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        const auto eq = line.find('=');
        if (!line.empty() && line[0] != '#' && line[0] != '[' && eq != std::string::npos) {
            keys.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return keys;
}

// The polkit action file's action ids and their defaults, read as XML.
struct Actions {
    std::map<std::string, std::map<std::string, std::string>> defaults;
    std::string current;
    std::string element;
};

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tools run with a clean environment: DESTDIR goes through env(1).
        const lnx::ToolResult r =
            lnx::RunTool({lnx::FindSystemTool("env"), "DESTDIR=" + root_.Path(), QM_CMAKE,
                          "--install", QM_BINARY_DIR, "--component", "service"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        ASSERT_NE(r.output.find("Installing: " + root_.Path()), std::string::npos) << r.output;
    }
    std::string At(const std::string& path) const { return root_.Path() + path; }

    lnx::testing::TempDir root_;
};

TEST_F(InstallTest, TheUnitStartsTheRealProgramAsABusServiceInASandboxThatFitsIt) {
    const std::string program = QM_SBIN_DIR "/quillmoord";
    const lnx::ToolResult version = lnx::RunTool({At(program), "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.rfind("quillmoord ", 0), 0u) << version.output;

    const auto unit = Keys(Read(At(QM_SYSTEMD_UNIT_DIR "/quillmoord.service")));
    ASSERT_FALSE(unit.empty());
    EXPECT_EQ(unit.find("Type")->second, "dbus");
    EXPECT_EQ(unit.find("BusName")->second, bus::kServiceName);
    EXPECT_EQ(unit.find("ExecStart")->second, program + " --config " QM_CONFIG_FILE);
    // The daemons must end with the unit, and hostapd, nft and forwarding must keep working:
    // /proc/sys/net stays writable, /dev/rfkill and the host's network reachable, the daemon
    // root, and dnsmasq (which drops to its own user) visible in /proc.
    for (const char* forbidden :
         {"KillMode", "ProtectKernelTunables", "PrivateNetwork", "PrivateDevices", "DynamicUser",
          "User", "ProtectProc", "ProcSubset", "SecureBits", "PrivateUsers"}) {
        EXPECT_EQ(unit.count(forbidden), 0u) << forbidden;
    }
    // Sandboxed, with exactly the daemon's own folders writable.
    EXPECT_EQ(unit.find("ProtectSystem")->second, "strict");
    DaemonConfig shipped;
    std::string error;
    ASSERT_TRUE(LoadDaemonConfig(At(QM_CONFIG_FILE), false, &shipped, &error)) << error;
    EXPECT_EQ("/run/" + unit.find("RuntimeDirectory")->second, shipped.runDir);
    EXPECT_EQ("/var/lib/" + unit.find("StateDirectory")->second, shipped.stateDir);
    EXPECT_EQ("/etc/" + unit.find("ConfigurationDirectory")->second + "/quillmoord.conf",
              QM_CONFIG_FILE);
    EXPECT_EQ(unit.count("ReadWritePaths"), 0u);
    // What hostapd, dnsmasq, nft and ip need is kept.
    const auto has = [&unit](const char* key, const char* word) {
        const auto it = unit.find(key);
        return it != unit.end() &&
               (" " + it->second + " ").find(std::string(" ") + word + " ") != std::string::npos;
    };
    for (const char* cap : {"CAP_NET_ADMIN", "CAP_NET_RAW", "CAP_NET_BIND_SERVICE", "CAP_SETUID",
                            "CAP_SETGID", "CAP_KILL"}) {
        EXPECT_TRUE(has("CapabilityBoundingSet", cap)) << cap;
    }
    for (const char* family : {"AF_UNIX", "AF_NETLINK", "AF_INET", "AF_INET6", "AF_PACKET"}) {
        EXPECT_TRUE(has("RestrictAddressFamilies", family)) << family;
    }
    EXPECT_TRUE(has("DeviceAllow", "/dev/rfkill"));

    const auto activation =
        Keys(Read(At(QM_DBUS_SERVICE_DIR "/" + std::string(bus::kServiceName) + ".service")));
    EXPECT_EQ(activation.find("Name")->second, bus::kServiceName);
    EXPECT_EQ(activation.find("Exec")->second, program + " --config " QM_CONFIG_FILE)
        << "the bus starts it by itself where systemd does not";
    EXPECT_EQ(activation.find("User")->second, "root");
    EXPECT_EQ(activation.find("SystemdService")->second, "quillmoord.service");

    EXPECT_EQ(Read(At(QM_DBUS_POLICY_DIR "/org.quillmoor.Quillmoor2.conf")),
              Read(QM_SOURCE_DIR "/data/dbus/org.quillmoor.Quillmoor2.conf"));
}

TEST_F(InstallTest, PolkitAllowsTheActiveSessionAndAsksAnAdministratorElsewhere) {
    const std::string text = Read(At(QM_POLKIT_ACTION_DIR "/org.quillmoor.policy"));
    ASSERT_FALSE(text.empty());
    const lnx::ToolResult valid =
        lnx::RunTool({lnx::FindSystemTool("xmllint"), "--noout", "--dtdvalid",
                      "/usr/share/polkit-1/policyconfig-1.dtd",
                      At(QM_POLKIT_ACTION_DIR "/org.quillmoor.policy")});
    EXPECT_EQ(valid.exitCode, 0) << valid.output;

    Actions actions;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &actions);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attrs) {
            auto* a = static_cast<Actions*>(data);
            a->element = name;
            if (a->element == "action") {
                for (int i = 0; attrs[i] != nullptr; i += 2) {
                    if (std::string(attrs[i]) == "id") {
                        a->current = attrs[i + 1];
                        a->defaults[a->current];
                    }
                }
            }
        },
        [](void* data, const XML_Char*) { static_cast<Actions*>(data)->element.clear(); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int length) {
        auto* a = static_cast<Actions*>(data);
        if (a->element.rfind("allow_", 0) == 0) {
            a->defaults[a->current][a->element].append(s, static_cast<std::size_t>(length));
        }
    });
    ASSERT_NE(XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1), XML_STATUS_ERROR);
    XML_ParserFree(parser);
    // Both actions as a network manager's own hotspot has them: yes at the machine, an
    // administrator otherwise.
    ASSERT_EQ(actions.defaults.size(), 2u);
    for (const char* id : {bus::kControlAction, bus::kReadKeyAction}) {
        ASSERT_EQ(actions.defaults.count(id), 1u) << id;
        const auto& d = actions.defaults[id];
        EXPECT_EQ(d.at("allow_active"), "yes") << id;
        EXPECT_EQ(d.at("allow_inactive"), "auth_admin") << id;
        EXPECT_EQ(d.at("allow_any"), "auth_admin") << id;
    }

    // The netdev rule is shipped for both actions, but not where polkit would apply it.
    const std::string rule = Read(At(QM_OPTIONAL_DIR "/50-quillmoor-netdev.rules"));
    EXPECT_NE(rule.find(std::string("\"") + bus::kControlAction + "\""), std::string::npos);
    EXPECT_NE(rule.find(std::string("\"") + bus::kReadKeyAction + "\""), std::string::npos);
    EXPECT_NE(rule.find("isInGroup(\"netdev\")"), std::string::npos);
    EXPECT_EQ(std::string(QM_OPTIONAL_DIR).find("polkit-1"), std::string::npos);
}

TEST_F(InstallTest, TheShippedConfigurationIsOneTheDaemonAccepts) {
    DaemonConfig config;
    std::string error;
    ASSERT_TRUE(LoadDaemonConfig(At(QM_CONFIG_FILE), false, &config, &error)) << error;
    EXPECT_EQ(config.runDir, "/run/quillmoor");
    EXPECT_EQ(config.driver, lnx::HostapdDriver::kNl80211);
    // Each commented example, switched on, is accepted too.
    const std::string text = Read(At(QM_CONFIG_FILE));
    std::string uncommented;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (line.rfind("#", 0) == 0 && line.find('=') != std::string::npos && line.find(' ') != 1) {
            line.erase(0, 1);
        }
        uncommented += line + "\n";
    }
    ASSERT_NE(uncommented.find("\nchannel = 6\n"), std::string::npos) << uncommented;
    EXPECT_TRUE(ParseDaemonConfig(uncommented, "/c", &config, &error)) << error;
}

}  // namespace
}  // namespace qm::service
