/*
 * Checks a COM-style connection sharing interface on Linux at three depths: how a link's raw state
 * becomes a media type and status, the module and apartment bookkeeping that needs no network, and
 * the objects at work on real veth links. For the last, a fixture builds links, engine, API and
 * manager in that order; the tests enumerate connections through the manager and ask it for a
 * sharing configuration for each. A thread must call CoInitialize before it creates the manager.
 * References are counted by hand, and the fixture ends by checking that no object is left alive.
 */
#include "platform/linux/sharing/linux_sharing.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/linux/common/files.h"
#include "private_netns.h"
#include "temp_dir.h"
#include "util/text.h"

namespace qm::lnx {
namespace {

using testing::Ip;

// The usual 8-4-4-4-12 form in lower case: 36 characters and a NUL fill the 37 bytes. The first
// two bytes of Data4 make the fourth group, the other six the last.
std::string GuidText(const qm::Guid& g) {
    char out[37];
    std::snprintf(out, sizeof out, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return out;
}

TEST(ConnectionFactsTest, MediaTypeStatusAndGuid) {
    // Held against a fixed text because the other tests compare InterfaceGuid with itself and
    // would not notice if the same name began to give another GUID.
    EXPECT_EQ(GuidText(InterfaceGuid("eth0")), "3bd16e1d-64ce-5966-a1b7-b3f84fcbc308");
    // The up flag is judged before the operational state: a link with state 6 but no flag is
    // disconnected. State 0 on a link that is up counts as connected, which the tun row relies on,
    // as it reports nothing better.
    struct Case {
        unsigned arpType;
        unsigned flags;
        std::uint8_t oper;
        netcon::NETCON_MEDIATYPE media;
        netcon::NETCON_STATUS status;
    } cases[] = {
        {1 /*ether*/, 0x1 /*up*/, 6 /*up*/, netcon::NCM_LAN, netcon::NCS_CONNECTED},
        {1, 0x1, 2 /*down*/, netcon::NCM_LAN, netcon::NCS_MEDIA_DISCONNECTED},
        {1, 0x1, 5 /*dormant*/, netcon::NCM_LAN, netcon::NCS_CONNECTING},
        {1, 0x1, 3 /*lower layer down*/, netcon::NCM_LAN, netcon::NCS_MEDIA_DISCONNECTED},
        {1, 0x0, 6, netcon::NCM_LAN, netcon::NCS_DISCONNECTED},
        {1, 0x1, 0 /*unknown*/, netcon::NCM_LAN, netcon::NCS_CONNECTED},
        {512 /*ppp*/, 0x1, 6, netcon::NCM_PHONE, netcon::NCS_CONNECTED},
        {65534 /*none: tun*/, 0x1, 0, netcon::NCM_TUNNEL, netcon::NCS_CONNECTED},
    };
    for (const Case& c : cases) {
        LinkInfo link;
        link.name = "x";
        link.arpType = c.arpType;
        link.flags = c.flags;
        link.operState = c.oper;
        const ConnectionFacts facts = DescribeLink(link);
        EXPECT_EQ(facts.mediaType, c.media) << c.arpType;
        // The cast makes the state print as a number; a std::uint8_t would print as a character.
        EXPECT_EQ(facts.status, c.status) << c.arpType << "/" << int(c.oper);
    }
}

TEST(LinuxSharingTest, BindingAndApartmentBookkeeping) {
    // Nothing is shared in this test, so a run directory that does not exist will do.
    LinuxSharing api(std::make_shared<SharingEngine>(SharingPaths{"/nonexistent", "quillmoor"}));
    EXPECT_EQ(api.LoadLibraryW(u"other.dll"), nullptr);
    EXPECT_EQ(api.LastError(), ERROR_MOD_NOT_FOUND);
    // The module name matches whatever its case; the tests below load it as "netshell.dll".
    netcon::HMODULE module = api.LoadLibraryW(u"NetShell.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(api.GetNcFreeNetconProperties(module), nullptr);
    EXPECT_TRUE(api.FreeLibrary(module));
    // A handle is good for one FreeLibrary. After that a second free fails and the function lookup
    // gives null.
    EXPECT_FALSE(api.FreeLibrary(module));
    EXPECT_EQ(api.GetNcFreeNetconProperties(module), nullptr);

    void* object = nullptr;
    // This thread has not called CoInitialize yet, so creation is refused even for the right
    // class.
    EXPECT_EQ(api.CoCreateInstance(netcon::CLSID_NetSharingManager, nullptr, CLSCTX_ALL,
                                   netcon::IID_INetSharingManager, &object),
              QM_HR(0x800401F0));
    EXPECT_EQ(api.CoInitialize(), S_OK);
    // S_FALSE is still a success that counts: this thread now owes two CoUninitialize calls, made
    // at the end.
    EXPECT_EQ(api.CoInitialize(), S_FALSE);
    // S_OK rather than S_FALSE shows that the first thread's two calls do not count here. The join
    // comes at once, so the threads never use api together.
    std::thread([&] {
        EXPECT_EQ(api.CoInitialize(), S_OK) << "each thread has its own apartment";
        api.CoUninitialize();
    }).join();
    // An interface's id is passed as the class id, so no such class is found although the
    // apartment is ready.
    EXPECT_EQ(api.CoCreateInstance(netcon::IID_INetConnection, nullptr, CLSCTX_ALL,
                                   netcon::IID_INetSharingManager, &object),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(api.CoCreateInstance(netcon::CLSID_NetSharingManager, nullptr, CLSCTX_ALL,
                                   netcon::IID_INetSharingManager, &object),
              S_OK);
    static_cast<netcon::INetSharingManager*>(object)->Release();
    api.CoUninitialize();
    api.CoUninitialize();
    EXPECT_EQ(LinuxSharing::LiveObjects(), 0);
}

// Creates and deletes real interfaces, so it works only inside a private network namespace.
class LinuxSharingObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QM_REQUIRE_PRIVATE_NETNS();
        // Each add makes both ends of a veth pair, four interfaces in all. Both ends are set up
        // because one end has a carrier only while its peer is up.
        Ip({"link", "add", "qmup0", "type", "veth", "peer", "name", "qmup0p"});
        Ip({"link", "add", "qmap0", "type", "veth", "peer", "name", "qmap0p"});
        for (const char* dev : {"qmup0", "qmup0p", "qmap0", "qmap0p"})
            Ip({"link", "set", dev, "up"});
        ASSERT_EQ(EnsurePrivateDir(tmp_.Sub("run")), 0);
        engine_ = std::make_shared<SharingEngine>(SharingPaths{tmp_.Sub("run"), "quillmoor"});
        api_ = std::make_unique<LinuxSharing>(engine_);
        ASSERT_EQ(api_->CoInitialize(), S_OK);
        void* object = nullptr;
        ASSERT_EQ(api_->CoCreateInstance(netcon::CLSID_NetSharingManager, nullptr, CLSCTX_ALL,
                                         netcon::IID_INetSharingManager, &object),
                  S_OK);
        // Creation handed over one reference; manager_ holds it until TearDown.
        manager_ = static_cast<netcon::INetSharingManager*>(object);
    }
    void TearDown() override {
        // gtest calls TearDown even when SetUp stopped early. Without a private namespace api_ and
        // engine_ are still null, so nothing below may run.
        if (!testing::InPrivateNetns())
            return;
        if (manager_ != nullptr)
            manager_->Release();
        api_->CoUninitialize();
        // Sharing is switched off while the interfaces still exist. Deleting one end of a pair
        // then takes its peer along.
        engine_->DisableAll();
        RunTool({FindSystemTool("ip"), "link", "del", "qmup0"});
        RunTool({FindSystemTool("ip"), "link", "del", "qmap0"});
        EXPECT_EQ(LinuxSharing::LiveObjects(), 0);
    }

    // Every connection: name -> (connection, properties).
    std::vector<netcon::INetConnection*> Enumerate() {
        // Goes from collection to IUnknown to enumerator, each with a reference of its own that is
        // released at the end. The returned connections belong to the caller, who must Release
        // each one.
        netcon::INetSharingEveryConnectionCollection* collection = nullptr;
        EXPECT_EQ(manager_->get_EnumEveryConnection(&collection), S_OK);
        netcon::IUnknown* unknown = nullptr;
        EXPECT_EQ(collection->get__NewEnum(&unknown), S_OK);
        void* e = nullptr;
        EXPECT_EQ(unknown->QueryInterface(netcon::IID_IEnumNetSharingEveryConnection, &e), S_OK);
        auto* enumerator = static_cast<netcon::IEnumNetSharingEveryConnection*>(e);
        std::vector<netcon::INetConnection*> out;
        netcon::VARIANT v;
        netcon::VariantInit(&v);
        while (enumerator->Next(1, &v, nullptr) == S_OK) {
            void* c = nullptr;
            // QueryInterface adds a reference, so the connection outlives the VariantClear below,
            // which gives up the variant's own.
            EXPECT_EQ(v.punkVal->QueryInterface(netcon::IID_INetConnection, &c), S_OK);
            out.push_back(static_cast<netcon::INetConnection*>(c));
            netcon::VariantClear(&v);
        }
        enumerator->Release();
        unknown->Release();
        collection->Release();
        return out;
    }

    // Members are destroyed in reverse order, so the directory outlives the engine that was given
    // a path in it.
    testing::TempDir tmp_;
    std::shared_ptr<SharingEngine> engine_;
    std::unique_ptr<LinuxSharing> api_;
    netcon::INetSharingManager* manager_ = nullptr;
};

TEST_F(LinuxSharingObjectsTest, InterfacesAreConnectionsWithStableGuids) {
    netcon::VARIANT_BOOL installed = 0;
    ASSERT_EQ(manager_->get_SharingInstalled(&installed), S_OK);
    EXPECT_EQ(installed, VARIANT_TRUE);
    std::vector<std::string> names;
    std::vector<std::string> automatic;
    auto free = api_->GetNcFreeNetconProperties(api_->LoadLibraryW(u"netshell.dll"));
    for (netcon::INetConnection* c : Enumerate()) {
        netcon::NETCON_PROPERTIES* p = nullptr;
        ASSERT_EQ(c->GetProperties(&p), S_OK);
        const std::string name = qm::Utf16ToUtf8(p->pszwName);
        EXPECT_EQ(p->MediaType, netcon::NCM_LAN);
        if (name == kAutomaticName || name == kVpnOnlyName) {
            // After the interfaces, under keys no interface can have; no route leads out here.
            automatic.push_back(name);
            EXPECT_EQ(p->guidId,
                      InterfaceGuid(name == kAutomaticName ? kAutomaticKey : kVpnOnlyKey));
            EXPECT_EQ(p->Status, netcon::NCS_MEDIA_DISCONNECTED);
        } else {
            EXPECT_TRUE(automatic.empty()) << name << " after the automatic choices";
            names.push_back(name);
            EXPECT_EQ(p->guidId, InterfaceGuid(name));
            EXPECT_EQ(qm::Utf16ToUtf8(p->pszwDeviceName), "veth");
        }
        free(p);
        c->Release();
    }
    // Sorted because the order among interfaces is not promised here. The automatic choices are
    // compared unsorted, so their order is checked.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"qmap0", "qmap0p", "qmup0", "qmup0p"}))
        << "loopback is left out";
    EXPECT_EQ(automatic, (std::vector<std::string>{kAutomaticName, kVpnOnlyName}));
}

TEST_F(LinuxSharingObjectsTest, ConfigurationsShareAndReadBackFromTheSystem) {
    // Holds one reference per configuration until the end of the test, long after the connections
    // they came from are released.
    std::map<std::string, netcon::INetSharingConfiguration*> configs;
    auto free = api_->GetNcFreeNetconProperties(api_->LoadLibraryW(u"netshell.dll"));
    for (netcon::INetConnection* c : Enumerate()) {
        netcon::NETCON_PROPERTIES* p = nullptr;
        ASSERT_EQ(c->GetProperties(&p), S_OK);
        netcon::INetSharingConfiguration* config = nullptr;
        ASSERT_EQ(manager_->get_INetSharingConfigurationForINetConnection(c, &config), S_OK);
        configs[qm::Utf16ToUtf8(p->pszwName)] = config;
        free(p);
        c->Release();
    }
    // Asks the configuration anew on each call. The type counts only while sharing is enabled, so
    // a connection that is not shared reads "off" whatever type it gives.
    auto state = [&](const char* name) {
        netcon::VARIANT_BOOL enabled = 0;
        netcon::SHARINGCONNECTIONTYPE type{};
        EXPECT_EQ(configs[name]->get_SharingEnabled(&enabled), S_OK);
        EXPECT_EQ(configs[name]->get_SharingConnectionType(&type), S_OK);
        return enabled != VARIANT_TRUE                 ? std::string("off")
               : type == netcon::ICSSHARINGTYPE_PUBLIC ? "public"
                                                       : "private";
    };
    EXPECT_EQ(state("qmup0"), "off");
    ASSERT_EQ(configs["qmup0"]->EnableSharing(netcon::ICSSHARINGTYPE_PUBLIC), S_OK);
    ASSERT_EQ(configs["qmap0"]->EnableSharing(netcon::ICSSHARINGTYPE_PRIVATE), S_OK);
    EXPECT_EQ(state("qmup0"), "public");
    EXPECT_EQ(state("qmap0"), "private");
    // Sharing one end of a pair does not mark its peer as shared.
    EXPECT_EQ(state("qmap0p"), "off");
    EXPECT_EQ(configs["qmup0"]->EnableSharing(static_cast<netcon::SHARINGCONNECTIONTYPE>(7)),
              E_INVALIDARG);
    ASSERT_EQ(configs["qmup0"]->DisableSharing(), S_OK);
    EXPECT_EQ(state("qmup0"), "off");
    // Ending the public side leaves the private side as it was.
    EXPECT_EQ(state("qmap0"), "private");
    // A connection whose interface went away answers "not found".
    Ip({"link", "del", "qmup0"});
    netcon::VARIANT_BOOL enabled = 0;
    // The configuration made earlier is still a valid object; it notices the missing interface
    // when it is called.
    EXPECT_EQ(configs["qmup0"]->get_SharingEnabled(&enabled), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    EXPECT_EQ(configs["qmup0"]->EnableSharing(netcon::ICSSHARINGTYPE_PUBLIC),
              HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    // Puts the pair back under the same names, as TearDown deletes qmup0.
    Ip({"link", "add", "qmup0", "type", "veth", "peer", "name", "qmup0p"});
    for (auto& [name, config] : configs)
        config->Release();
}

}  // namespace
}  // namespace qm::lnx
