/*
 * Runs InetAddr over a table of texts and compares the four bytes it returns, most significant
 * first. Accepted rows have one to four parts in decimal, octal or hexadecimal; refused rows
 * expect the all-255 address.
 */
#include "clients/inet_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(InetAddr, ReadsTheFormsOfInetAddr) {
    struct Case {
        std::string text;
        Ipv4Address address;
    };
    const Ipv4Address none = {255, 255, 255, 255};
    // The last part fills the bytes left over, so its limit depends on the number of parts: 258 in
    // 10.1.258 is 1*256+2 and gives 1 and 2, while 16777216 in 10.16777216 is 2^24, one more than
    // three bytes hold. The s suffix on the last row keeps the NUL inside the string; without it
    // the text would end at 1.2, a valid two-part address.
    const Case cases[] = {
        {"192.168.137.23", {192, 168, 137, 23}},
        {"0.0.0.0", {0, 0, 0, 0}},
        {"255.255.255.255", {255, 255, 255, 255}},
        {"10.1", {10, 0, 0, 1}},                      // a.b: b fills three bytes
        {"10.1.258", {10, 1, 1, 2}},                  // a.b.c: c fills two bytes
        {"3232270615", {192, 168, 137, 23}},          // a: one 32-bit number
        {"0x7f.1", {127, 0, 0, 1}},                   // hexadecimal part
        {"0300.0250.0211.027", {192, 168, 137, 23}},  // octal parts
        {"1.2.3.4 trailing", {1, 2, 3, 4}},           // whitespace ends the address
        {"1.2.3.4\r\n", {1, 2, 3, 4}},
        {"", none},
        {"256.1.1.1", none},
        {"1.2.3.256", none},
        {"10.16777216", none},
        {"4294967296", none},
        {"1.2.3.4.5", none},
        {"1.2.3.", none},
        {".1.2.3", none},
        {"08.1.1.1", none},
        {"1.2.3.4x", none},
        {"0x.1.1.1", none},
        {"-1.2.3.4", none},
        {"static\r\n192.168.137.9", none},
        {"\xc3\xa9", none},
        {"1.2\0.3.4"s, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InetAddr(c.text), c.address) << "text: [" << c.text << "]";
    }
}

}  // namespace
