/*
 * Checks the buffers a service hands out, the error code kept for a failed allocation, and the
 * rules for hotspot keys. ServiceMemory records what it has allocated: Allocate and Copy add to
 * the record, Free takes away from it, and the destructor releases what is left. The key cases run
 * through one table, where a flag chooses between the passphrase rules and the raw key rule.
 */
#include "platform/hosted/service_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "platform/hosted/key_rules.h"

namespace qm::hosted {
namespace {

TEST(ServiceMemoryTest, BuffersAreZeroFilledCopiedAndCountedUntilFreed) {
    ServiceMemory memory;
    auto* zeroed = static_cast<std::uint8_t*>(memory.Allocate(24));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(zeroed[i], 0) << i;
    }
    const char text[] = "reply";
    // `sizeof` counts the terminating NUL, so six bytes are copied and the result can be compared
    // as a string.
    auto* copy = static_cast<char*>(memory.Copy(text, sizeof text));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "reply");
    EXPECT_NE(static_cast<void*>(copy), static_cast<const void*>(text));
    void* empty = memory.Allocate(0);
    EXPECT_NE(empty, nullptr) << "a zero-byte request still gives a buffer to free";
    EXPECT_EQ(memory.Outstanding(), 3u);

    EXPECT_TRUE(memory.Free(copy));
    EXPECT_TRUE(memory.Free(empty));
    EXPECT_EQ(memory.Outstanding(), 1u);
    // Freeing null succeeds and leaves the count alone, so a caller need not test for it first.
    EXPECT_TRUE(memory.Free(nullptr));
    EXPECT_EQ(memory.Outstanding(), 1u);
    // `zeroed` is left for the destructor: the leak checker of the asan preset fails the run
    // if it is not freed there.
}

TEST(ServiceMemoryTest, ForeignAndSecondFreesAreRefusedAndFreeNothing) {
    ServiceMemory memory;
    // Each instance keeps its own record: a buffer from one is as foreign to the other as the
    // address of a local variable.
    ServiceMemory other;
    void* ours = memory.Allocate(8);
    void* theirs = other.Allocate(8);
    int local = 0;
    EXPECT_FALSE(memory.Free(&local));
    EXPECT_FALSE(memory.Free(theirs));
    EXPECT_EQ(other.Outstanding(), 1u) << "the other service's buffer is still there";
    EXPECT_TRUE(other.Free(theirs));
    EXPECT_TRUE(memory.Free(ours));
    // The first Free took the address out of the record, so the same value is now refused like a
    // foreign pointer and the count does not drop below zero.
    EXPECT_FALSE(memory.Free(ours)) << "freed twice";
    EXPECT_EQ(memory.Outstanding(), 0u);
}

TEST(ServiceMemoryTest, LastAllocationErrorIsPerThread) {
    SetLastAllocationError(ERROR_NOT_ENOUGH_MEMORY);
    // Neither the value this thread has set nor the expected one, so ERROR_SUCCESS below can only
    // have come from the new thread.
    Win32Error seenElsewhere = ERROR_GEN_FAILURE;
    std::thread([&] {
        seenElsewhere = LastAllocationError();
        // Must not reach the first thread, which still finds its own value after the join.
        SetLastAllocationError(ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(seenElsewhere, ERROR_SUCCESS);
    EXPECT_EQ(LastAllocationError(), ERROR_NOT_ENOUGH_MEMORY);
}

struct KeyCase {
    const char* what;
    // The exact bytes passed in; for a valid passphrase they include the terminating NUL.
    std::vector<std::uint8_t> bytes;
    bool passphrase;
    bool valid;
};

// The length comes from the view, so a NUL inside the text is kept if the caller passes a string
// with an explicit length. `withNul` false leaves the end unterminated.
std::vector<std::uint8_t> Text(std::string_view text, bool withNul = true) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (withNul) {
        bytes.push_back(0);
    }
    return bytes;
}

TEST(KeyRulesTest, PassphrasesAndRawKeys) {
    // Passphrases hold 8 to 63 printable ASCII characters plus a NUL, so 8 characters are passed
    // as 9 bytes. The unterminated case also has 9 bytes and fails on its last one alone. The
    // cases with a bad character have an acceptable length, so the character decides. The DEL
    // literal is split because "12" would otherwise be read as more hex digits of the escape.
    const KeyCase cases[] = {
        {"8 characters", Text("12345678"), true, true},
        {"63 characters", Text(std::string(63, 'k')), true, true},
        {"spaces and punctuation", Text("spaces are ~fine!"), true, true},
        {"7 characters", Text("1234567"), true, false},
        {"64 characters", Text(std::string(64, 'k')), true, false},
        {"no terminating NUL", Text("123456789", false), true, false},
        {"a tab", Text("tab\there1"), true, false},
        {"a line break", Text("line\nbreak!"), true, false},
        {"DEL",
         Text("delete\x7f"
              "12"),
         true, false},
        {"not ASCII", Text("caf\xc3\xa9 au lait"), true, false},
        {"NUL inside", Text(std::string("abcd\0efgh", 9)), true, false},
        {"raw key of 32 bytes", std::vector<std::uint8_t>(32, 0xA5), false, true},
        {"raw key of 31 bytes", std::vector<std::uint8_t>(31, 0xA5), false, false},
        {"raw key of 33 bytes", std::vector<std::uint8_t>(33, 0xA5), false, false},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(
            IsValidKey(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), c.passphrase),
            c.valid)
            << c.what;
    }
}

}  // namespace
}  // namespace qm::hosted
