/*
 * Puts real COM sharing objects behind the seam's interfaces. WrapInterface picks the wrapper
 * class from the iid and hands it the one reference it was given; the wrapper gives that reference
 * back when its own count reaches zero. A walk goes from Manager to Collection, to an IUnknown
 * wrapper that is queried for the Enumerator, to items that are queried for Connection, and back
 * to Manager for a connection's Configuration. Every interface pointer that a call or query hands
 * out goes through WrapInterface again. The only shared state is the count of live wrappers.
 */
#include "platform/win/sharing/com_wrappers.h"

#include <netcon.h>
#include <oleauto.h>

#include <atomic>
#include <new>
#include <vector>

#include "platform/win/common/guid_conversion.h"

namespace winsharing {
namespace {

// Connection::GetProperties hands the real block to the seam by a cast, so the two structures must
// agree in size and in the places of these fields. A mismatch stops the build here instead of
// giving wrong fields at run time.
static_assert(sizeof(::NETCON_PROPERTIES) == sizeof(netcon::NETCON_PROPERTIES));
static_assert(offsetof(::NETCON_PROPERTIES, pszwName) ==
              offsetof(netcon::NETCON_PROPERTIES, pszwName));
static_assert(offsetof(::NETCON_PROPERTIES, Status) == offsetof(netcon::NETCON_PROPERTIES, Status));
static_assert(offsetof(::NETCON_PROPERTIES, dwCharacter) ==
              offsetof(netcon::NETCON_PROPERTIES, dwCharacter));
static_assert(offsetof(::NETCON_PROPERTIES, clsidUiObject) ==
              offsetof(netcon::NETCON_PROPERTIES, clsidUiObject));
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// Raised by the Wrapper constructor and lowered by its destructor, so it is back at zero when the
// last wrapper is gone.
std::atomic<long> g_liveWrappers{0};

// What every wrapper can tell about itself.
class RealHolder {
public:
    virtual ::IUnknown* Real() const = 0;

protected:
    virtual ~RealHolder() = default;
};

// Seam is the interface the core calls, RealInterface the Windows one the calls go to. RealHolder
// is a second base class, so a wrapper's address as Seam and as RealHolder may differ.
template <typename Seam, typename RealInterface>
class Wrapper : public Seam, public RealHolder {
public:
    // Takes over the caller's reference without an AddRef; the destructor gives it back.
    explicit Wrapper(RealInterface* real) : real_(real) { ++g_liveWrappers; }

    HRESULT QueryInterface(const qm::Guid& iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        void* found = nullptr;
        const GUID realIid = ToGuid(iid);
        // Success leaves one reference in found, which WrapInterface takes over or releases. The
        // caller gets a new wrapper with a count of its own, even when it asks for the interface
        // this wrapper already has.
        const HRESULT hr = real_->QueryInterface(realIid, &found);
        if (FAILED(hr)) {
            return hr;
        }
        return WrapInterface(iid, found, object);
    }
    netcon::ULONG AddRef() override { return ++refs_; }
    netcon::ULONG Release() override {
        // The new count is kept in a local because refs_ is gone after delete this.
        const netcon::ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    ::IUnknown* Real() const override { return real_; }

protected:
    ~Wrapper() override {
        real_->Release();
        --g_liveWrappers;
    }
    RealInterface* real() const { return real_; }

private:
    std::atomic<netcon::ULONG> refs_{1};
    RealInterface* const real_;
};

// Consumes real in both outcomes: the wrapper owns it, or it is released when there is no memory.
// The result is converted to SeamType before it becomes void*, since callers cast the void*
// straight back to that interface and a pointer to another base would be misread.
template <typename Object, typename RealInterface>
HRESULT MakeWrapper(RealInterface* real, void** object) {
    auto* made = new (std::nothrow) Object(real);
    if (made == nullptr) {
        real->Release();
        return E_OUTOFMEMORY;
    }
    *object = static_cast<typename Object::SeamType*>(made);
    return S_OK;
}

// The seam interface of a wrapped real interface pointer that came out of a call, or a failure.
template <typename SeamInterface>
HRESULT WrapOut(const qm::Guid& iid, void* real, SeamInterface** out) {
    void* object = nullptr;
    // SeamInterface must match iid, because the cast below cannot check it. On failure object is
    // still null, so *out becomes null too.
    const HRESULT hr = WrapInterface(iid, real, &object);
    *out = static_cast<SeamInterface*>(object);
    return hr;
}

class Unknown final : public Wrapper<netcon::IUnknown, ::IUnknown> {
public:
    using SeamType = netcon::IUnknown;
    using Wrapper::Wrapper;
};

class Connection final : public Wrapper<netcon::INetConnection, ::INetConnection> {
public:
    using SeamType = netcon::INetConnection;
    using Wrapper::Wrapper;

    HRESULT GetProperties(netcon::NETCON_PROPERTIES** properties) override {
        if (properties == nullptr) {
            return E_POINTER;
        }
        ::NETCON_PROPERTIES* block = nullptr;
        const HRESULT hr = real()->GetProperties(&block);
        // The same layout (checked above): the block goes on as it is, to be freed with the
        // library's NcFreeNetconProperties.
        *properties = reinterpret_cast<netcon::NETCON_PROPERTIES*>(block);
        return hr;
    }
};

class Configuration final
    : public Wrapper<netcon::INetSharingConfiguration, ::INetSharingConfiguration> {
public:
    using SeamType = netcon::INetSharingConfiguration;
    using Wrapper::Wrapper;

    HRESULT get_SharingEnabled(netcon::VARIANT_BOOL* enabled) override {
        return real()->get_SharingEnabled(enabled);
    }
    HRESULT get_SharingConnectionType(netcon::SHARINGCONNECTIONTYPE* type) override {
        if (type == nullptr) {
            return E_POINTER;
        }
        ::SHARINGCONNECTIONTYPE value = ::ICSSHARINGTYPE_PUBLIC;
        // *type is written even when the call fails; it then holds the preset public type unless
        // the call changed it.
        const HRESULT hr = real()->get_SharingConnectionType(&value);
        *type = static_cast<netcon::SHARINGCONNECTIONTYPE>(value);
        return hr;
    }
    HRESULT DisableSharing() override { return real()->DisableSharing(); }
    HRESULT EnableSharing(netcon::SHARINGCONNECTIONTYPE type) override {
        return real()->EnableSharing(static_cast<::SHARINGCONNECTIONTYPE>(type));
    }
};

class Enumerator final
    : public Wrapper<netcon::IEnumNetSharingEveryConnection, ::IEnumNetSharingEveryConnection> {
public:
    using SeamType = netcon::IEnumNetSharingEveryConnection;
    using Wrapper::Wrapper;

    HRESULT Next(netcon::ULONG count, netcon::VARIANT* values, netcon::ULONG* fetched) override {
        if (values == nullptr) {
            return E_POINTER;
        }
        // The real enumerator fills Windows VARIANTs, so the items land in a buffer of their own
        // and are wrapped one by one into the caller's array.
        std::vector<::VARIANT> items;
        try {
            items.resize(count);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        for (::VARIANT& item : items) {
            ::VariantInit(&item);
        }
        ULONG got = 0;
        HRESULT hr = real()->Next(count, items.data(), &got);
        if (FAILED(hr)) {
            got = 0;
        }
        if (got > count) {
            got = count;
        }
        ULONG made = 0;
        for (; made < got; ++made) {
            netcon::VariantInit(&values[made]);
            const HRESULT wrapped = TakeItem(&items[made], &values[made]);
            if (FAILED(wrapped)) {
                hr = wrapped;
                break;
            }
        }
        // Drops the references the real enumerator put in the items; the wrappers keep the ones
        // TakeItem added.
        for (::VARIANT& item : items) {
            ::VariantClear(&item);
        }
        // Say two items were fetched and the second fails to wrap: made is 1, so values[0] is
        // cleared, *fetched becomes 0 and the wrapping error is returned. A success code such as
        // S_FALSE for a short batch goes through unchanged.
        if (FAILED(hr)) {
            // Nothing half-handed out: what was wrapped already goes back.
            for (ULONG i = 0; i < made; ++i) {
                netcon::VariantClear(&values[i]);
            }
            got = 0;
        }
        if (fetched != nullptr) {
            *fetched = got;
        }
        return hr;
    }
    HRESULT Reset() override { return real()->Reset(); }

private:
    // One fetched connection as VT_UNKNOWN (the real one holds an IDispatch or IUnknown).
    static HRESULT TakeItem(::VARIANT* item, netcon::VARIANT* value) {
        ::IUnknown* unknown = nullptr;
        if (V_VT(item) == VT_UNKNOWN) {
            unknown = V_UNKNOWN(item);
        } else if (V_VT(item) == VT_DISPATCH) {
            unknown = V_DISPATCH(item);
        }
        if (unknown == nullptr) {
            return S_OK;  // an empty value stays empty
        }
        // WrapOut consumes one reference and the VARIANT keeps its own for VariantClear, so one
        // more is needed.
        unknown->AddRef();
        netcon::IUnknown* wrapped = nullptr;
        const HRESULT hr = WrapOut(netcon::IID_IUnknown, unknown, &wrapped);
        if (SUCCEEDED(hr)) {
            value->vt = netcon::VT_UNKNOWN;
            value->punkVal = wrapped;
        }
        return hr;
    }
};

class Collection final : public Wrapper<netcon::INetSharingEveryConnectionCollection,
                                        ::INetSharingEveryConnectionCollection> {
public:
    using SeamType = netcon::INetSharingEveryConnectionCollection;
    using Wrapper::Wrapper;

    HRESULT get__NewEnum(netcon::IUnknown** enumerator) override {
        if (enumerator == nullptr) {
            return E_POINTER;
        }
        *enumerator = nullptr;
        ::IUnknown* real = nullptr;
        const HRESULT hr = this->real()->get__NewEnum(&real);
        // Success without an object is turned into E_POINTER, so S_OK from here means a usable
        // enumerator.
        if (FAILED(hr) || real == nullptr) {
            return FAILED(hr) ? hr : E_POINTER;
        }
        return WrapOut(netcon::IID_IUnknown, real, enumerator);
    }
};

class Manager final : public Wrapper<netcon::INetSharingManager, ::INetSharingManager> {
public:
    using SeamType = netcon::INetSharingManager;
    using Wrapper::Wrapper;

    HRESULT get_SharingInstalled(netcon::VARIANT_BOOL* installed) override {
        return real()->get_SharingInstalled(installed);
    }
    HRESULT get_EnumEveryConnection(
        netcon::INetSharingEveryConnectionCollection** collection) override {
        if (collection == nullptr) {
            return E_POINTER;
        }
        *collection = nullptr;
        ::INetSharingEveryConnectionCollection* real = nullptr;
        const HRESULT hr = this->real()->get_EnumEveryConnection(&real);
        if (FAILED(hr) || real == nullptr) {
            return FAILED(hr) ? hr : E_POINTER;
        }
        return WrapOut(netcon::IID_INetSharingEveryConnectionCollection, real, collection);
    }
    HRESULT get_INetSharingConfigurationForINetConnection(
        netcon::INetConnection* connection,
        netcon::INetSharingConfiguration** configuration) override {
        if (configuration == nullptr) {
            return E_POINTER;
        }
        *configuration = nullptr;
        // The real manager needs the real connection, and only a Connection wrapper can supply it.
        // A null pointer fails the cast too and gives E_INVALIDARG.
        auto* holder = dynamic_cast<Connection*>(connection);
        if (holder == nullptr) {
            return E_INVALIDARG;  // not a connection this back end handed out
        }
        ::INetSharingConfiguration* real = nullptr;
        // The downcast holds because Connection was built from a ::INetConnection pointer. Real()
        // adds no reference.
        const HRESULT hr = this->real()->get_INetSharingConfigurationForINetConnection(
            static_cast<::INetConnection*>(holder->Real()), &real);
        if (FAILED(hr) || real == nullptr) {
            return FAILED(hr) ? hr : E_POINTER;
        }
        return WrapOut(netcon::IID_INetSharingConfiguration, real, configuration);
    }
};

}  // namespace

GUID ToGuid(const qm::Guid& guid) {
    return winplat::ToGuid(guid);
}

HRESULT WrapInterface(const qm::Guid& iid, void* realInterface, void** object) {
    // The reference is consumed on this path too, so a caller does not release realInterface after
    // the call, whatever the result.
    if (object == nullptr) {
        if (realInterface != nullptr) {
            static_cast<::IUnknown*>(realInterface)->Release();
        }
        return E_POINTER;
    }
    *object = nullptr;
    if (realInterface == nullptr) {
        return E_POINTER;
    }
    // The casts in these branches rely on realInterface having been obtained for this very iid; a
    // void* carries no type to check.
    if (iid == netcon::IID_IUnknown) {
        return MakeWrapper<Unknown>(static_cast<::IUnknown*>(realInterface), object);
    }
    if (iid == netcon::IID_INetSharingManager) {
        return MakeWrapper<Manager>(static_cast<::INetSharingManager*>(realInterface), object);
    }
    if (iid == netcon::IID_INetSharingEveryConnectionCollection) {
        return MakeWrapper<Collection>(
            static_cast<::INetSharingEveryConnectionCollection*>(realInterface), object);
    }
    if (iid == netcon::IID_IEnumNetSharingEveryConnection) {
        return MakeWrapper<Enumerator>(
            static_cast<::IEnumNetSharingEveryConnection*>(realInterface), object);
    }
    if (iid == netcon::IID_INetConnection) {
        return MakeWrapper<Connection>(static_cast<::INetConnection*>(realInterface), object);
    }
    if (iid == netcon::IID_INetSharingConfiguration) {
        return MakeWrapper<Configuration>(static_cast<::INetSharingConfiguration*>(realInterface),
                                          object);
    }
    static_cast<::IUnknown*>(realInterface)->Release();
    return E_NOINTERFACE;
}

IUnknown* RealObject(netcon::IUnknown* object) {
    // A cross-cast from one base of Wrapper to the other. It goes by the run-time type and gives
    // null for a null object or a seam object of another class.
    const auto* holder = dynamic_cast<const RealHolder*>(object);
    return holder != nullptr ? holder->Real() : nullptr;
}

long LiveWrappers() {
    return g_liveWrappers.load();
}

}  // namespace winsharing
