/*
 * Plays the part of the Windows Runtime classes for network profiles and mobile hotspots, driven
 * by the settings in g_world. FakeFunctions puts four fakes into a copy of the function table;
 * activation through them leads to the statics, and from there to profiles, the tethering manager,
 * its asynchronous operations and its clients. Results are taken from g_world when they are asked
 * for, and calls leave counters and the last configuration there. The objects live on the heap,
 * start with one reference that belongs to the receiver, and delete themselves when it is gone.
 * g_world has to be set before the first call and stay valid until the last object is released,
 * since the destructors count down in it.
 */
#include "fake_winrt_tethering.h"

#include <cstring>

// The fakes are deleted through their own virtual destructors.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace fakewinrt {

// Nothing in this code assigns it or tests it for null; whoever uses the fakes points it at a
// World first.
World* g_world = nullptr;

namespace {

// Marks a fake whose interface has no id to be asked for. Vector, Action and Operation use it.
constexpr GUID kNoIid{};
constexpr GUID kIUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Creates the string through the function table in g_world. The caller owns the result and has to
// delete it. The cast relies on wchar_t having 16 bits, as it does on Windows.
HSTRING MakeString(const std::u16string& text) {
    HSTRING out = nullptr;
    g_world->strings->windowsCreateString(reinterpret_cast<const wchar_t*>(text.c_str()),
                                          static_cast<UINT32>(text.size()), &out);
    return out;
}

// Copies the text by its stored length, so the caller keeps ownership of the handle and may delete
// it right after.
std::u16string ReadString(HSTRING string) {
    UINT32 length = 0;
    const PCWSTR raw = g_world->strings->windowsGetStringRawBuffer(string, &length);
    return raw != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(raw), length)
                          : std::u16string();
}

// IUnknown and IInspectable for one interface `I` with id `iid`; Extra answers other ids.
template <typename I, const GUID& iid>
class Fake : public I {
public:
    // Together with the destructor this keeps a count of living fakes, so a reference that was not
    // given back shows as a number above the start.
    Fake() { ++g_world->liveObjects; }
    virtual ~Fake() { --g_world->liveObjects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        // With kNoIid the last test is switched off, and the object answers to IUnknown and
        // IInspectable alone. Other ids go on to Extra.
        if (IsEqualGUID(id, kIUnknown) || IsEqualGUID(id, IID_IInspectable_) ||
            (!IsEqualGUID(iid, kNoIid) && IsEqualGUID(id, iid))) {
            AddRef();
            *out = static_cast<I*>(this);
            return S_OK;
        }
        *out = nullptr;
        // The output is already null here, so an override of Extra has to write it only on
        // success. It must supply the reference itself, as none is added on this path.
        return Extra(id, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result is kept in a local because the object may be gone by the return. The
        // decrement is atomic, so just one caller can see 0 and delete.
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

protected:
    // Lets a derived fake hand out a further interface that is implemented by a separate object.
    virtual HRESULT Extra(REFIID, void**) { return E_NOINTERFACE; }

private:
    // Begins at 1, which is why a newly created object can be handed out without an AddRef.
    std::atomic<ULONG> refs_{1};
};

// A read-only list that owns one reference to each item and gives it back in its destructor.
// Callers have to walk it with get_Size and GetAt, since GetMany and IndexOf are not implemented.
template <typename T>
class Vector final : public Fake<IVectorViewOf<T>, kNoIid> {
public:
    ~Vector() override {
        for (T* item : items_) {
            item->Release();
        }
    }
    void Add(T* item) { items_.push_back(item); }  // takes the reference
    HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, T** item) override {
        // With two items, 0 and 1 are valid and 2 is refused. The output is not written in that
        // case.
        if (index >= items_.size()) {
            return static_cast<HRESULT>(0x8000000B);  // E_BOUNDS
        }
        // The caller gets its own reference, so an item may outlive the list it came from.
        items_[index]->AddRef();
        *item = items_[index];
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) override {
        *size = static_cast<UINT32>(items_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IndexOf(T*, UINT32*, boolean_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMany(UINT32, UINT32, T**, UINT32*) override { return E_NOTIMPL; }

private:
    std::vector<T*> items_;
};

class Adapter final : public Fake<INetworkAdapter, IID_INetworkAdapter> {
public:
    explicit Adapter(const GUID& id) : id_(id) {}
    HRESULT STDMETHODCALLTYPE get_OutboundMaxBitsPerSecond(UINT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_InboundMaxBitsPerSecond(UINT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IanaInterfaceType(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NetworkItem(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NetworkAdapterId(GUID* value) override {
        *value = id_;
        return S_OK;
    }

private:
    GUID id_;
};

class Profile final : public Fake<IConnectionProfile, IID_IConnectionProfile> {
public:
    // Works on a copy of the spec, so a profile already handed out does not change when the test
    // edits g_world->profiles.
    explicit Profile(const ProfileSpec& spec) : spec_(spec) {}
    // Gives ManagerStatics direct access to the settings after it has cast the interface pointer
    // back to Profile.
    const ProfileSpec& Spec() const { return spec_; }
    HRESULT STDMETHODCALLTYPE get_ProfileName(HSTRING* value) override {
        *value = MakeString(spec_.name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNetworkConnectivityLevel(INT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNetworkNames(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionCost(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDataPlanStatus(IInspectable**) override { return E_NOTIMPL; }
    // Each call makes a new adapter, so two adapters of one profile are to be compared by id and
    // not by pointer.
    HRESULT STDMETHODCALLTYPE get_NetworkAdapter(INetworkAdapter** value) override {
        *value = new Adapter(spec_.adapterId);
        return S_OK;
    }

private:
    ProfileSpec spec_;
};

class NetworkInformation final
    : public Fake<INetworkInformationStatics, IID_INetworkInformationStatics> {
public:
    HRESULT STDMETHODCALLTYPE
    GetConnectionProfiles(IVectorViewOf<IConnectionProfile>** value) override {
        // A snapshot of the profiles in their order in g_world. The reference each new Profile
        // starts with passes to the list, and the list itself passes to the caller.
        auto* list = new Vector<IConnectionProfile>();
        for (const ProfileSpec& spec : g_world->profiles) {
            list->Add(new Profile(spec));
        }
        *value = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInternetConnectionProfile(IConnectionProfile** value) override {
        // A negative index stands for a machine without an internet connection: the call still
        // returns S_OK, but with a null profile, so callers have to check both. An index past the
        // last profile makes at() throw.
        const int index = g_world->internet;
        *value = index >= 0 ? new Profile(g_world->profiles.at(static_cast<std::size_t>(index)))
                            : nullptr;
        return S_OK;
    }
};

class Configuration final : public Fake<INetworkOperatorTetheringAccessPointConfiguration,
                                        IID_INetworkOperatorTetheringAccessPointConfiguration> {
public:
    Configuration(std::u16string ssid, std::u16string passphrase)
        : ssid_(std::move(ssid)), passphrase_(std::move(passphrase)) {}
    HRESULT STDMETHODCALLTYPE get_Ssid(HSTRING* value) override {
        *value = MakeString(ssid_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Ssid(HSTRING value) override {
        // Takes a copy, so the setter does not depend on how long the caller keeps the string. The
        // passphrase is handled the same way.
        ssid_ = ReadString(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Passphrase(HSTRING* value) override {
        *value = MakeString(passphrase_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Passphrase(HSTRING value) override {
        passphrase_ = ReadString(value);
        return S_OK;
    }
    // Public because Manager reads both fields directly when a configuration is applied.
    std::u16string ssid_;
    std::u16string passphrase_;
};

// The state an operation and its IAsyncInfo share.
struct Progress {
    // The status reported once no polls are left.
    AsyncStatus finalStatus = Completed;
    HRESULT error = S_OK;
    // Above zero, the number of status queries still answered with Started; zero means finished;
    // below zero, the operation never finishes, which serves for testing timeouts.
    int pollsLeft = 0;
};

class AsyncInfo final : public Fake<IAsyncInfo, IID_IAsyncInfo_> {
public:
    // progress points into the owner, so the reference taken here keeps that memory valid even
    // when the caller has already released the operation itself.
    explicit AsyncInfo(Progress* progress, IUnknown* owner) : progress_(progress), owner_(owner) {
        owner_->AddRef();
    }
    ~AsyncInfo() override { owner_->Release(); }
    HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
        *id = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) override {
        // A value of 2 gives Started, Started and then the final status. A negative value is not
        // counted down and so stays Started for good. Time plays no part, only the number of
        // queries.
        if (progress_->pollsLeft != 0) {
            if (progress_->pollsLeft > 0) {
                --progress_->pollsLeft;
            }
            *status = Started;
        } else {
            *status = progress_->finalStatus;
        }
        return S_OK;
    }
    // Reports the prepared code at any time, whether or not polls are left.
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override {
        *code = progress_->error;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Cancel() override {
        // Only counted. The status goes on as before, so a caller that cancels and keeps polling
        // sees no Canceled from this call.
        ++g_world->cancels;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

private:
    Progress* progress_;
    IUnknown* owner_;
};

class Action final : public Fake<IAsyncAction, kNoIid> {
public:
    // Read once at creation; a later change of pollsBeforeDone affects only operations started
    // after it.
    Action() { progress_.pollsLeft = g_world->pollsBeforeDone; }
    HRESULT STDMETHODCALLTYPE put_Completed(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Completed(IUnknown**) override { return E_NOTIMPL; }
    // Has nothing to deliver. The final status of an action stays at its default, Completed.
    HRESULT STDMETHODCALLTYPE GetResults() override { return S_OK; }

protected:
    HRESULT Extra(REFIID id, void** out) override {
        // IAsyncInfo lives in a separate object, made anew for each query. All of them share
        // progress_, so polls made through different ones use up the same count. The reference the
        // new object starts with is the one the caller receives.
        if (!IsEqualGUID(id, IID_IAsyncInfo_)) {
            return E_NOINTERFACE;
        }
        *out = static_cast<IAsyncInfo*>(new AsyncInfo(&progress_, this));
        return S_OK;
    }

private:
    Progress progress_;
};

class OperationResult final : public Fake<INetworkOperatorTetheringOperationResult,
                                          IID_INetworkOperatorTetheringOperationResult> {
public:
    // The outcome as the tethering service would state it, separate from the status of the
    // asynchronous call that delivered it.
    OperationResult(INT32 status, std::u16string message)
        : status_(status), message_(std::move(message)) {}
    HRESULT STDMETHODCALLTYPE get_Status(INT32* value) override {
        *value = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AdditionalErrorMessage(HSTRING* value) override {
        *value = MakeString(message_);
        return S_OK;
    }

private:
    INT32 status_;
    std::u16string message_;
};

class Operation final : public Fake<ITetheringOperation, kNoIid> {
public:
    // Carries two layers of outcome: status and error say how the asynchronous call ends,
    // resultStatus and message what tethering made of the request. A call can end as Completed and
    // still report a failed start.
    Operation(AsyncStatus status, HRESULT error, INT32 resultStatus, std::u16string message)
        : resultStatus_(resultStatus), message_(std::move(message)) {
        // Filled in the order of the fields: final status, error code, polls left.
        progress_ = {status, error, g_world->pollsBeforeDone};
    }
    HRESULT STDMETHODCALLTYPE put_Completed(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Completed(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    GetResults(INetworkOperatorTetheringOperationResult** results) override {
        // Goes by how the operation is set to end, not by the polls that are left. One that ends
        // in an error has no result to give, and the output is not written.
        if (progress_.finalStatus != Completed) {
            return static_cast<HRESULT>(0x8000000E);  // E_ILLEGAL_METHOD_CALL
        }
        *results = new OperationResult(resultStatus_, message_);
        return S_OK;
    }

protected:
    // Works as in Action: the separate object reads the progress_ of this operation and keeps the
    // operation alive.
    HRESULT Extra(REFIID id, void** out) override {
        if (!IsEqualGUID(id, IID_IAsyncInfo_)) {
            return E_NOINTERFACE;
        }
        *out = static_cast<IAsyncInfo*>(new AsyncInfo(&progress_, this));
        return S_OK;
    }

private:
    Progress progress_;
    INT32 resultStatus_;
    std::u16string message_;
};

class HostName final : public Fake<IHostName, IID_IHostName> {
public:
    explicit HostName(std::u16string text) : text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_IPInformation(IInspectable**) override { return E_NOTIMPL; }
    // All three name getters return the same text, so a test need not care which one the caller
    // picks.
    HRESULT STDMETHODCALLTYPE get_RawName(HSTRING* value) override {
        return get_DisplayName(value);
    }
    HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) override {
        *value = MakeString(text_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CanonicalName(HSTRING* value) override {
        return get_DisplayName(value);
    }
    // Fixed, whatever the text looks like.
    HRESULT STDMETHODCALLTYPE get_Type(INT32* value) override {
        *value = HostNameType_DomainName;
        return S_OK;
    }

private:
    std::u16string text_;
};

class TetheringClient final
    : public Fake<INetworkOperatorTetheringClient, IID_INetworkOperatorTetheringClient> {
public:
    explicit TetheringClient(ClientSpec spec) : spec_(std::move(spec)) {}
    HRESULT STDMETHODCALLTYPE get_MacAddress(HSTRING* value) override {
        *value = MakeString(spec_.mac);
        return S_OK;
    }
    // Builds a new list on each call, with the names in the order of the spec. A client without
    // names yields an empty list, not null.
    HRESULT STDMETHODCALLTYPE get_HostNames(IVectorViewOf<IHostName>** value) override {
        auto* list = new Vector<IHostName>();
        for (const std::u16string& name : spec_.names) {
            list->Add(new HostName(name));
        }
        *value = list;
        return S_OK;
    }

private:
    ClientSpec spec_;
};

class ClientManager final : public Fake<INetworkOperatorTetheringClientManager,
                                        IID_INetworkOperatorTetheringClientManager> {
public:
    HRESULT STDMETHODCALLTYPE
    GetTetheringClients(IVectorViewOf<INetworkOperatorTetheringClient>** value) override {
        // A snapshot again: clients added to g_world later appear only in the next list.
        auto* list = new Vector<INetworkOperatorTetheringClient>();
        for (const ClientSpec& spec : g_world->clients) {
            list->Add(new TetheringClient(spec));
        }
        *value = list;
        return S_OK;
    }
};

// Holds no state of its own. Everything is in g_world, so two managers made from different
// profiles show the same hotspot and see each other's changes at once.
class Manager final
    : public Fake<INetworkOperatorTetheringManager, IID_INetworkOperatorTetheringManager> {
public:
    HRESULT STDMETHODCALLTYPE get_MaxClientCount(UINT32* value) override {
        *value = g_world->maxClients;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ClientCount(UINT32* value) override {
        *value = static_cast<UINT32>(g_world->clients.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TetheringOperationalState(INT32* value) override {
        *value = g_world->state;
        return S_OK;
    }
    // Returns a fresh object filled with the stored values. Editing it changes nothing until it is
    // passed to ConfigureAccessPointAsync.
    HRESULT STDMETHODCALLTYPE GetCurrentAccessPointConfiguration(
        INetworkOperatorTetheringAccessPointConfiguration** value) override {
        *value = new Configuration(g_world->storedSsid, g_world->storedPassphrase);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    ConfigureAccessPointAsync(INetworkOperatorTetheringAccessPointConfiguration* configuration,
                              IAsyncAction** operation) override {
        // The cast holds only for a configuration made by these fakes, from the getter above or
        // from FakeActivateInstance.
        auto* given = static_cast<Configuration*>(configuration);
        // Recorded at the time of the call, before any poll. The values go to the configured
        // fields and not to the stored ones, so reading the current configuration afterwards still
        // gives the old name.
        g_world->configuredSsid = given->ssid_;
        g_world->configuredPassphrase = given->passphrase_;
        *operation = new Action();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StartTetheringAsync(ITetheringOperation** operation) override {
        // Attempts are counted, failed ones included.
        ++g_world->starts;
        World& w = *g_world;
        // Both layers have to succeed before the hotspot counts as on: Completed with any other
        // tethering status leaves the state alone. The change comes at once, even while the
        // operation still answers Started.
        if (w.startAsync == Completed && w.startStatus == TetheringOperationStatus_Success) {
            w.state = 1;  // On
        }
        *operation = new Operation(w.startAsync, w.startError, w.startStatus, w.startMessage);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StopTetheringAsync(ITetheringOperation** operation) override {
        ++g_world->stops;
        // Stopping has no failure setting. The state changes right away, although the operation
        // still goes through its polls.
        g_world->state = 2;  // Off
        *operation = new Operation(Completed, S_OK, TetheringOperationStatus_Success, u"");
        return S_OK;
    }

protected:
    HRESULT Extra(REFIID id, void** out) override {
        // The client list is reached by querying the manager for this id. The answer is a separate
        // object with its own count, so releasing it does not touch the manager.
        if (!IsEqualGUID(id, IID_INetworkOperatorTetheringClientManager)) {
            return E_NOINTERFACE;
        }
        *out = static_cast<INetworkOperatorTetheringClientManager*>(new ClientManager());
        return S_OK;
    }
};

class ManagerStatics final : public Fake<INetworkOperatorTetheringManagerStatics2,
                                         IID_INetworkOperatorTetheringManagerStatics2> {
public:
    // Answers from the spec of the profile. The cast requires a profile that these fakes handed
    // out.
    HRESULT STDMETHODCALLTYPE GetTetheringCapabilityFromConnectionProfile(
        IConnectionProfile* profile, INT32* capability) override {
        *capability = static_cast<Profile*>(profile)->Spec().capability;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateFromConnectionProfile(
        IConnectionProfile* profile, INetworkOperatorTetheringManager** manager) override {
        // Fails before anything is recorded, so createdFor names just the profiles for which a
        // manager was really made, in order.
        if (FAILED(g_world->createResult)) {
            *manager = nullptr;
            return g_world->createResult;
        }
        g_world->createdFor.push_back(static_cast<Profile*>(profile)->Spec().name);
        *manager = new Manager();
        return S_OK;
    }
};

HRESULT WINAPI FakeRoInitialize(RoInitType type) {
    if (type != kRoMultiThreaded) {
        return E_INVALIDARG;  // the binding's thread must be in the multithreaded apartment
    }
    // Counts successful calls only, so a refused one must not be paired with FakeRoUninitialize.
    // Balanced use brings the number back to where it began.
    ++g_world->apartments;
    return S_OK;
}

void WINAPI FakeRoUninitialize() {
    --g_world->apartments;
}

HRESULT WINAPI FakeGetActivationFactory(HSTRING classId, REFIID iid, void** factory) {
    *factory = nullptr;
    // A prepared failure applies to every class, before the name is even read, as if the runtime
    // offered none of them.
    if (FAILED(g_world->factoryResult)) {
        return g_world->factoryResult;
    }
    const std::u16string name = ReadString(classId);
    IInspectable* made = nullptr;
    // Compares the characters, not the pointers, since the left side is a std::u16string.
    if (name == reinterpret_cast<const char16_t*>(kNetworkInformation)) {
        made = new NetworkInformation();
    } else if (name == reinterpret_cast<const char16_t*>(kTetheringManager)) {
        made = new ManagerStatics();
    } else {
        return REGDB_E_CLASSNOTREG;
    }
    // The new object starts at 1 and a successful query raises it to 2, so the Release below
    // leaves the one reference that the caller owns. If the id is refused, factory stays null and
    // the same Release deletes the object.
    const HRESULT hr = made->QueryInterface(iid, factory);
    made->Release();
    return hr;
}

HRESULT WINAPI FakeActivateInstance(HSTRING classId, IInspectable** instance) {
    // The access point configuration is the one class that can be created directly; the others are
    // reached through their factories. The caller receives an IInspectable with one reference and
    // has to query it for the interface it needs.
    if (ReadString(classId) != reinterpret_cast<const char16_t*>(kAccessPointConfiguration)) {
        *instance = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    *instance = new Configuration(u"", u"");
    return S_OK;
}

}  // namespace

// Starts from a full copy, so whatever is not replaced below, the string functions among them,
// still comes from the table passed in. real itself is not changed.
CombaseFunctions FakeFunctions(const CombaseFunctions& real) {
    CombaseFunctions f = real;
    f.roInitialize = &FakeRoInitialize;
    f.roUninitialize = &FakeRoUninitialize;
    f.roGetActivationFactory = &FakeGetActivationFactory;
    f.roActivateInstance = &FakeActivateInstance;
    return f;
}

}  // namespace fakewinrt
