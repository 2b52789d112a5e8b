/*
 * Runs MakeRandomKey against a scripted byte source and checks both its return value and the key
 * it leaves behind. A scripted byte below 248 gives the character at index byte modulo 62, larger
 * bytes are passed over, and 16 accepted bytes make a key. When the source fails first, the call
 * returns false and the caller's string keeps its old text.
 */
#include "wlan/random_key.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Gives the scripted bytes in order (zeros once they run out, unless told to fail then).
class ScriptedSource : public RandomSource {
public:
    ScriptedSource(std::vector<std::uint8_t> bytes, bool failWhenEmpty)
        : bytes_(bytes.begin(), bytes.end()), failWhenEmpty_(failWhenEmpty) {}
    bool Fill(std::uint8_t* out, std::size_t count) override {
        // Failure is decided only at the start of a call: a request the script can meet in part
        // still succeeds, with zeros for the rest, even when failWhenEmpty_ is set.
        if (bytes_.empty() && failWhenEmpty_) {
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = bytes_.empty() ? 0 : bytes_.front();
            if (!bytes_.empty()) {
                bytes_.pop_front();
            }
        }
        return true;
    }

private:
    std::deque<std::uint8_t> bytes_;
    bool failWhenEmpty_;
};

std::vector<std::uint8_t> Repeat(std::uint8_t value, std::size_t count) {
    return std::vector<std::uint8_t>(count, value);
}

std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RandomKey, EachByteBelow248PicksOneOf62CharactersAndTheRestAreSkipped) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool failWhenEmpty;
        bool made;
        std::u16string key;
    };
    // 248 is 4 times 62, so each character has four byte values: 0, 62, 124 and 186 give A, while
    // 61, 123, 185 and 247 give 9.
    const std::vector<std::uint8_t> alphabetEdges = {0,   25,  26,  51,  52, 61, 62, 123,
                                                     124, 185, 186, 247, 1,  2,  3,  4};
    const Case cases[] = {
        {"letters, digits and wrap-around", alphabetEdges, false, true, u"AZaz09A9A9A9BCDE"},
        {"bytes of 248 and up are skipped",
         Join(Repeat(248, 8), Join(Repeat(255, 8), alphabetEdges)), false, true,
         u"AZaz09A9A9A9BCDE"},
        {"more draws when a whole batch is skipped", Join(Repeat(250, 32), alphabetEdges), false,
         true, u"AZaz09A9A9A9BCDE"},
        {"the source fails at once", {}, true, false, u"unchanged"},
        {"the source fails before 16 usable bytes", Join(Repeat(3, 10), Repeat(255, 22)), true,
         false, u"unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSource source(c.bytes, c.failWhenEmpty);
        std::u16string key = u"unchanged";
        EXPECT_EQ(MakeRandomKey(source, &key), c.made);
        EXPECT_EQ(key, c.key);
    }
}

}  // namespace
