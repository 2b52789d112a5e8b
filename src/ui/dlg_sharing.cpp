// The window's side of connection sharing: the policy, the Share From box, and turning
// sharing on and off through the sharing manager.
#include "ui/quillmoor_dlg.h"
#include "util/text.h"

bool CQuillmoorDlg::CheckSharingPolicy() {
    const SharingPolicyValue policy = services_.system->ReadSharingPolicy();
    // Only a DWORD of 0 forbids sharing; a missing key or value, or another type, permits it.
    return !(policy.kind == PolicyValueKind::Dword && policy.value == 0);
}

HRESULT CQuillmoorDlg::EnsureSharingManager() {
    if (sharingManager_ != nullptr) {
        return S_OK;
    }
    CSharingManager* manager = nullptr;
    const HRESULT hr = CSharingManager::Create(*services_.sharing, &manager);
    if (hr != S_OK) {
        if (manager != nullptr) {
            CSharingManager::Destroy(manager);
        }
        LogEvent(u"Failed to initialize ICS manager.");
        return FAILED(hr) ? hr : E_FAIL;
    }
    sharingManager_ = manager;
    LogEvent(u"Successfully initialized ICS manager.");
    return S_OK;
}

void CQuillmoorDlg::RefreshShareFromList() {
    if (sharingManager_ != nullptr) {
        sharingManager_->ListConnections(&connections_);
    }
    if (hostedNetworkStarted_) {
        const CIcsConnectionInfo* adapter = connections_.FindFirst(
            [this](const CIcsConnectionInfo* c) { return c->guid == hostedNetworkAdapterId_; });
        if (adapter != nullptr) {
            sharingActive_ = adapter->shareable && adapter->sharingEnabled && adapter->isPrivate;
        }
    }
    FillShareFromList();
    if (sharingActive_) {
        LogEvent(u"ICS has already been started.");
    }
}

void CQuillmoorDlg::FillShareFromList() {
    const int selected = host_->ComboGetCurSel(IDC_SHARE_FROM_COMBO);
    const std::u16string remembered =
        selected >= 0 ? host_->ComboGetItemText(IDC_SHARE_FROM_COMBO, selected) : std::u16string();

    for (int i = host_->ComboCount(IDC_SHARE_FROM_COMBO) - 1; i >= 0; --i) {
        host_->ComboDeleteString(IDC_SHARE_FROM_COMBO, i);
    }

    connections_.ForEach([this](CIcsConnectionInfo* c) {
        if (!c->shareable || c->guid == hostedNetworkAdapterId_) {
            return;  // the hosted network's own adapter is never offered
        }
        const int index = host_->ComboAddString(IDC_SHARE_FROM_COMBO, c->name);
        if (index < 0) {
            return;
        }
        host_->ComboSetItemData(IDC_SHARE_FROM_COMBO, index, c);
        if (index == 0) {
            host_->ComboSetCurSel(IDC_SHARE_FROM_COMBO, index);
        }
        if (hostedNetworkStarted_ && sharingAllowed_ && c->sharingEnabled && c->isPublic) {
            host_->ComboSetCurSel(IDC_SHARE_FROM_COMBO, index);
        }
    });

    if (!remembered.empty()) {
        const int count = host_->ComboCount(IDC_SHARE_FROM_COMBO);
        for (int i = 0; i < count; ++i) {
            if (host_->ComboGetItemText(IDC_SHARE_FROM_COMBO, i) == remembered) {
                host_->ComboSetCurSel(IDC_SHARE_FROM_COMBO, i);
                break;
            }
        }
    }
}

CIcsConnectionInfo* CQuillmoorDlg::SelectedConnection() {
    const int selected = host_->ComboGetCurSel(IDC_SHARE_FROM_COMBO);
    if (selected < 0) {
        return nullptr;
    }
    return static_cast<CIcsConnectionInfo*>(
        host_->ComboGetItemData(IDC_SHARE_FROM_COMBO, selected));
}

HRESULT CQuillmoorDlg::StartSharing() {
    if (!sharingAllowed_) {
        return S_OK;
    }
    CIcsConnectionInfo* chosen = SelectedConnection();
    if (chosen == nullptr) {
        return S_OK;  // nothing to share
    }
    HRESULT hr = EnsureSharingManager();
    if (hr == S_OK) {
        hr = sharingManager_->EnableSharing(&chosen->guid, &hostedNetworkAdapterId_);
        if (hr != S_OK) {
            hr = sharingManager_->Reinitialize();
            if (hr == S_OK) {
                hr = sharingManager_->EnableSharing(&chosen->guid, &hostedNetworkAdapterId_);
            }
        }
    }
    if (hr == S_OK) {
        LogEvent(u"Successfully enabled ICS.");
        sharingActive_ = true;
        return S_OK;
    }
    HRESULT formatted = S_OK;
    std::u16string text = qm::FormatBounded(
        256, &formatted, u"Failed to enable ICS. Error code %x.", static_cast<std::uint32_t>(hr));
    if (FAILED(formatted)) {
        text = u"Failed to enable ICS.";
    }
    ShowError(text);
    LogEvent(text);
    return hr;
}

bool CQuillmoorDlg::StopSharing() {
    if (!sharingActive_ || !sharingAllowed_) {
        return false;
    }
    if (EnsureSharingManager() != S_OK) {
        // Nothing can turn sharing off now; the window no longer counts it as its own.
        sharingActive_ = false;
        return false;
    }
    sharingManager_->DisableAllSharing();
    LogEvent(u"Successfully disabled ICS.");
    sharingActive_ = false;
    if (usersPair_) {
        // The sharing the user had before the start is the machine's again, as after a
        // failed start; like there, a pair that cannot be shared again is passed over.
        const UsersPair pair = *usersPair_;
        usersPair_.reset();
        sharingManager_->EnableSharing(&pair.publicId, &pair.privateId);
    }
    return true;
}

void CQuillmoorDlg::RememberUsersPair() {
    usersPair_.reset();
    const CIcsConnection* publicEntry = sharingManager_->entry(sharingManager_->savedPublicIndex());
    const CIcsConnection* privateEntry =
        sharingManager_->entry(sharingManager_->savedPrivateIndex());
    if (publicEntry == nullptr || privateEntry == nullptr) {
        return;
    }
    const qm::Guid& publicId = publicEntry->properties.guidId;
    const qm::Guid& privateId = privateEntry->properties.guidId;
    // A pair with the hosted network's adapter in it was made by this program, not the user.
    if (publicId == hostedNetworkAdapterId_ || privateId == hostedNetworkAdapterId_) {
        return;
    }
    usersPair_ = UsersPair{publicId, privateId};
}
