// Stand-ins for the system's COM sharing objects (the real interfaces of <netcon.h>), so that
// the back end's wrappers can be driven where the sharing manager is not registered.
// Each fake counts its references; a test checks that every one is back to its start.
#pragma once

#include <windows.h>

#include <netcon.h>
#include <objbase.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "platform/sharing_api.h"
#include "platform/win/common/guid_conversion.h"

// COM interfaces have no virtual destructor by design; the fakes are never deleted through them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace fakes {

// Implements IUnknown for one interface whose id the derived class passes in. The id comes as the
// seam's qm::Guid and is converted once, so that queries can be compared with the system's GUID
// type.
template <typename Interface>
class FakeUnknown : public Interface {
public:
    explicit FakeUnknown(const qm::Guid& iid) : iid_(winplat::ToGuid(iid)) {}
    virtual ~FakeUnknown() = default;

    HRESULT WINAPI QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        // IDispatch is granted only where FakeDispatch set the flag, because Connection and
        // Enumerator have no such base to offer.
        if (IsEqualGUID(iid, iid_) || IsEqualGUID(iid, IID_IUnknown) ||
            (dispatch_ && IsEqualGUID(iid, IID_IDispatch))) {
            // Counted before the pointer goes out, as COM requires of a successful query. The same
            // address serves for all the accepted ids, since the interfaces form a single chain of
            // inheritance.
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG WINAPI AddRef() override { return ++refs; }
    // Reaching 0 deletes nothing, so a test can still read the count afterwards. One Release too
    // many shows as 0 instead of 1.
    ULONG WINAPI Release() override { return --refs; }  // the test owns the fakes

    // Starts at 1 for the test that created the object, and is public so that the test can compare
    // it.
    ULONG refs = 1;

protected:
    // Read by QueryInterface; it stays false unless the constructor of FakeDispatch sets it.
    bool dispatch_ = false;

private:
    GUID iid_;
};

// The IDispatch part that the sharing objects carry and nobody here calls.
template <typename Interface>
class FakeDispatch : public FakeUnknown<Interface> {
public:
    explicit FakeDispatch(const qm::Guid& iid) : FakeUnknown<Interface>(iid) {
        // The base depends on the template parameter, so the member is found only through this->.
        this->dispatch_ = true;
    }
    HRESULT WINAPI GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT WINAPI GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT WINAPI GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT WINAPI Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                          UINT*) override {
        return E_NOTIMPL;
    }
};

class Connection final : public FakeUnknown<::INetConnection> {
public:
    explicit Connection(const wchar_t* name)
        : FakeUnknown(netcon::IID_INetConnection), name_(name) {
        properties.guidId = {0xA1B2C3D4, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
        // Points into the buffer of name_, which is why it is set in the body: name_ is declared
        // after properties and is built later. name_ must not change afterwards, and a copy of
        // this object would still point into the buffer of the first one.
        properties.pszwName = name_.data();
        properties.Status = NCS_CONNECTED;
        properties.MediaType = NCM_LAN;
    }
    HRESULT WINAPI Connect() override { return E_NOTIMPL; }
    HRESULT WINAPI Disconnect() override { return E_NOTIMPL; }
    HRESULT WINAPI Delete() override { return E_NOTIMPL; }
    HRESULT WINAPI Duplicate(LPCWSTR, ::INetConnection**) override { return E_NOTIMPL; }
    // Gives out the address of the member and not an allocated copy, so the pointer is good for as
    // long as the fake lives, and a test that changes properties changes what is seen through it.
    HRESULT WINAPI GetProperties(NETCON_PROPERTIES** out) override {
        *out = &properties;
        return S_OK;
    }
    HRESULT WINAPI GetUiObjectClassId(CLSID*) override { return E_NOTIMPL; }
    HRESULT WINAPI Rename(LPCWSTR) override { return E_NOTIMPL; }

    NETCON_PROPERTIES properties{};

private:
    std::wstring name_;
};

class Configuration final : public FakeDispatch<::INetSharingConfiguration> {
public:
    Configuration() : FakeDispatch(netcon::IID_INetSharingConfiguration) {}
    HRESULT WINAPI get_SharingEnabled(VARIANT_BOOL* enabled) override {
        *enabled = sharingEnabled ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT WINAPI get_SharingConnectionType(SHARINGCONNECTIONTYPE* out) override {
        // A test sets typeResult to make this call fail. The output is then left as it was, so a
        // caller can't take it for an answer.
        if (FAILED(typeResult)) {
            return typeResult;
        }
        *out = type;
        return S_OK;
    }
    // Only the flag changes; type keeps the value of the last EnableSharing.
    HRESULT WINAPI DisableSharing() override {
        calls.push_back(L"disable");
        sharingEnabled = false;
        return S_OK;
    }
    HRESULT WINAPI EnableSharing(SHARINGCONNECTIONTYPE newType) override {
        // Recorded before the state changes, in call order. Any type other than public is logged
        // as private.
        calls.push_back(newType == ICSSHARINGTYPE_PUBLIC ? L"enable public" : L"enable private");
        sharingEnabled = true;
        type = newType;
        return S_OK;
    }
    HRESULT WINAPI get_InternetFirewallEnabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT WINAPI DisableInternetFirewall() override { return E_NOTIMPL; }
    HRESULT WINAPI EnableInternetFirewall() override { return E_NOTIMPL; }
    HRESULT WINAPI get_EnumPortMappings(SHARINGCONNECTION_ENUM_FLAGS,
                                        INetSharingPortMappingCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT WINAPI AddPortMapping(BSTR, UCHAR, USHORT, USHORT, DWORD, BSTR, ICS_TARGETTYPE,
                                  INetSharingPortMapping**) override {
        return E_NOTIMPL;
    }
    HRESULT WINAPI RemovePortMapping(INetSharingPortMapping*) override { return E_NOTIMPL; }

    bool sharingEnabled = false;
    SHARINGCONNECTIONTYPE type = ICSSHARINGTYPE_PUBLIC;
    HRESULT typeResult = S_OK;
    std::vector<std::wstring> calls;
};

// Hands out its connections one by one, as VT_UNKNOWN values.
class Enumerator final : public FakeUnknown<::IEnumNetSharingEveryConnection> {
public:
    Enumerator() : FakeUnknown(netcon::IID_IEnumNetSharingEveryConnection) {}
    // Copies up to count items from the current position and moves past them. S_OK means that the
    // full count was delivered, not that more will follow: with two items, a request for 2 returns
    // S_OK and the next request for 1 returns S_FALSE with 0 fetched.
    HRESULT WINAPI Next(ULONG count, VARIANT* values, ULONG* fetched) override {
        ULONG got = 0;
        while (got < count && position < items.size()) {
            // The elements are treated as raw memory. Whatever a value held before is overwritten
            // without being released.
            VariantInit(&values[got]);
            V_VT(&values[got]) = VT_UNKNOWN;
            V_UNKNOWN(&values[got]) = items[position++];
            // Each value owns a reference of its own, which clearing the value gives back. items
            // keeps none.
            V_UNKNOWN(&values[got])->AddRef();
            ++got;
        }
        // Callers that ask for one value may pass null and go by the return code alone.
        if (fetched != nullptr) {
            *fetched = got;
        }
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT WINAPI Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT WINAPI Reset() override {
        position = 0;
        return S_OK;
    }
    HRESULT WINAPI Clone(::IEnumNetSharingEveryConnection**) override { return E_NOTIMPL; }

    // Borrowed pointers: the test keeps the objects alive for as long as the enumerator is used.
    std::vector<::IUnknown*> items;
    // Index of the next item to hand out, kept across calls until Reset.
    std::size_t position = 0;
};

class Collection final : public FakeDispatch<::INetSharingEveryConnectionCollection> {
public:
    explicit Collection(Enumerator* enumerator)
        : FakeDispatch(netcon::IID_INetSharingEveryConnectionCollection), enumerator_(enumerator) {}
    HRESULT WINAPI get__NewEnum(::IUnknown** out) override {
        // Every call returns the one shared enumerator, with a reference added for the caller. It
        // is not rewound, so a second enumeration starts where the first one stopped unless Reset
        // comes between them.
        enumerator_->AddRef();
        *out = enumerator_;
        return S_OK;
    }
    HRESULT WINAPI get_Count(LONG* count) override {
        *count = static_cast<LONG>(enumerator_->items.size());
        return S_OK;
    }

private:
    // Not counted here, so the enumerator has to outlive the collection.
    Enumerator* enumerator_;
};

class Manager final : public FakeDispatch<::INetSharingManager> {
public:
    // Only the two addresses are stored. The manager takes no reference at construction, so the
    // counts of both objects stay at 1 until a getter hands them out.
    Manager(Collection* collection, Configuration* configuration)
        : FakeDispatch(netcon::IID_INetSharingManager),
          collection_(collection),
          configuration_(configuration) {}
    HRESULT WINAPI get_SharingInstalled(VARIANT_BOOL* installed) override {
        *installed = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT WINAPI get_EnumPublicConnections(SHARINGCONNECTION_ENUM_FLAGS,
                                             INetSharingPublicConnectionCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT WINAPI get_EnumPrivateConnections(SHARINGCONNECTION_ENUM_FLAGS,
                                              INetSharingPrivateConnectionCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT WINAPI get_INetSharingConfigurationForINetConnection(
        ::INetConnection* connection, ::INetSharingConfiguration** out) override {
        // Kept without a reference, purely so that a test can compare its identity. Whichever
        // connection is asked about, the answer is the same configuration object.
        askedFor = connection;
        configuration_->AddRef();
        *out = configuration_;
        return S_OK;
    }
    HRESULT WINAPI get_EnumEveryConnection(::INetSharingEveryConnectionCollection** out) override {
        // The caller owns this reference, and with it the wrapper that ends up holding the
        // collection.
        collection_->AddRef();
        *out = collection_;
        return S_OK;
    }
    HRESULT WINAPI get_NetConnectionProps(::INetConnection*, INetConnectionProps**) override {
        return E_NOTIMPL;
    }

    ::INetConnection* askedFor = nullptr;

private:
    Collection* collection_;
    Configuration* configuration_;
};

}  // namespace fakes

#pragma GCC diagnostic pop
