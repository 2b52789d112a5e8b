// The notification area icon's tooltip for each state and count, and the texts of the device
// notifications.
#include "ui/desktop_texts.h"

#include <gtest/gtest.h>

#include "util/text.h"

namespace {

TEST(DesktopTextsTest, TrayToolTipForEachStateAndCount) {
    // Only the active state shows the count, and its wording has three forms: 0 gives "no device",
    // 1 the singular, and 2 or more the plural. The rows for 10 and 100 check that numbers of
    // several digits come out whole.
    const struct {
        TrayStatus status;
        std::u16string_view text;
    } cases[] = {
        {{TrayState::Idle, 0}, u"Quillmoor: the hotspot is off"},
        {{TrayState::Idle, 3}, u"Quillmoor: the hotspot is off"},  // a count left over says nothing
        {{TrayState::Active, 0}, u"Quillmoor: the hotspot is on, no device connected"},
        {{TrayState::Active, 1}, u"Quillmoor: the hotspot is on, 1 device connected"},
        {{TrayState::Active, 2}, u"Quillmoor: the hotspot is on, 2 devices connected"},
        {{TrayState::Active, 10}, u"Quillmoor: the hotspot is on, 10 devices connected"},
        {{TrayState::Active, 100}, u"Quillmoor: the hotspot is on, 100 devices connected"},
        {{TrayState::Unavailable, 0}, u"Quillmoor: the hotspot is unavailable"},
    };
    for (const auto& c : cases) {
        // The expected text goes into the failure message as UTF-8, which tells the rows of the
        // table apart.
        EXPECT_EQ(TrayToolTip(c.status), c.text) << qm::Utf16ToUtf8(c.text);
    }
}

TEST(DesktopTextsTest, DeviceNotificationNamesTheDeviceAndTheCount) {
    // An empty name makes the address alone the subject of the body; otherwise the name comes
    // first with the address in brackets, as in "laptop (00-11-22-33-44-55)". The summary depends
    // only on the direction, and the count follows the same three forms as the tooltip.
    const struct {
        bool joined;
        std::u16string_view mac;
        std::u16string_view name;
        int connected;
        std::u16string_view summary;
        std::u16string_view body;
    } cases[] = {
        {true, u"A4-83-E7-1C-52-09", u"", 1, u"A device joined the hotspot",
         u"A4-83-E7-1C-52-09 joined; 1 device connected."},
        {true, u"00-11-22-33-44-55", u"laptop", 3, u"A device joined the hotspot",
         u"laptop (00-11-22-33-44-55) joined; 3 devices connected."},
        {false, u"A4-83-E7-1C-52-09", u"pixel", 0, u"A device left the hotspot",
         u"pixel (A4-83-E7-1C-52-09) left; no device connected."},
        {false, u"00-11-22-33-44-55", u"", 2, u"A device left the hotspot",
         u"00-11-22-33-44-55 left; 2 devices connected."},
    };
    for (const auto& c : cases) {
        // The count is passed in as a finished number, so the row that leaves with 0 reads "no
        // device connected".
        const DeviceNotice notice = DeviceNotification(c.joined, c.mac, c.name, c.connected);
        EXPECT_EQ(notice.summary, c.summary);
        EXPECT_EQ(notice.body, c.body) << qm::Utf16ToUtf8(notice.body);
    }
}

}  // namespace
