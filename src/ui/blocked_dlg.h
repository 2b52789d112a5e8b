// The blocked devices box's logic (template IDD_BLOCKED_DEVICES): the devices kept off the
// hotspot, Unblock for the chosen one, and an address typed in to block. Every change goes
// to the hosted network's AccessControl at once; the list is read back after each.
//
//   CBlockedDlg box(access, log);
//   host->RunChildDialog(IDD_BLOCKED_DEVICES, &box);
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access_control.h"
#include "ui/dialog_host.h"

class CBlockedDlg : public ChildDialogHandler {
public:
    // `log` receives a line for every change made (the window's event log).
    CBlockedDlg(AccessControl* access, std::function<void(std::u16string_view)> log)
        : access_(access), log_(std::move(log)) {}

    // The list as last read.
    const std::vector<MacAddress>& Blocked() const { return blocked_; }

    void SetHost(DialogHost* host) override { host_ = host; }
    bool OnInitDialog() override;
    // Unblock, Block, Close; Enter blocks the typed address when there is one, else closes.
    void OnCommand(int controlId, int notifyCode) override;
    void OnLinkClick(int) override {}
    void OnTimer(unsigned) override {}
    void OnAppMessage() override {}
    void OnClose() override;
    bool OnSysCommand(unsigned) override { return false; }

    static constexpr std::u16string_view kCaption = u"Blocked devices";
    static constexpr std::u16string_view kBadMac =
        u"Type the device's MAC address as six pairs of hexadecimal digits joined by dashes or "
        u"colons, such as 00-1A-2B-3C-4D-5E. A group or broadcast address, or one of only zeros, "
        u"is no single device.";
    static constexpr std::u16string_view kChooseFirst = u"Choose a device in the list first.";

private:
    void Refill();
    void UnblockChosen();
    void BlockTyped();
    void ShowFailure(std::u16string_view what, Win32Error rc);

    DialogHost* host_ = nullptr;
    AccessControl* access_;
    std::function<void(std::u16string_view)> log_;
    std::vector<MacAddress> blocked_;
};
