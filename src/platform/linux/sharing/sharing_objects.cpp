/*
 * Serves COM-style connection sharing objects in-process on top of a ConnectionSource, along with
 * the module loading and apartment calls their callers expect. A thread calls CoInitialize, gets
 * the manager from CoCreateInstance, goes through its collection and enumerator to connections,
 * and hands one of those back to the manager for its sharing configuration. The objects keep a
 * shared pointer to the source, plus a key where they stand for one connection, and ask the source
 * again on each query instead of caching answers. Object counts, apartment counts and the
 * per-thread last error are globals, while the module count belongs to SharingObjects under its
 * own lock.
 */
#include "platform/linux/sharing/sharing_objects.h"

#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "util/text.h"

namespace qm::lnx {
namespace {

using netcon::ULONG;

constexpr HRESULT kNotInitialized = QM_HR(0x800401F0);  // CO_E_NOTINITIALIZED
constexpr HRESULT kNoAggregation = QM_HR(0x80040110);   // CLASS_E_NOAGGREGATION

std::atomic<int> g_liveObjects{0};
// Written only on failure, so a successful call leaves the previous error standing. Being per
// thread, it needs no lock.
thread_local Win32Error t_lastError = 0;

std::mutex g_apartmentLock;
// Open CoInitialize calls per thread, guarded by g_apartmentLock. CoCreateInstance treats a thread
// without an entry as not initialized.
std::map<std::thread::id, int> g_apartments;

// Returns a terminated array the caller owns, to be released with delete[], or null when the
// allocation fails.
char16_t* CopyText(const std::string& utf8) {
    const std::u16string text = qm::Utf8ToUtf16(utf8);
    auto* copy = new (std::nothrow) char16_t[text.size() + 1];
    if (copy != nullptr) {
        // The extra unit carries the terminator: "eth0" is 4 units, so 5 are allocated and 10
        // bytes copied.
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    }
    return copy;
}

// Counterpart of GetProperties, and also its clean-up for a half-filled block: either name may be
// null, since delete[] ignores null. Callers outside get it as a function pointer from
// GetNcFreeNetconProperties.
void FreeProperties(netcon::NETCON_PROPERTIES* properties) {
    if (properties == nullptr) {
        return;
    }
    delete[] properties->pszwName;
    delete[] properties->pszwDeviceName;
    delete properties;
}

// Reference counting, QueryInterface for IUnknown and `Interface`, and the live-object count.
template <typename Interface, const qm::Guid& kIid>
class Object : public Interface {
public:
    Object() { g_liveObjects.fetch_add(1); }
    HRESULT QueryInterface(const qm::Guid& iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (iid == netcon::IID_IUnknown) {
            *object = static_cast<netcon::IUnknown*>(this);
        } else if (iid == kIid) {
            *object = static_cast<Interface*>(this);
        } else {
            return E_NOINTERFACE;
        }
        // The caller receives a reference of its own and has to Release it.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG Release() override {
        // The result is kept in a local because refs_ no longer exists once the object has deleted
        // itself. fetch_sub returns the old value, hence the minus one.
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    ~Object() override { g_liveObjects.fetch_sub(1); }

private:
    // Starts at 1: that reference belongs to whoever creates the object, so the factories below
    // hand out new objects without calling AddRef.
    std::atomic<ULONG> refs_{1};
};

using Source = std::shared_ptr<ConnectionSource>;

// Holds only the key, so properties are as current as the moment of asking, not as of the
// enumeration that produced the object.
class ConnectionObject final : public Object<netcon::INetConnection, netcon::IID_INetConnection> {
public:
    ConnectionObject(Source source, std::string key)
        : source_(std::move(source)), key_(std::move(key)) {}
    const std::string& Key() const { return key_; }

    HRESULT GetProperties(netcon::NETCON_PROPERTIES** properties) override {
        if (properties == nullptr) {
            return E_POINTER;
        }
        *properties = nullptr;
        ConnectionRecord record;
        if (const HRESULT hr = source_->Describe(key_, &record); FAILED(hr)) {
            return hr;
        }
        // Value-initialized, so both name pointers are null until they are set. The caller's
        // pointer also stays null until the block is complete.
        auto* block = new (std::nothrow) netcon::NETCON_PROPERTIES{};
        if (block == nullptr) {
            return E_OUTOFMEMORY;
        }
        block->guidId = record.guid;
        block->pszwName = CopyText(record.name);
        block->pszwDeviceName = CopyText(record.deviceName);
        block->Status = record.status;
        block->MediaType = record.mediaType;
        block->dwCharacter = record.characteristics;
        // Both copies are tested together after filling; if just one failed, FreeProperties still
        // releases the other.
        if (block->pszwName == nullptr || block->pszwDeviceName == nullptr) {
            FreeProperties(block);
            return E_OUTOFMEMORY;
        }
        *properties = block;
        return S_OK;
    }

private:
    Source source_;
    std::string key_;
};

// Sharing state and control for one connection. Roles are read from the source on each call, so
// changes made through another object show up here too.
class ConfigurationObject final
    : public Object<netcon::INetSharingConfiguration, netcon::IID_INetSharingConfiguration> {
public:
    ConfigurationObject(Source source, std::string key)
        : source_(std::move(source)), key_(std::move(key)) {}

    HRESULT get_SharingEnabled(netcon::VARIANT_BOOL* enabled) override {
        if (enabled == nullptr) {
            return E_POINTER;
        }
        ShareRole role = ShareRole::kNone;
        const HRESULT hr = source_->QueryRole(key_, &role);
        // On failure the caller's value is left untouched.
        if (SUCCEEDED(hr)) {
            *enabled = role != ShareRole::kNone ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return hr;
    }
    HRESULT get_SharingConnectionType(netcon::SHARINGCONNECTIONTYPE* type) override {
        if (type == nullptr) {
            return E_POINTER;
        }
        ShareRole role = ShareRole::kNone;
        const HRESULT hr = source_->QueryRole(key_, &role);
        if (FAILED(hr)) {
            return hr;
        }
        // Like the system's, an unshared connection reports the public type.
        *type = role == ShareRole::kPrivate ? netcon::ICSSHARINGTYPE_PRIVATE
                                            : netcon::ICSSHARINGTYPE_PUBLIC;
        return S_OK;
    }
    HRESULT DisableSharing() override { return source_->Disable(key_); }
    HRESULT EnableSharing(netcon::SHARINGCONNECTIONTYPE type) override {
        // Must come first: the choice below turns anything that is not public into private, so an
        // unknown type would otherwise share the connection privately.
        if (type != netcon::ICSSHARINGTYPE_PUBLIC && type != netcon::ICSSHARINGTYPE_PRIVATE) {
            return E_INVALIDARG;
        }
        return source_->Enable(
            key_, type == netcon::ICSSHARINGTYPE_PUBLIC ? ShareRole::kPublic : ShareRole::kPrivate);
    }

private:
    Source source_;
    std::string key_;
};

// Walks a list of keys taken at construction or at the last Reset. Connections that appear later
// are seen only after another Reset.
class EnumeratorObject final : public Object<netcon::IEnumNetSharingEveryConnection,
                                             netcon::IID_IEnumNetSharingEveryConnection> {
public:
    explicit EnumeratorObject(Source source) : source_(std::move(source)) { TakeSnapshot(); }

    HRESULT Next(ULONG count, netcon::VARIANT* values, ULONG* fetched) override {
        // The fetched count may be omitted only when asking for one item, since S_OK or S_FALSE
        // then already tells whether it was delivered.
        if (values == nullptr || (fetched == nullptr && count != 1)) {
            return E_POINTER;
        }
        ULONG got = 0;
        while (got < count && position_ < keys_.size()) {
            auto* connection = new (std::nothrow) ConnectionObject(source_, keys_[position_]);
            // Stops before position_ moves, so the next call tries the same key again and nothing
            // is skipped.
            if (connection == nullptr) {
                break;
            }
            ++position_;
            values[got].vt = netcon::VT_UNKNOWN;
            // The creation reference passes to the caller, who must release the value.
            values[got].punkVal = connection;
            ++got;
        }
        if (fetched != nullptr) {
            *fetched = got;
        }
        // With 3 keys left, a request for 5 fills 3 values, reports 3 and returns S_FALSE; a
        // request for 3 returns S_OK. Values beyond the reported count are not written.
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        TakeSnapshot();
        return S_OK;
    }

private:
    void TakeSnapshot() {
        // Cleared before asking the source, so a failed listing drops the old keys too.
        keys_.clear();
        position_ = 0;
        std::vector<ConnectionRecord> records;
        if (FAILED(source_->List(&records))) {
            return;  // an empty enumeration, as when there is nothing to share
        }
        for (ConnectionRecord& record : records) {
            keys_.push_back(std::move(record.key));
        }
    }

    Source source_;
    std::vector<std::string> keys_;
    std::size_t position_ = 0;
};

class CollectionObject final : public Object<netcon::INetSharingEveryConnectionCollection,
                                             netcon::IID_INetSharingEveryConnectionCollection> {
public:
    explicit CollectionObject(Source source) : source_(std::move(source)) {}

    HRESULT get__NewEnum(netcon::IUnknown** enumerator) override {
        if (enumerator == nullptr) {
            return E_POINTER;
        }
        // A new enumerator each time, so callers have independent positions and snapshots.
        auto* object = new (std::nothrow) EnumeratorObject(source_);
        *enumerator = object != nullptr ? static_cast<netcon::IUnknown*>(object) : nullptr;
        return object != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    Source source_;
};

class ManagerObject final
    : public Object<netcon::INetSharingManager, netcon::IID_INetSharingManager> {
public:
    explicit ManagerObject(Source source) : source_(std::move(source)) {}

    HRESULT get_SharingInstalled(netcon::VARIANT_BOOL* installed) override {
        if (installed == nullptr) {
            return E_POINTER;
        }
        *installed = source_->Installed() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_EnumEveryConnection(
        netcon::INetSharingEveryConnectionCollection** collection) override {
        if (collection == nullptr) {
            return E_POINTER;
        }
        *collection = new (std::nothrow) CollectionObject(source_);
        return *collection != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT get_INetSharingConfigurationForINetConnection(
        netcon::INetConnection* connection,
        netcon::INetSharingConfiguration** configuration) override {
        if (configuration == nullptr) {
            return E_POINTER;
        }
        *configuration = nullptr;
        // Only our own connection objects carry a key. A null pointer or another implementation of
        // the interface makes the cast yield null and is refused.
        auto* ours = dynamic_cast<ConnectionObject*>(connection);
        if (ours == nullptr) {
            return E_INVALIDARG;
        }
        // The record itself is not used; the call only makes sure the source can still describe
        // the connection before a configuration is made for it.
        ConnectionRecord record;
        if (const HRESULT hr = source_->Describe(ours->Key(), &record); FAILED(hr)) {
            return hr;
        }
        *configuration = new (std::nothrow) ConfigurationObject(source_, ours->Key());
        return *configuration != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    Source source_;
};

// Compares without regard to ASCII case by lowering `name` only, so `expected` must already be
// lower case.
bool SameFileName(const char16_t* name, std::u16string_view expected) {
    std::size_t i = 0;
    for (; name[i] != u'\0' && i < expected.size(); ++i) {
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != expected[i]) {
            return false;
        }
    }
    // Both must end together. Against "netshell.dll" (12 units), "NetShell.DLL" matches,
    // "netshell" stops at 8, and "netshell.dll.bak" still has a dot at index 12.
    return i == expected.size() && name[i] == u'\0';
}

}  // namespace

SharingObjects::SharingObjects(std::shared_ptr<ConnectionSource> source)
    : source_(std::move(source)) {}

SharingObjects::~SharingObjects() = default;

int SharingObjects::LiveObjects() {
    return g_liveObjects.load();
}

netcon::HMODULE SharingObjects::LoadLibraryW(const char16_t* fileName) {
    // There is no such library here; the binding only keeps its count, as a real one would.
    if (fileName == nullptr || !SameFileName(fileName, u"netshell.dll")) {
        t_lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Each successful load needs its own FreeLibrary; the handle is the same every time and is
    // accepted while the count is above zero.
    ++loadedModules_;
    return &moduleToken_;
}

netcon::PFN_NcFreeNetconProperties SharingObjects::GetNcFreeNetconProperties(
    netcon::HMODULE module) {
    std::lock_guard<std::mutex> guard(lock_);
    if (module != &moduleToken_ || loadedModules_ == 0) {
        t_lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return &FreeProperties;
}

bool SharingObjects::FreeLibrary(netcon::HMODULE module) {
    std::lock_guard<std::mutex> guard(lock_);
    if (module != &moduleToken_ || loadedModules_ == 0) {
        t_lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    --loadedModules_;
    return true;
}

Win32Error SharingObjects::LastError() {
    return t_lastError;
}

HRESULT SharingObjects::CoInitialize() {
    std::lock_guard<std::mutex> guard(g_apartmentLock);
    // The first call on a thread finds 0 and returns S_OK; a second finds 1 and returns S_FALSE,
    // yet still counts and needs its own CoUninitialize.
    return g_apartments[std::this_thread::get_id()]++ == 0 ? S_OK : S_FALSE;
}

void SharingObjects::CoUninitialize() {
    std::lock_guard<std::mutex> guard(g_apartmentLock);
    auto it = g_apartments.find(std::this_thread::get_id());
    // The entry goes with the last matching call, so finished threads leave nothing behind. A call
    // without an entry is ignored.
    if (it != g_apartments.end() && --it->second <= 0) {
        g_apartments.erase(it);
    }
}

HRESULT SharingObjects::CoCreateInstance(const qm::Guid& clsid, netcon::IUnknown* outer,
                                         std::uint32_t clsContext, const qm::Guid& iid,
                                         void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    {
        // Held just for this lookup, so the manager is created outside the lock.
        std::lock_guard<std::mutex> guard(g_apartmentLock);
        auto it = g_apartments.find(std::this_thread::get_id());
        if (it == g_apartments.end() || it->second == 0) {
            return kNotInitialized;
        }
    }
    if (outer != nullptr) {
        return kNoAggregation;
    }
    if (!(clsid == netcon::CLSID_NetSharingManager)) {
        return REGDB_E_CLASSNOTREG;
    }
    if ((clsContext & CLSCTX_ALL) == 0) {
        return E_INVALIDARG;
    }
    if (!(iid == netcon::IID_INetSharingManager) && !(iid == netcon::IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    // Its initial reference becomes the caller's. The pointer is cast to the requested interface
    // before becoming void*, because the caller will read it back as exactly that type.
    auto* manager = new (std::nothrow) ManagerObject(source_);
    if (manager == nullptr) {
        return E_OUTOFMEMORY;
    }
    *object = iid == netcon::IID_IUnknown
                  ? static_cast<void*>(static_cast<netcon::IUnknown*>(manager))
                  : static_cast<void*>(static_cast<netcon::INetSharingManager*>(manager));
    return S_OK;
}

}  // namespace qm::lnx
