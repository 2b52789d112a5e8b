// Starting and stopping the hotspot from the Start and Stop buttons.
#include "ui/quillmoor_dlg.h"
#include "util/text.h"

namespace {

// Shows the wait cursor for the life of a handler.
class WaitCursor {
public:
    explicit WaitCursor(DialogHost* host) : host_(host) { host_->BeginWaitCursor(); }
    ~WaitCursor() { host_->EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    DialogHost* host_;
};

constexpr std::u16string_view kStartFailed = u"Failed to start the hosted network";
constexpr std::u16string_view kStopFailed = u"Failed to stop the hostednetwork";

}  // namespace

void CQuillmoorDlg::OnStartClicked() {
    WaitCursor wait(host_);
    const bool stopping = hostedNetworkStarted_;
    TakeRefusal();  // an earlier request's words are not this one's
    // Only a start uses the name and the key: whatever the boxes hold never blocks a stop.
    if (!stopping && !ValidateInputs()) {
        return;
    }
    const HRESULT hr = stopping ? StopHotspot() : StartHotspot();
    // Any result but S_OK is a failure: a step answering S_FALSE did not do its work.
    if (hr != S_OK) {
        // On Windows 8 and later sharing is turned on after the hosted network has started:
        // when only sharing failed, its own message has told the user, and the hosted network
        // runs on, so the start as such did not fail.
        if (stopping || !hostedNetworkStarted_) {
            ShowFailure(stopping ? kStopFailed : kStartFailed, hr, TakeRefusal());
        }
        RestoreInputsAfterFailure(stopping, hr);
        return;
    }
    host_->RestoreWaitCursor();
    services_.system->Sleep(1000);
}

void CQuillmoorDlg::OnStopClicked() {
    if (hostedNetworkStarted_) {
        OnStartClicked();
    }
}

bool CQuillmoorDlg::ValidateInputs() {
    const std::size_t name = host_->GetText(IDC_NAME_EDIT).size();
    const std::size_t key = host_->GetText(IDC_KEY_EDIT).size();
    const bool nameValid = name >= 1 && name <= 32;
    const bool keyValid = key >= 8 && key <= 63;
    if (!nameValid) {
        ShowError(keyValid ? u"Hosted network name should contain 1 ~ 32 case-sensitive "
                             u"characters."
                           : u"Hosted network name should contain 1 ~ 32 case-sensitive "
                             u"characters, and hosted network key contains 8 ~ 63 "
                             u"case-sensitive characters.");
        host_->SetFocus(IDC_NAME_EDIT);
        return false;
    }
    if (!keyValid) {
        ShowError(u"Hosted network key should contain 8 ~ 63 case-sensitive characters.");
        host_->SetFocus(IDC_KEY_EDIT);
        return false;
    }
    return true;
}

HRESULT CQuillmoorDlg::StartHotspot() {
    const bool windows8 = IsWindows8OrLater();
    UpdateData(true);  // a text that is no integer keeps the previous value; the start goes on
    LockInputs();

    bool touchedSharing = false;
    const auto fail = [&](HRESULT hr) {
        if (sharingAllowed_ && touchedSharing && sharingManager_ != nullptr) {
            usersPair_.reset();  // put back here already
            sharingManager_->RestoreSharedPair();
            // The pair that existed before is back; the window's own sharing is not on.
            sharingActive_ = false;
        }
        return hr;
    };

    const std::u16string name = host_->GetText(IDC_NAME_EDIT);
    if (name != storedName_ || maxClientsValue_ != storedMaxPeers_) {
        const bool policyAllowed = sharingPolicyAllows_;
        if (windows8) {
            // The sharing manager does not survive a change of the hosted network's
            // settings there: it is made afresh around the change.
            sharingPolicyAllows_ = false;
            if (sharingManager_ != nullptr) {
                CSharingManager::Destroy(sharingManager_);
                sharingManager_ = nullptr;
            }
        }
        const HRESULT hr =
            wifiManager_.SetNameAndMaxPeers(name, static_cast<std::uint32_t>(maxClientsValue_));
        if (hr == S_OK) {
            storedName_ = name;
            storedMaxPeers_ = maxClientsValue_;
        }
        if (windows8) {
            // Also after a refused change, so that sharing is not lost for the session.
            CSharingManager* manager = nullptr;
            if (CSharingManager::Create(*services_.sharing, &manager) == S_OK) {
                sharingManager_ = manager;
            } else if (manager != nullptr) {
                CSharingManager::Destroy(manager);
            }
            sharingPolicyAllows_ = policyAllowed;
        }
        if (hr != S_OK) {
            return fail(hr);
        }
    }

    const std::u16string key = host_->GetText(IDC_KEY_EDIT);
    if (key != storedKey_) {
        const HRESULT hr = wifiManager_.SetKey(key);
        if (hr != S_OK) {
            return fail(hr);
        }
        storedKey_ = key;
    }

    if (windows8) {
        const HRESULT hr = wifiManager_.StartUsing();
        if (hr != S_OK) {
            return fail(hr);
        }
        OnStartedUsing();
    }

    if (sharingAllowed_) {
        if (SelectedConnection() != nullptr) {
            // A connection is chosen: its sharing needs a manager, made again if an earlier
            // one could not be (StartSharing reports it if that fails again).
            EnsureSharingManager();
        }
        if (sharingManager_ != nullptr) {
            sharingManager_->RememberSharedPair();
            RememberUsersPair();
        }
        touchedSharing = true;
        const HRESULT hr = StartSharing();
        if (hr != S_OK) {
            return fail(hr);
        }
    }

    if (!windows8) {
        const HRESULT hr = wifiManager_.StartUsing();
        if (hr != S_OK) {
            return fail(hr);
        }
        OnStartedUsing();
    }
    return S_OK;
}

void CQuillmoorDlg::OnStartedUsing() {
    LogEvent(u"Started using hosted Network.");
    hostedNetworkStarted_ = true;
    qm::Guid deviceId;
    if (wifiManager_.GetDeviceId(&deviceId) == S_OK) {
        hostedNetworkAdapterId_ = deviceId;
    }
    host_->Enable(IDC_START_BUTTON, false);
    host_->Enable(IDC_STOP_BUTTON, true);
    host_->Enable(IDC_NAME_EDIT, false);
    host_->Enable(IDC_KEY_EDIT, false);
    host_->Enable(IDC_SHARE_FROM_COMBO, false);
    host_->Enable(IDC_MAX_CLIENTS_EDIT, false);
    host_->Enable(IDC_MAX_CLIENTS_SPIN, false);
}

HRESULT CQuillmoorDlg::StopHotspot() {
    host_->Enable(IDC_START_BUTTON, false);
    host_->Enable(IDC_STOP_BUTTON, false);
    if (StartStillPending()) {
        // The manager refuses to stop what it has not yet heard is active: the stop is made
        // when the Started event comes. Until then the window shows a stop in progress.
        stopWhenStarted_ = true;
        return S_OK;
    }
    const HRESULT hr = StopSharing() ? wifiManager_.ForceStop() : wifiManager_.StopUsing();
    if (hr == S_OK) {
        OnStoppedUsing();
    }
    return hr;
}

bool CQuillmoorDlg::StartStillPending() {
    bool started = true;
    if (wifiManager_.IsStarted(&started) != S_OK || started) {
        return false;
    }
    // The manager has not heard of the start (yet): when the service itself says active, the
    // start's notification is still on its way; otherwise another program stopped it.
    wlan::WLAN_HOSTED_NETWORK_STATE state = wlan::wlan_hosted_network_idle;
    return wifiManager_.QueryServiceState(&state) == S_OK &&
           state == wlan::wlan_hosted_network_active;
}

void CQuillmoorDlg::StopAfterPendingStart() {
    if (!stopWhenStarted_) {
        return;
    }
    stopWhenStarted_ = false;
    if (!hostedNetworkStarted_) {
        return;
    }
    TakeRefusal();
    const HRESULT hr = StopHotspot();
    if (hr != S_OK) {
        ShowFailure(kStopFailed, hr, TakeRefusal());
        RestoreInputsAfterFailure(true, hr);
    }
}

void CQuillmoorDlg::OnStoppedUsing() {
    if (!hostedNetworkStarted_) {
        return;
    }
    LogEvent(u"Stopped using hosted network.");
    StopSharing();
    hostedNetworkStarted_ = false;
    host_->Enable(IDC_START_BUTTON, true);
    host_->Enable(IDC_STOP_BUTTON, false);
    UnlockInputs();
}

void CQuillmoorDlg::LockInputs() {
    for (int id :
         {IDC_NAME_EDIT, IDC_KEY_EDIT, IDC_SHARE_FROM_COMBO, IDC_START_BUTTON, IDC_STOP_BUTTON,
          IDC_REFRESH_BUTTON, IDC_MAX_CLIENTS_EDIT, IDC_MAX_CLIENTS_SPIN}) {
        host_->Enable(id, false);
    }
}

void CQuillmoorDlg::UnlockInputs() {
    host_->Enable(IDC_NAME_EDIT, true);
    host_->Enable(IDC_KEY_EDIT, true);
    if (isAdministrator_ && sharingPolicyAllows_ && sharingAllowed_) {
        host_->Enable(IDC_SHARE_FROM_COMBO, true);
    }
    host_->Enable(IDC_START_BUTTON, !hostedNetworkStarted_);
    host_->Enable(IDC_STOP_BUTTON, hostedNetworkStarted_);
    host_->Enable(IDC_REFRESH_BUTTON, true);
    host_->Enable(IDC_MAX_CLIENTS_EDIT, true);
    host_->Enable(IDC_MAX_CLIENTS_SPIN, true);
}

std::u16string CQuillmoorDlg::TakeRefusal() {
    return services_.refusals != nullptr ? services_.refusals->TakeLastRefusal() : std::u16string();
}

void CQuillmoorDlg::ShowFailure(std::u16string_view failure, HRESULT hr,
                                std::u16string_view reason) {
    // A service that refused in words: they come before the code.
    HRESULT formatted = S_OK;
    const std::u16string text =
        reason.empty() ? qm::FormatBounded(256, &formatted, u"%s. Error code %x.", failure,
                                           static_cast<std::uint32_t>(hr))
                       : qm::FormatBounded(1024, &formatted, u"%s. %s Error code %x.", failure,
                                           reason, static_cast<std::uint32_t>(hr));
    ShowError(FAILED(formatted) ? std::u16string(failure) : text);
}

void CQuillmoorDlg::RestoreInputsAfterFailure(bool stopping, HRESULT hr) {
    if (stopping && hostedNetworkStarted_ && hr == QM_E_INVALID_STATE) {
        // The hosted network is no longer active (stopped by another program): the window
        // takes it as stopped.
        bool started = true;
        if (wifiManager_.IsStarted(&started) == S_OK && !started) {
            OnStoppedUsing();
            return;
        }
    }
    if (networkUnavailable_) {
        return;  // both buttons stay disabled until the hosted network is available again
    }
    if (hostedNetworkStarted_) {
        host_->Enable(IDC_START_BUTTON, false);
        host_->Enable(IDC_STOP_BUTTON, true);
        EnableSettingsInputs(false);
    } else {
        UnlockInputs();
    }
}
