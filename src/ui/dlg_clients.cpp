// The client list: one row per joined device, its address cells filled by the timer.
#include "ui/quillmoor_dlg.h"

#include <algorithm>
#include <array>
#include <iterator>

// Keeps the list view and clientDevices_ in step. AddClient takes a reference on the device,
// starts its address polling and adds a row whose item data is the bare device pointer;
// RemoveClient finds both by MAC address and drops the reference last. RefreshClientAddresses
// copies what the device has learned since into the empty cells. Tooltips and the details box draw
// on DetailsOf, which combines a device with the link data fetched by ListedClientLinks.
void CQuillmoorDlg::InitClientList() {
    const int width = host_->ListClientWidth(IDC_CLIENT_LIST) / 3;
    host_->ListInsertColumn(IDC_CLIENT_LIST, 0, u"MAC Address", width, LVCFMT_LEFT);
    host_->ListInsertColumn(IDC_CLIENT_LIST, 1, u"IP Address", width, LVCFMT_LEFT);
    host_->ListInsertColumn(IDC_CLIENT_LIST, 2, u"Host Name", width, LVCFMT_LEFT);
    host_->ListSetExtendedStyle(IDC_CLIENT_LIST, 0, LVS_EX_GRIDLINES);
}

// Handles a join. A null device is ignored, and a device the list cannot hold gets no row, no log
// line and no notification.
void CQuillmoorDlg::AddClient(CWlanDevice* device) {
    if (device == nullptr) {
        return;
    }
    // This reference belongs to clientDevices_. It keeps the pointer stored in the row valid until
    // RemoveClient releases it.
    device->AddRef();
    if (!clientDevices_.PushBack(device)) {
        device->Release();  // no memory for the entry: the join is dropped
        return;
    }
    // A device whose thread cannot be made stays listed with empty address cells.
    StartAddressPolling(device, discovery_);

    // Set before the tooltip is built, because DetailsOf subtracts it from the current time. Both
    // places choose the clock the same way, so the difference is a real duration.
    device->listedAt = services_.clock ? services_.clock() : std::chrono::steady_clock::now();
    const int index = host_->ListItemCount(IDC_CLIENT_LIST);
    host_->ListInsertItem(IDC_CLIENT_LIST, index, device->macText);
    // The other methods get from a row back to its device through this pointer.
    host_->ListSetItemData(IDC_CLIENT_LIST, index, device);
    // With no links passed, the first tooltip holds only the device's own data and the time since
    // listing; RefreshClientTips adds the link figures.
    host_->ListSetItemToolTip(IDC_CLIENT_LIST, index, ClientDetailsText(DetailsOf(*device, {})));

    LogEvent(u"Device \"" + std::u16string(device->macText) + u"\" joined the hosted network");
    // Runs after PushBack, so the count that NotifyDevice and UpdateTray report includes the new
    // device.
    NotifyDevice(true, *device);
    UpdateTray();
}

// Matches by MAC address, not by pointer, so the object passed in may differ from the one listed.
// A device that was never listed is ignored without a log line.
void CQuillmoorDlg::RemoveClient(CWlanDevice* device) {
    if (device == nullptr) {
        return;
    }
    CWlanDevice* listed = clientDevices_.RemoveFirst(
        [device](const CWlanDevice* d) { return SameMac(d->mac, device->mac); });
    if (listed == nullptr) {
        return;
    }
    if (discovery_.sleep) {
        StopAddressPolling(listed, discovery_.sleep);
    } else {
        StopAddressPolling(listed);
    }
    // The row is looked up by its item data because its position shifts as other rows are deleted.
    // The search ends at the deletion, so no stale index is used afterwards.
    for (int row = host_->ListNextItem(IDC_CLIENT_LIST, -1, LVNI_ALL); row != -1;
         row = host_->ListNextItem(IDC_CLIENT_LIST, row, LVNI_ALL)) {
        const auto* shown =
            static_cast<const CWlanDevice*>(host_->ListGetItemData(IDC_CLIENT_LIST, row));
        if (shown != nullptr && SameMac(shown->mac, listed->mac)) {
            host_->ListDeleteItem(IDC_CLIENT_LIST, row);
            break;
        }
    }
    LogEvent(u"Device \"" + std::u16string(device->macText) + u"\" left the hosted network");
    NotifyDevice(false, *listed);
    UpdateTray();
    // Gives up the reference AddClient took. It comes last because the row search and the
    // notification still read the object.
    listed->Release();
}

void CQuillmoorDlg::RefreshClientAddresses() {
    const int rows = host_->ListItemCount(IDC_CLIENT_LIST);
    for (int row = 0; row < rows; ++row) {
        // Rows with both cells filled are skipped, so a text once shown is not replaced. The
        // address and the name may arrive at different times, so a half-filled row is visited
        // again.
        if (!host_->ListGetItemText(IDC_CLIENT_LIST, row, 1).empty() &&
            !host_->ListGetItemText(IDC_CLIENT_LIST, row, 2).empty()) {
            continue;
        }
        auto* device = static_cast<CWlanDevice*>(host_->ListGetItemData(IDC_CLIENT_LIST, row));
        if (device == nullptr) {
            continue;
        }
        const std::u16string ip = device->ipText.Get();
        const std::u16string name = device->hostName.Get();
        if (!ip.empty()) {
            host_->ListSetItemText(IDC_CLIENT_LIST, row, 1, ip);
        }
        if (!name.empty()) {
            host_->ListSetItemText(IDC_CLIENT_LIST, row, 2, name);
        }
    }
}

// Starts from the device's own data and lets the first link with the same MAC address add signal
// and byte counts. Without a match those fields keep their defaults.
ClientDetails CQuillmoorDlg::DetailsOf(const CWlanDevice& device,
                                       const std::vector<ClientLink>& links) {
    ClientDetails details;
    details.mac = device.macText;
    details.ip = device.ipText.Get();
    details.name = device.hostName.Get();
    const auto now = services_.clock ? services_.clock() : std::chrono::steady_clock::now();
    details.connected = std::chrono::duration_cast<std::chrono::seconds>(now - device.listedAt);
    for (const ClientLink& link : links) {
        if (!SameMac(link.mac.data(), device.mac)) {
            continue;
        }
        // The back end's join time counts from before the window started, too.
        if (link.joined) {
            // The join time is a system clock value, unlike listedAt, so it needs its own
            // subtraction. A client that joined 600 seconds ago but was listed 20 seconds ago
            // shows 600.
            details.connected = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now() - *link.joined);
        }
        details.signalDbm = link.signalDbm;
        details.rxBytes = link.rxBytes;
        details.txBytes = link.txBytes;
        break;
    }
    if (details.connected && details.connected->count() < 0) {
        details.connected = std::chrono::seconds(0);  // clocks a moment apart
    }
    return details;
}

// Sends one request for all rows together. The result is empty when no row has a device or there
// is no link source.
std::vector<ClientLink> CQuillmoorDlg::ListedClientLinks() {
    std::vector<std::array<std::uint8_t, 6>> macs;
    const int rows = host_->ListItemCount(IDC_CLIENT_LIST);
    for (int row = 0; row < rows; ++row) {
        if (const auto* device =
                static_cast<const CWlanDevice*>(host_->ListGetItemData(IDC_CLIENT_LIST, row))) {
            std::array<std::uint8_t, 6> mac{};
            std::copy(std::begin(device->mac), std::end(device->mac), mac.begin());
            macs.push_back(mac);
        }
    }
    if (macs.empty() || services_.links == nullptr) {
        return {};
    }
    return services_.links->Links(macs);
}

// Fetches the links once and reuses them for each row; an empty list asks nothing.
void CQuillmoorDlg::RefreshClientTips() {
    const int rows = host_->ListItemCount(IDC_CLIENT_LIST);
    if (rows == 0) {
        return;
    }
    const std::vector<ClientLink> links = ListedClientLinks();
    for (int row = 0; row < rows; ++row) {
        if (const auto* device =
                static_cast<const CWlanDevice*>(host_->ListGetItemData(IDC_CLIENT_LIST, row))) {
            host_->ListSetItemToolTip(IDC_CLIENT_LIST, row,
                                      ClientDetailsText(DetailsOf(*device, links)));
        }
    }
}

void CQuillmoorDlg::ShowClientDetails() {
    const int row = host_->ListNextItem(IDC_CLIENT_LIST, -1, LVNI_SELECTED);
    const auto* device =
        row < 0 ? nullptr
                : static_cast<const CWlanDevice*>(host_->ListGetItemData(IDC_CLIENT_LIST, row));
    if (device == nullptr) {
        return;
    }
    // Asked about every listed client, as for the tooltips: a source that keeps counts only
    // for the clients it is asked about keeps them all.
    ClientDetails details = DetailsOf(*device, ListedClientLinks());
    if (services_.links != nullptr) {
        // The standard and width the hotspot runs with, which the client's link shares.
        for (const char c : qm::AirWords(services_.links->Air())) {
            details.hotspotAir += static_cast<char16_t>(static_cast<unsigned char>(c));
        }
    }
    const std::u16string text = ClientDetailsText(details);
    // The row's tooltip gets the same text as the box, so the two agree.
    host_->ListSetItemToolTip(IDC_CLIENT_LIST, row, text);
    host_->ShowMessageBox(text, kClientDetailsCaption, MB_OK | MB_ICONINFORMATION);
}
