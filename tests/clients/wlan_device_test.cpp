/*
 * Exercises the client objects kept for a wireless network: the text form of a MAC address,
 * identity by address across stations and devices, closing of a stored thread handle, and texts
 * that one thread writes while another reads. The objects are reference-counted, so each test ends
 * them with Release and not with delete.
 */
#include "clients/wlan_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clients/wlan_station.h"

namespace {

TEST(MacText, SixUpperCaseHexPairsJoinedByDashes) {
    struct Case {
        MacAddress mac;
        const char16_t* text;
    };
    const Case cases[] = {
        {{0x00, 0x1A, 0x2B, 0x3D, 0x4E, 0x5F}, u"00-1A-2B-3D-4E-5F"},
        {{0x0A, 0xBB, 0x0D, 0xEE, 0x0F, 0xF1}, u"0A-BB-0D-EE-0F-F1"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, u"00-00-00-00-00-00"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, u"FF-FF-FF-FF-FF-FF"},
        {{0x01, 0x10, 0x9A, 0xA9, 0x80, 0x08}, u"01-10-9A-A9-80-08"},
    };
    for (const auto& c : cases) {
        auto* device = new CWlanDevice(c.mac.data());
        EXPECT_EQ(device->macText, c.text);
        // Six pairs of two digits and five dashes make 17 characters; a size check also catches a
        // stray terminator at the end.
        EXPECT_EQ(device->macText.size(), 17u);
        EXPECT_TRUE(device->ipText.Get().empty());
        EXPECT_TRUE(device->hostName.Get().empty());
        EXPECT_EQ(device->threadHandle.load(), nullptr);
        EXPECT_EQ(device->polling.load(), 0);
        device->Release();
    }
}

TEST(ClientIdentity, AllSixBytesDecide) {
    const MacAddress base = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    auto* station = new CWlanStation(base.data());
    auto* device = new CWlanDevice(base.data());
    EXPECT_TRUE(device->SameClientAs(*station));
    EXPECT_TRUE(station->SameClientAs(*device));
    for (int i = 0; i < 6; ++i) {
        MacAddress other = base;
        // Flips the lowest bit of one byte, 0x10 to 0x11 for the first, so a comparison that skips
        // a byte fails with that byte's index in the message.
        other[i] ^= 0x01;
        auto* different = new CWlanDevice(other.data());
        EXPECT_FALSE(different->SameClientAs(*device)) << "byte " << i;
        different->Release();
    }
    station->Release();
    device->Release();
}

TEST(WlanDevice, DestructionClosesAStoredThreadHandle) {
    const MacAddress mac = {1, 2, 3, 4, 5, 6};
    auto* device = new CWlanDevice(mac.data());
    std::atomic<bool> release{false};
    // A handle whose thread is still running: destruction closes (detaches) it, never joins.
    auto* handle = new std::thread([&release] {
        while (!release.load()) {
            std::this_thread::yield();
        }
    });
    device->threadHandle.store(handle);
    device->polling.store(1);
    // The flag is still false here, so a join inside the destructor would never return, and
    // destroying a joinable std::thread without detaching it would end the process through
    // std::terminate.
    device->Release();
    release.store(true);
    // Give the detached thread time to finish touching `release` before the stack unwinds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(WlanDevice, TextsAreReadWholeWhileAnotherThreadWrites) {
    const MacAddress mac = {1, 2, 3, 4, 5, 6};
    auto* device = new CWlanDevice(mac.data());
    // The two texts differ in both length and letter, so a read that mixes them, such as 40 units
    // of b or an a followed by b, equals neither.
    const std::u16string a(40, u'a');
    const std::u16string b(300, u'b');
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // The writer goes on until the reader has read many times while it writes, however the
    // two threads are scheduled.
    std::thread writer([&] {
        // Both conditions must be met before the writer stops: 20000 rounds done and 1000 reads
        // counted. The two texts are set in opposite order, so each field swaps between short and
        // long on every round.
        for (int i = 0; i < 20000 || reads.load() < 1000; ++i) {
            device->ipText.Set(i % 2 ? a : b);
            device->hostName.Set(i % 2 ? b : a);
        }
        stop.store(true);
    });
    int torn = 0;
    while (!stop.load()) {
        // Both texts are fetched before either is checked. Empty is a valid result, because a read
        // can come before the first Set.
        for (const std::u16string& t : {device->ipText.Get(), device->hostName.Get()}) {
            if (!(t.empty() || t == a || t == b)) {
                ++torn;
            }
        }
        // The writer waits for this count to reach 1000; without it neither loop would end.
        reads.fetch_add(1);
    }
    // Joining before Release makes sure the writer is finished with the device when its reference
    // is given back.
    writer.join();
    EXPECT_EQ(torn, 0);
    device->Release();
}

}  // namespace
