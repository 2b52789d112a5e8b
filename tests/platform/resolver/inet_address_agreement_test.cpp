// The client code reads addresses without the socket library; here its reading is held
// against the C library's inet_aton, which defines what such text means.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "clients/inet_address.h"

namespace {

Ipv4Address LibraryReading(const std::string& text) {
    in_addr address{};
    if (inet_aton(text.c_str(), &address) == 0) {
        return {255, 255, 255, 255};
    }
    Ipv4Address bytes;
    std::memcpy(bytes.data(), &address.s_addr, 4);
    return bytes;
}

TEST(InetAddrAgreement, SameReadingAsTheCLibrary) {
    const std::string fixed[] = {
        "192.168.137.23",
        "10.1",
        "10.1.258",
        "3232270615",
        "0x7f.1",
        "0300.0250.0211.027",
        "1.2.3.4 x",
        "1.2.3.4\r\n",
        "",
        "256.1.1.1",
        "1.2.3.256",
        "10.16777216",
        "4294967296",
        "1.2.3.4.5",
        "1.2.3.",
        ".1",
        "08",
        "0x",
        "0x.1",
        "0",
        "00",
        "0xffffffff",
        "1.0xffffff",
        "1..2",
        " 1.2.3.4",
        "1.2.3.4\t",
        "0X1F.1",
    };
    for (const std::string& text : fixed) {
        EXPECT_EQ(InetAddr(text), LibraryReading(text)) << "text: [" << text << "]";
    }
    // Random short texts over the characters that matter.
    const std::string alphabet = "0123456789.xXaAfFgG \t\r\n-+";
    std::mt19937 random(11);
    for (int i = 0; i < 200000; ++i) {
        std::string text(random() % 14, ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        ASSERT_EQ(InetAddr(text), LibraryReading(text)) << "text: [" << text << "]";
    }
}

}  // namespace
