/*
 * Turns one enumerated network connection into a filled entry and frees what that entry holds.
 * Fill takes a reference to the connection, copies its property block and, for a LAN-type
 * connection that is not disconnected, gets the sharing configuration and has the manager read the
 * sharing state through it. An entry accepts one fill; what it acquired before a failure stays in
 * it until the destructor runs.
 */
#include "ics/ics_connection.h"

#include <algorithm>
#include <new>
#include <typeindex>

#include "ics/sharing_manager.h"
#include "util/alloc.h"

namespace {

// A copy of a NUL-terminated text; null for null, or when memory runs out (*failed set).
char16_t* CopyText(const char16_t* text, bool* failed) {
    if (text == nullptr) {
        return nullptr;
    }
    if (qm::AllocationFaults::ShouldFail(
            std::type_index(typeid(CIcsConnection::TextCopyForTests)))) {
        *failed = true;
        return nullptr;
    }
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    auto* copy = new (std::nothrow) char16_t[length + 1];
    if (copy == nullptr) {
        *failed = true;
        return nullptr;
    }
    std::copy(text, text + length + 1, copy);
    return copy;
}

}  // namespace

CIcsConnection::~CIcsConnection() {
    delete[] properties.pszwName;
    delete[] properties.pszwDeviceName;
    if (configuration != nullptr) {
        configuration->Release();
    }
    if (connection != nullptr) {
        connection->Release();
    }
}

HRESULT CIcsConnection::CopyProperties(const netcon::NETCON_PROPERTIES& source) {
    properties = source;
    // The struct copy brings along pointers into the source block. They are cleared first, because
    // after a failed text copy the destructor would otherwise delete[] strings that belong to that
    // block.
    properties.pszwName = nullptr;
    properties.pszwDeviceName = nullptr;
    bool failed = false;
    properties.pszwName = CopyText(source.pszwName, &failed);
    if (!failed) {
        properties.pszwDeviceName = CopyText(source.pszwDeviceName, &failed);
    }
    return failed ? E_OUTOFMEMORY : S_OK;
}

HRESULT CIcsConnection::Fill(CSharingManager* manager, netcon::INetConnection* netConnection,
                             std::int32_t position) {
    if (owner != nullptr) {
        return E_UNEXPECTED;
    }
    if (manager == nullptr || netConnection == nullptr) {
        return E_INVALIDARG;
    }
    owner = manager;
    connection = netConnection;
    connection->AddRef();
    index = position;

    netcon::NETCON_PROPERTIES* block = nullptr;
    HRESULT hr = connection->GetProperties(&block);
    if (SUCCEEDED(hr) && block == nullptr) {
        hr = E_UNEXPECTED;
    }
    if (SUCCEEDED(hr)) {
        hr = CopyProperties(*block);
    }
    if (SUCCEEDED(hr)) {
        if (properties.MediaType != netcon::NCM_LAN ||
            properties.Status == netcon::NCS_DISCONNECTED) {
            hr = S_FALSE;
        } else {
            hr = manager->sharingManager_->get_INetSharingConfigurationForINetConnection(
                connection, &configuration);
            if (SUCCEEDED(hr)) {
                hr = manager->RefreshConnection(this);
                if (SUCCEEDED(hr)) {
                    // Set after the first reading succeeds, so FindConnection and the switch-off
                    // loops pass over an entry whose state could not be read.
                    shareable = true;
                }
            }
        }
    }
    // Runs on success and failure alike, since the entry keeps its own copies of the texts and
    // needs nothing from the block afterwards.
    if (block != nullptr && manager->binding_.freeProperties() != nullptr) {
        manager->binding_.freeProperties()(block);
    }
    return hr;
}
