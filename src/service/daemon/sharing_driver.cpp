#include "service/daemon/sharing_driver.h"

#include "service/api/bus_names.h"
#include "service/api/bus_values.h"
#include "util/text.h"

namespace qm::service {

using namespace netcon;

namespace {

const HRESULT kUnknownConnection = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

std::string Text(const char16_t* text) {
    return text != nullptr ? qm::Utf16ToUtf8(text) : std::string();
}

}  // namespace

SharingDriver::SharingDriver(SharingApi& api) : api_(api) {}

SharingDriver::~SharingDriver() {
    manager_.Reset();
    netshell_.Unload();
    if (apartment_) {
        api_.CoUninitialize();
    }
}

HRESULT SharingDriver::Open() {
    HRESULT hr = api_.CoInitialize();
    if (FAILED(hr)) {
        return hr;
    }
    apartment_ = true;
    if (hr = netshell_.Load(api_); FAILED(hr)) {
        return hr;
    }
    hr = api_.CoCreateInstance(CLSID_NetSharingManager, nullptr, CLSCTX_ALL, IID_INetSharingManager,
                               manager_.PutVoid());
    if (FAILED(hr)) {
        return hr;
    }
    VARIANT_BOOL installed = VARIANT_FALSE;
    hr = manager_->get_SharingInstalled(&installed);
    installed_ = SUCCEEDED(hr) && installed != VARIANT_FALSE;
    return S_OK;
}

template <typename Visit>
HRESULT SharingDriver::ForEach(Visit visit) {
    if (manager_.Get() == nullptr) {
        return E_UNEXPECTED;
    }
    ComPtr<INetSharingEveryConnectionCollection> collection;
    HRESULT hr = manager_->get_EnumEveryConnection(collection.Put());
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<IUnknown> unknown;
    if (hr = collection->get__NewEnum(unknown.Put()); FAILED(hr)) {
        return hr;
    }
    ComPtr<IEnumNetSharingEveryConnection> enumerator;
    if (hr = unknown->QueryInterface(IID_IEnumNetSharingEveryConnection, enumerator.PutVoid());
        FAILED(hr)) {
        return hr;
    }
    for (;;) {
        VARIANT value;
        VariantInit(&value);
        ULONG fetched = 0;
        hr = enumerator->Next(1, &value, &fetched);
        if (hr != S_OK || fetched != 1) {
            VariantClear(&value);
            return FAILED(hr) ? hr : S_OK;
        }
        ComPtr<INetConnection> connection;
        hr = value.punkVal != nullptr
                 ? value.punkVal->QueryInterface(IID_INetConnection, connection.PutVoid())
                 : E_POINTER;
        VariantClear(&value);
        if (FAILED(hr)) {
            return hr;
        }
        NETCON_PROPERTIES* properties = nullptr;
        if (hr = connection->GetProperties(&properties); FAILED(hr)) {
            return hr;
        }
        ComPtr<INetSharingConfiguration> configuration;
        hr = manager_->get_INetSharingConfigurationForINetConnection(connection.Get(),
                                                                     configuration.Put());
        if (SUCCEEDED(hr)) {
            hr = visit(*properties, configuration.Get());
        }
        netshell_.freeProperties()(properties);
        if (hr != S_OK) {
            return hr;
        }
    }
}

HRESULT SharingDriver::List(std::vector<ConnectionInfo>* connections) {
    std::vector<ConnectionInfo> out;
    const HRESULT hr = ForEach([&](const NETCON_PROPERTIES& p, INetSharingConfiguration* c) {
        ConnectionInfo info;
        info.id = bus::GuidText(p.guidId);
        info.name = Text(p.pszwName);
        info.deviceName = Text(p.pszwDeviceName);
        info.status = p.Status;
        info.mediaType = p.MediaType;
        info.characteristics = p.dwCharacter;
        info.role = bus::kRoleNone;
        VARIANT_BOOL enabled = VARIANT_FALSE;
        HRESULT r = c->get_SharingEnabled(&enabled);
        if (FAILED(r)) {
            return r;
        }
        if (enabled != VARIANT_FALSE) {
            SHARINGCONNECTIONTYPE type = ICSSHARINGTYPE_PUBLIC;
            if (r = c->get_SharingConnectionType(&type); FAILED(r)) {
                return r;
            }
            info.role = type == ICSSHARINGTYPE_PUBLIC ? bus::kRolePublic : bus::kRolePrivate;
        }
        out.push_back(std::move(info));
        return S_OK;
    });
    if (SUCCEEDED(hr)) {
        *connections = std::move(out);
    }
    return hr;
}

HRESULT SharingDriver::Configuration(const std::string& id, ComPtr<INetSharingConfiguration>* out) {
    Guid wanted;
    if (!bus::GuidFromText(id, &wanted)) {
        return kUnknownConnection;
    }
    bool found = false;
    const HRESULT hr = ForEach([&](const NETCON_PROPERTIES& p, INetSharingConfiguration* c) {
        if (p.guidId != wanted) {
            return S_OK;
        }
        c->AddRef();
        *out->Put() = c;
        found = true;
        return S_FALSE;  // stop here
    });
    if (FAILED(hr)) {
        return hr;
    }
    return found ? S_OK : kUnknownConnection;
}

HRESULT SharingDriver::Enable(const std::string& id, bool isPublic) {
    ComPtr<INetSharingConfiguration> configuration;
    if (const HRESULT hr = Configuration(id, &configuration); FAILED(hr)) {
        return hr;
    }
    return configuration->EnableSharing(isPublic ? ICSSHARINGTYPE_PUBLIC : ICSSHARINGTYPE_PRIVATE);
}

HRESULT SharingDriver::Disable(const std::string& id) {
    ComPtr<INetSharingConfiguration> configuration;
    if (const HRESULT hr = Configuration(id, &configuration); FAILED(hr)) {
        return hr;
    }
    return configuration->DisableSharing();
}

HRESULT SharingDriver::DisableAll() {
    HRESULT first = S_OK;
    const HRESULT hr = ForEach([&](const NETCON_PROPERTIES&, INetSharingConfiguration* c) {
        VARIANT_BOOL enabled = VARIANT_FALSE;
        if (SUCCEEDED(c->get_SharingEnabled(&enabled)) && enabled != VARIANT_FALSE) {
            const HRESULT r = c->DisableSharing();
            if (FAILED(r) && SUCCEEDED(first)) {
                first = r;  // go on with the others, report the first failure
            }
        }
        return S_OK;
    });
    return FAILED(hr) ? hr : first;
}

}  // namespace qm::service
