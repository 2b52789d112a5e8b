/*
 * Builds and tears down the manager and its array of connection entries. Create loads the library,
 * opens the COM apartment and runs Initialize, which walks the enumeration twice: once to count,
 * once to fill an array of that size. Teardown goes the other way: entries, sharing object,
 * apartment, library. ListConnections copies the entries into separate records, so a caller's list
 * does not depend on the array afterwards.
 */
#include "ics/sharing_manager.h"

#include <new>
#include <typeindex>
#include <utility>

#include "ics/com_ptr.h"

namespace {

// An array of `count` all-zero entries, or null when memory runs out.
CIcsConnection* NewEntries(std::int32_t count) {
    if (qm::AllocationFaults::ShouldFail(std::type_index(typeid(CIcsConnection)))) {
        return nullptr;
    }
    return new (std::nothrow) CIcsConnection[static_cast<std::size_t>(count)];
}

// The interface pointer an enumeration value carries, or null.
netcon::IUnknown* InterfaceOf(const netcon::VARIANT& value) {
    // A VT_DISPATCH value can be read through punkVal too, since IDispatch derives from IUnknown
    // and both pointers share the union's storage. The result is borrowed: no reference is added,
    // so it must not be used after the value is cleared.
    return (value.vt == netcon::VT_UNKNOWN || value.vt == netcon::VT_DISPATCH) ? value.punkVal
                                                                               : nullptr;
}

// Clears a VARIANT at scope end, which releases an interface pointer it carries. VariantClear
// leaves the value as VT_EMPTY, so Clear can be repeated and one holder serves many Next calls.
class VariantHolder {
public:
    VariantHolder() { netcon::VariantInit(&value_); }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
    ~VariantHolder() { Clear(); }
    void Clear() { netcon::VariantClear(&value_); }
    netcon::VARIANT* get() { return &value_; }

private:
    netcon::VARIANT value_;
};

}  // namespace

CSharingManager::CSharingManager(SharingApi& api, NetshellBinding&& binding)
    : api_(api), binding_(std::move(binding)) {}

CSharingManager::~CSharingManager() {
    DropConnections();
    ReleaseSharingManager();
}

HRESULT CSharingManager::Create(SharingApi& api, CSharingManager** manager) {
    if (manager == nullptr) {
        return E_POINTER;
    }
    *manager = nullptr;

    NetshellBinding binding;
    HRESULT hr = binding.Load(api);
    if (FAILED(hr)) {
        return hr;
    }
    hr = api.CoInitialize();
    if (hr != S_OK) {
        // S_FALSE: the thread already had an apartment. It still counted, so balance it.
        if (SUCCEEDED(hr)) {
            api.CoUninitialize();
        }
        return hr;  // the binding unloads with `binding`
    }

    CSharingManager* created = qm::NewNoThrow<CSharingManager>(api, std::move(binding));
    if (created == nullptr) {
        hr = E_OUTOFMEMORY;
    } else {
        hr = created->Initialize();
        if (hr == S_OK) {
            *manager = created;
            return S_OK;
        }
        // Taken out before the delete, because the manager's destructor would otherwise unload the
        // library while the apartment is still open. Held here, the binding outlasts both the
        // manager and the CoUninitialize call below.
        binding = std::move(created->binding_);
        delete created;
    }
    api.CoUninitialize();
    binding.Unload();
    return hr;
}

void CSharingManager::Destroy(CSharingManager* manager) {
    if (manager == nullptr) {
        return;
    }
    // The API reference and the binding are taken out first, as both are needed after the manager
    // is gone.
    SharingApi& api = manager->api_;
    NetshellBinding binding = std::move(manager->binding_);
    delete manager;  // drops the entries and releases the sharing manager
    api.CoUninitialize();
    binding.Unload();
}

void CSharingManager::DropConnections() {
    delete[] std::exchange(connections_, nullptr);
    count_ = 0;
}

void CSharingManager::ReleaseSharingManager() {
    if (netcon::INetSharingManager* held = std::exchange(sharingManager_, nullptr)) {
        held->Release();
    }
}

CIcsConnection* CSharingManager::entry(std::int32_t position) const {
    if (connections_ == nullptr || position < 0 || position >= count_) {
        return nullptr;
    }
    return &connections_[position];
}

HRESULT CSharingManager::Initialize() {
    // Declared in release order reversed: the connection first, then the value, the
    // enumerator, the enumerator object and the collection.
    ComPtr<netcon::INetSharingEveryConnectionCollection> collection;
    ComPtr<netcon::IUnknown> enumObject;
    ComPtr<netcon::IEnumNetSharingEveryConnection> enumerator;
    VariantHolder item;
    ComPtr<netcon::INetConnection> connection;

    // A run that fails after creating the sharing object keeps it, so a second Initialize ends
    // here; Reinitialize releases it first.
    if (sharingManager_ != nullptr) {
        return E_UNEXPECTED;
    }
    void* created = nullptr;
    HRESULT hr = api_.CoCreateInstance(netcon::CLSID_NetSharingManager, nullptr, CLSCTX_ALL,
                                       netcon::IID_INetSharingManager, &created);
    if (FAILED(hr)) {
        return hr;
    }
    sharingManager_ = static_cast<netcon::INetSharingManager*>(created);

    netcon::VARIANT_BOOL installed = VARIANT_FALSE;
    hr = sharingManager_->get_SharingInstalled(&installed);
    if (FAILED(hr)) {
        return hr;
    }
    sharingInstalled_ = installed == VARIANT_TRUE;
    if (!sharingInstalled_) {
        return E_UNEXPECTED;
    }

    hr = sharingManager_->get_EnumEveryConnection(collection.Put());
    if (FAILED(hr)) {
        return hr;
    }
    hr = collection->get__NewEnum(enumObject.Put());
    if (FAILED(hr)) {
        return hr;
    }
    hr = enumObject->QueryInterface(netcon::IID_IEnumNetSharingEveryConnection,
                                    enumerator.PutVoid());
    if (FAILED(hr)) {
        return hr;
    }

    // Counting pass: the result of Next alone decides.
    netcon::ULONG fetched = 0;
    count_ = 0;
    item.Clear();
    // With three connections Next returns S_OK three times and then S_FALSE, leaving count_ at 3.
    // Each value is cleared before the next fetch, because Next would overwrite the pointer
    // without releasing it.
    while ((hr = enumerator->Next(1, item.get(), &fetched)) == S_OK) {
        ++count_;
        item.Clear();
    }
    if (FAILED(hr)) {
        return hr;
    }
    hr = enumerator->Reset();
    if (FAILED(hr)) {
        return hr;
    }
    if (count_ == 0) {
        return S_OK;
    }

    connections_ = NewEntries(count_);
    if (connections_ == nullptr) {
        count_ = 0;  // no entries exist to be walked
        return E_OUTOFMEMORY;
    }

    // Filling pass.
    for (std::int32_t position = 0;; ++position) {
        // Both are emptied before the next fetch, so the loop holds one connection at a time; a
        // filled entry keeps its own reference, taken in Fill.
        connection.Reset();
        item.Clear();
        hr = enumerator->Next(1, item.get(), &fetched);
        if (FAILED(hr)) {
            return hr;
        }
        if (hr != S_OK) {
            return S_OK;  // the end; entries not reached stay all zero
        }
        // Guards the array bound: with count_ at 2, a third item arrives at position 2, one past
        // the last entry.
        if (position >= count_) {
            return E_UNEXPECTED;  // connections appeared between the passes
        }
        netcon::IUnknown* value = InterfaceOf(*item.get());
        if (value == nullptr) {
            return E_UNEXPECTED;
        }
        hr = value->QueryInterface(netcon::IID_INetConnection, connection.PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
        // S_FALSE is not a failure here, so a connection that does not qualify for sharing still
        // gets its entry and the walk goes on.
        hr = connections_[position].Fill(this, connection.Get(), position);
        if (FAILED(hr)) {
            return hr;
        }
    }
}

HRESULT CSharingManager::Reinitialize() {
    DropConnections();
    ReleaseSharingManager();
    return Initialize();
}

void CSharingManager::ListConnections(qm::CRefList<CIcsConnectionInfo>* list) const {
    if (list == nullptr) {
        return;
    }
    list->ReleaseAll();
    for (std::int32_t i = 0; i < count_ && connections_ != nullptr; ++i) {
        const CIcsConnection& source = connections_[i];
        CIcsConnectionInfo* info = qm::NewNoThrow<CIcsConnectionInfo>();
        if (info == nullptr) {
            return;
        }
        info->guid = source.properties.guidId;
        // Copying the name may allocate and throw. Catching it here lets the record be released,
        // and the list keeps the records added before it.
        try {
            if (source.properties.pszwName != nullptr) {
                info->name = source.properties.pszwName;
            }
        } catch (const std::bad_alloc&) {
            info->Release();
            return;
        }
        info->shareable = source.shareable;
        info->sharingEnabled = source.sharingEnabled;
        info->isPrivate = source.isPrivate;
        info->isPublic = source.isPublic;
        // After a successful push the record is left to the list; a refused one is still held here
        // and must be released.
        if (!list->PushBack(info)) {
            info->Release();
            return;
        }
    }
}
