// The hosted network's events, drained from the notification queue on the window's thread.
#include "ui/quillmoor_dlg.h"

void CQuillmoorDlg::ProcessNotifications() {
    if (notificationSink_ == nullptr) {
        return;
    }
    while (CHostedNetworkNotification* record = notificationSink_->Pop()) {
        CRefObject* payload = record->payload;
        if (payload != nullptr) {
            payload->AddRef();  // held for the dispatch
        }
        switch (record->Kind()) {
            case NotificationKind::Started:
                LogEvent(u"Hosted network is now started.");
                SetStatusTexts(kStatusActive, kRouterOn);
                StopAfterPendingStart();  // a Stop pressed before the start was reported
                break;
            case NotificationKind::Stopped:
                LogEvent(u"Hosted network is now stopped.");
                SetStatusTexts(kStatusIdle, kRouterOff);
                break;
            case NotificationKind::StationJoined:
                AddClient(record->Device());
                break;
            case NotificationKind::StationLeft:
                RemoveClient(record->Device());
                break;
            case NotificationKind::Unavailable:
                HandleUnavailable();
                break;
            case NotificationKind::Available:
                HandleAvailable();
                break;
            default:
                break;  // an unknown kind is released without action
        }
        if (payload != nullptr) {
            payload->Release();
        }
        record->Release();
    }
}

void CQuillmoorDlg::HandleUnavailable() {
    LogEvent(u"Hosted network is not available on current NIC(s).");
    SetStatusTexts(kStatusUnavailable, kRouterOff);
    networkUnavailable_ = true;
    hostedNetworkStarted_ = false;
    stopWhenStarted_ = false;  // nothing runs that could still be stopped
    StopSharing();
    host_->Enable(IDC_START_BUTTON, false);
    host_->Enable(IDC_STOP_BUTTON, false);
    host_->Enable(IDC_SHARE_FROM_COMBO, false);
}

void CQuillmoorDlg::HandleAvailable() {
    LogEvent(u"Hosted network is available on current NIC(s).");
    SetStatusTexts(kStatusIdle, kRouterOff);
    networkUnavailable_ = false;
    hostedNetworkStarted_ = false;
    stopWhenStarted_ = false;  // the settings read now tell what runs
    LoadSettings();
    if (isAdministrator_ && sharingPolicyAllows_) {
        if (sharingManager_ != nullptr) {
            sharingManager_->Reinitialize();
            RefreshShareFromList();
        } else if (EnsureSharingManager() == S_OK) {
            // A new manager has just enumerated the connections.
            RefreshShareFromList();
        }
    }
    if (hostedNetworkStarted_) {
        // The settings just read say the hosted network runs: as while started, only Stop.
        host_->Enable(IDC_START_BUTTON, false);
        host_->Enable(IDC_STOP_BUTTON, true);
        EnableSettingsInputs(false);
        return;
    }
    host_->Enable(IDC_START_BUTTON, true);
    host_->Enable(IDC_STOP_BUTTON, false);
    UnlockInputs();
}
