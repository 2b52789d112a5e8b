/*
 * Formats each UUID as text and compares it with fixed strings for two interface names and the
 * empty name, then checks that equal names agree and different ones do not.
 */
#include "platform/linux/common/name_uuid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qm::lnx {
namespace {

std::string Text(const UuidBytes& u) {
    // 32 hex digits, 4 hyphens and the terminating null make exactly 37 bytes.
    char out[37];
    std::snprintf(out, sizeof out,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0],
                  u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13],
                  u[14], u[15]);
    return out;
}

TEST(InterfaceUuidTest, IsTheVersion5UuidOfTheNameInOurNamespace) {
    // Reference values computed independently (RFC 4122 SHA-1 name-based UUIDs).
    struct Case {
        const char* name;
        const char* uuid;
    } cases[] = {
        {"eth0", "3bd16e1d-64ce-5966-a1b7-b3f84fcbc308"},
        {"wlan0", "11b25bea-b586-54eb-b91a-7747bca88136"},
        {"", "b673198b-4c7e-5746-8d07-dffa47acf798"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(InterfaceUuid(c.name)), c.uuid) << c.name;
    }
    // A literal and a std::string with the same characters must give the same bytes.
    EXPECT_EQ(InterfaceUuid("eth0"), InterfaceUuid(std::string("eth0")));
    EXPECT_NE(InterfaceUuid("eth0"), InterfaceUuid("eth1"));
}

}  // namespace
}  // namespace qm::lnx
