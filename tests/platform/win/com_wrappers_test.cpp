/*
 * Drives the wrappers that WrapInterface puts around COM objects, with fakes in the place of the
 * real ones so that calls and reference counts can be read directly. A test wraps the fake
 * manager, follows the wrapped results down to the collection, enumerator, connections or
 * configuration, and compares what comes back with the state of the fakes. The fixture keeps one
 * reference to each fake, and its TearDown turns every test into a leak check as well. A test
 * therefore has to release each wrapper and clear each VARIANT it received before it ends.
 */
#include "platform/win/sharing/com_wrappers.h"

#include <gtest/gtest.h>

#include "fake_sharing_objects.h"

namespace {

// A small system: two connections, one sharing configuration, the collection, its enumerator
// and the manager, every one with one reference held by the test.
class ComWrappersTest : public ::testing::Test {
protected:
    ComWrappersTest()
        : lan_(L"Ethernet"),
          wifi_(L"Wi-Fi"),
          collection_(&enumerator_),
          manager_(&collection_, &configuration_) {
        // The enumerator stores plain pointers and takes no reference, so both connections still
        // stand at 1 when the test begins.
        enumerator_.items = {&lan_, &wifi_};
        // Taken as a baseline because the check in TearDown is on the difference: a wrapper that
        // was already alive before this test does not make it fail.
        liveBefore_ = winsharing::LiveWrappers();
    }

    void TearDown() override {
        // Every reference the wrappers took has been given back, and every wrapper is gone.
        EXPECT_EQ(lan_.refs, 1u);
        EXPECT_EQ(wifi_.refs, 1u);
        EXPECT_EQ(configuration_.refs, 1u);
        EXPECT_EQ(enumerator_.refs, 1u);
        EXPECT_EQ(collection_.refs, 1u);
        EXPECT_EQ(manager_.refs, 1u);
        EXPECT_EQ(winsharing::LiveWrappers(), liveBefore_);
    }

    // The manager as the back end hands it out (it takes over one reference of the fake).
    netcon::INetSharingManager* WrappedManager() {
        // Raises the count from 1 to 2. When the wrapper later gives up the reference it took
        // over, the fixture's own one is left, which TearDown expects.
        manager_.AddRef();
        void* object = nullptr;
        // An ASSERT macro returns without a value and so cannot stand in a function that returns a
        // pointer. A failure is only recorded here and the function goes on to its return.
        EXPECT_EQ(winsharing::WrapInterface(netcon::IID_INetSharingManager,
                                            static_cast<::INetSharingManager*>(&manager_), &object),
                  S_OK);
        return static_cast<netcon::INetSharingManager*>(object);
    }

    fakes::Connection lan_;
    fakes::Connection wifi_;
    fakes::Configuration configuration_;
    fakes::Enumerator enumerator_;
    fakes::Collection collection_;
    fakes::Manager manager_;
    long liveBefore_ = 0;
};

TEST_F(ComWrappersTest, TheEnumerationPassesThroughToTheRealObjects) {
    netcon::INetSharingManager* manager = WrappedManager();
    ASSERT_NE(manager, nullptr);
    netcon::VARIANT_BOOL installed = 0;
    EXPECT_EQ(manager->get_SharingInstalled(&installed), S_OK);
    EXPECT_EQ(installed, VARIANT_TRUE);

    netcon::INetSharingEveryConnectionCollection* collection = nullptr;
    ASSERT_EQ(manager->get_EnumEveryConnection(&collection), S_OK);
    netcon::IUnknown* enumObject = nullptr;
    ASSERT_EQ(collection->get__NewEnum(&enumObject), S_OK);
    void* found = nullptr;
    // get__NewEnum yields only an IUnknown, so the typed enumerator has to be asked for. The query
    // adds a reference of its own, which is why enumObject and enumerator are both released at the
    // end.
    ASSERT_EQ(enumObject->QueryInterface(netcon::IID_IEnumNetSharingEveryConnection, &found), S_OK);
    auto* enumerator = static_cast<netcon::IEnumNetSharingEveryConnection*>(found);

    std::vector<std::wstring> names;
    netcon::VARIANT value;
    netcon::VariantInit(&value);
    // With two connections the fake answers S_OK twice, then S_FALSE with nothing fetched, which
    // ends the loop.
    while (enumerator->Next(1, &value, nullptr) == S_OK) {
        ASSERT_EQ(value.vt, netcon::VT_UNKNOWN);
        void* connectionObject = nullptr;
        ASSERT_EQ(value.punkVal->QueryInterface(netcon::IID_INetConnection, &connectionObject),
                  S_OK);
        auto* connection = static_cast<netcon::INetConnection*>(connectionObject);
        netcon::NETCON_PROPERTIES* properties = nullptr;
        ASSERT_EQ(connection->GetProperties(&properties), S_OK);
        // The text is copied into the vector while the connection is still held, so the later
        // comparison does not depend on the properties.
        names.emplace_back(reinterpret_cast<const wchar_t*>(properties->pszwName));
        EXPECT_EQ(properties->MediaType, netcon::NCM_LAN);
        EXPECT_EQ(properties->Status, netcon::NCS_CONNECTED);
        // The same fields that the fake connection sets in its constructor; a mix-up in the
        // conversion between the two GUID types would show here.
        EXPECT_EQ(properties->guidId, (qm::Guid{0xA1B2C3D4, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}));
        // Each pass holds two references, one from the query and one inside the value. Both have
        // to go before the next round, or TearDown finds a raised count.
        connection->Release();
        netcon::VariantClear(&value);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Ethernet", L"Wi-Fi"}));
    // The last VariantClear emptied the value, and the final call that fetched nothing must leave
    // it that way.
    EXPECT_EQ(value.vt, netcon::VT_EMPTY);

    EXPECT_EQ(enumerator->Reset(), S_OK);
    // The position stood at 2 after the loop, so 0 proves that Reset reached the fake.
    EXPECT_EQ(enumerator_.position, 0u);

    enumerator->Release();
    enumObject->Release();
    collection->Release();
    manager->Release();
}

TEST_F(ComWrappersTest, SeveralConnectionsAtOnceAndTheShortLastBatch) {
    netcon::INetSharingManager* manager = WrappedManager();
    netcon::INetSharingEveryConnectionCollection* collection = nullptr;
    ASSERT_EQ(manager->get_EnumEveryConnection(&collection), S_OK);
    netcon::IUnknown* enumObject = nullptr;
    ASSERT_EQ(collection->get__NewEnum(&enumObject), S_OK);
    void* found = nullptr;
    ASSERT_EQ(enumObject->QueryInterface(netcon::IID_IEnumNetSharingEveryConnection, &found), S_OK);
    auto* enumerator = static_cast<netcon::IEnumNetSharingEveryConnection*>(found);

    netcon::VARIANT values[3];
    // A start value that two connections cannot produce, so the check for 2 shows that the call
    // wrote the count.
    netcon::ULONG fetched = 99;
    // Three are asked for and two exist: the fake fills two, and since 2 is not 3 it answers
    // S_FALSE. A short batch is thus not an empty one, and only the elements below fetched may be
    // read.
    EXPECT_EQ(enumerator->Next(3, values, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(values[0].vt, netcon::VT_UNKNOWN);
    EXPECT_EQ(values[1].vt, netcon::VT_UNKNOWN);
    EXPECT_EQ(lan_.refs, 2u);  // one wrapper holds each connection
    netcon::VariantClear(&values[0]);
    netcon::VariantClear(&values[1]);

    enumerator->Release();
    enumObject->Release();
    collection->Release();
    manager->Release();
}

TEST_F(ComWrappersTest, SharingConfigurationCallsReachTheRealConnectionsConfiguration) {
    netcon::INetSharingManager* manager = WrappedManager();
    // WrapInterface takes over a reference here too, so the fixture's own has to be kept apart
    // from it.
    wifi_.AddRef();
    void* object = nullptr;
    ASSERT_EQ(winsharing::WrapInterface(netcon::IID_INetConnection,
                                        static_cast<::INetConnection*>(&wifi_), &object),
              S_OK);
    auto* connection = static_cast<netcon::INetConnection*>(object);

    netcon::INetSharingConfiguration* configuration = nullptr;
    ASSERT_EQ(manager->get_INetSharingConfigurationForINetConnection(connection, &configuration),
              S_OK);
    // The manager must receive the fake itself and not the wrapper around it, so the argument has
    // to be unwrapped on the way down.
    EXPECT_EQ(manager_.askedFor, static_cast<::INetConnection*>(&wifi_));

    // Starts as the opposite of the expected answer, so a call that wrote nothing would be
    // noticed. The type below starts as public for the same reason.
    netcon::VARIANT_BOOL enabled = VARIANT_TRUE;
    EXPECT_EQ(configuration->get_SharingEnabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE);
    EXPECT_EQ(configuration->EnableSharing(netcon::ICSSHARINGTYPE_PRIVATE), S_OK);
    EXPECT_EQ(configuration->get_SharingEnabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_TRUE);
    netcon::SHARINGCONNECTIONTYPE type = netcon::ICSSHARINGTYPE_PUBLIC;
    EXPECT_EQ(configuration->get_SharingConnectionType(&type), S_OK);
    EXPECT_EQ(type, netcon::ICSSHARINGTYPE_PRIVATE);
    EXPECT_EQ(configuration->DisableSharing(), S_OK);
    EXPECT_EQ(configuration->EnableSharing(netcon::ICSSHARINGTYPE_PUBLIC), S_OK);
    // From here the fake refuses to tell its type, and the error code has to come through the
    // wrapper unchanged.
    configuration_.typeResult = E_ACCESSDENIED;
    EXPECT_EQ(configuration->get_SharingConnectionType(&type), E_ACCESSDENIED);
    // The fake records only the calls that change sharing, so the reads in between leave no entry.
    EXPECT_EQ(configuration_.calls,
              (std::vector<std::wstring>{L"enable private", L"disable", L"enable public"}));

    configuration->Release();
    connection->Release();
    manager->Release();
}

// A connection object that the back end did not hand out.
class ForeignConnection final : public netcon::INetConnection {
public:
    // Refuses every interface, so there is no way to ask this object for a real one behind it.
    HRESULT QueryInterface(const qm::Guid&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the stack of the test, so the count is a constant and nothing is ever
    // deleted.
    netcon::ULONG AddRef() override { return 1; }
    netcon::ULONG Release() override { return 1; }
    HRESULT GetProperties(netcon::NETCON_PROPERTIES**) override { return E_NOTIMPL; }
};

TEST_F(ComWrappersTest, RefusesWhatItCannotWrap) {
    netcon::INetSharingManager* manager = WrappedManager();

    // An interface the seam does not know.
    void* object = reinterpret_cast<void*>(1);
    const qm::Guid other{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(manager->QueryInterface(other, &object), E_NOINTERFACE);
    // The pointer was set to a non-null value first, so this proves that the failing call cleared
    // it.
    EXPECT_EQ(object, nullptr);
    // One the real object does not have.
    object = reinterpret_cast<void*>(1);
    // This id is known to the seam, but the fake manager answers only for its own interface,
    // IUnknown and IDispatch.
    EXPECT_EQ(manager->QueryInterface(netcon::IID_INetConnection, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // A wrapper for an unknown interface releases what it was given.
    lan_.AddRef();
    // The count of lan_ is 2 at this point and the test does not lower it again. TearDown finds 1
    // only if the failing call gave the reference back.
    EXPECT_EQ(winsharing::WrapInterface(other, static_cast<::INetConnection*>(&lan_), &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    ForeignConnection foreign;
    netcon::INetSharingConfiguration* configuration = nullptr;
    EXPECT_EQ(manager->get_INetSharingConfigurationForINetConnection(&foreign, &configuration),
              E_INVALIDARG);
    EXPECT_EQ(configuration, nullptr);
    // Still null, so the foreign connection was turned away before the manager was called.
    EXPECT_EQ(manager_.askedFor, nullptr);

    // The same object asked for IUnknown comes back wrapped, and knows its real object.
    ASSERT_EQ(manager->QueryInterface(netcon::IID_IUnknown, &object), S_OK);
    auto* unknown = static_cast<netcon::IUnknown*>(object);
    EXPECT_EQ(winsharing::RealObject(unknown), static_cast<::IUnknown*>(&manager_));
    EXPECT_EQ(winsharing::RealObject(&foreign), nullptr);
    unknown->Release();
    manager->Release();
}

}  // namespace
