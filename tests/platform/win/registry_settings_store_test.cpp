// The user's options in the registry, under a key of the test's own that it removes again.
#include "platform/win/settings/registry_settings_store.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps two runs at the same time from sharing, or deleting,
        // each other's key.
        key_ = L"Software\\Brakenfield\\QuillmoorTests\\Store" +
               std::to_wstring(GetCurrentProcessId());
        // A run that broke off may have left a key under a reused process id. The first test needs
        // it gone, since its first read expects no key at all.
        RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }

    std::wstring key_;
};

TEST_F(RegistryStoreTest, KeepsNumbersAsDwordsAndIgnoresOtherTypes) {
    RegistrySettingsStore store(key_);
    EXPECT_FALSE(store.ReadInt("IdleStop").has_value());  // not even the key exists
    EXPECT_TRUE(store.WriteInt("IdleStop", 1));
    EXPECT_TRUE(store.WriteInt("IdleStopMinutes", 120));
    EXPECT_TRUE(store.WriteInt("Negative", -3));
    // A second store object over the same key finds the value, so it must have reached the
    // registry and not just the first object's memory.
    EXPECT_EQ(RegistrySettingsStore(key_).ReadInt("IdleStop"), 1);
    EXPECT_EQ(store.ReadInt("IdleStopMinutes"), 120);
    EXPECT_EQ(store.ReadInt("Negative"), -3);

    DWORD type = 0, data = 0, size = sizeof(data);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), L"IdleStopMinutes", RRF_RT_ANY, &type,
                           &data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(data, 120u);

    const wchar_t text[] = L"12";
    // The size is 6 bytes, two digits and the terminator at two bytes each. The text looks like a
    // number, yet ReadInt must give nothing for it.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"Text", REG_SZ, text, sizeof(text)),
              ERROR_SUCCESS);
    EXPECT_FALSE(store.ReadInt("Text").has_value());
}

TEST(RegistryStore, TheUsersKeyIsTheProgramsOwn) {
    EXPECT_EQ(std::wstring(RegistrySettingsStore::kDefaultKey),
              L"Software\\Brakenfield\\Quillmoor\\Settings");
}

}  // namespace
