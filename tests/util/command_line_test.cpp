/*
 * Checks the command line helpers: one splits a whole line into words, one takes off just the tool
 * and leaves the rest untouched, and one judges whether a tool name is a plain file name. The
 * first and last run through tables of inputs and expected results, and the input is printed when
 * a case fails.
 */
#include "util/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::u16string>;

TEST(CommandLine, SplitsIntoWordsByWindowsRules) {
    struct Case {
        std::u16string_view line;
        Words words;
    };
    // In the case with doubled quotes, the first quote opens a group, each pair inside it yields
    // one literal quote, and the last quote closes it. An empty pair standing alone still makes a
    // word, an empty one.
    const Case cases[] = {
        {u"arp -a", {u"arp", u"-a"}},
        {u"netsh wlan set hostednetwork mode=allow",
         {u"netsh", u"wlan", u"set", u"hostednetwork", u"mode=allow"}},
        {u"  \tseq  1\t\t3  ", {u"seq", u"1", u"3"}},
        {u"printf \"%s|\" \"a b\" c", {u"printf", u"%s|", u"a b", u"c"}},
        {u"\"my tool\" x", {u"my tool", u"x"}},
        {u"\"unterminated tool", {u"unterminated tool"}},
        {u"t \"\" end", {u"t", u"", u"end"}},
        {u"t a\"b c\"d", {u"t", u"ab cd"}},
        {u"t \"say \"\"hi\"\"\"", {u"t", u"say \"hi\""}},
        {u"t \\\"q", {u"t", u"\"q"}},          // 1 backslash + quote: literal quote
        {u"t \\\\\"a b\"", {u"t", u"\\a b"}},  // 2 backslashes + quote: one backslash, group
        {u"t a\\\\b c\\", {u"t", u"a\\\\b", u"c\\"}},  // backslashes alone stay as they are
        {u"t $HOME;x|y&z", {u"t", u"$HOME;x|y&z"}},    // no shell: nothing is special
        {u"", {}},
        {u"   \t ", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qm::SplitCommandLine(c.line), c.words)
            << std::string(c.line.begin(), c.line.end());
    }
}

TEST(CommandLine, HeadKeepsTheArgumentsUnchanged) {
    qm::CommandLineHead head;
    ASSERT_TRUE(qm::SplitCommandHead(u"  cmd /c echo \"a  b\"", &head));
    EXPECT_EQ(head.tool, u"cmd");
    EXPECT_EQ(head.arguments, u" /c echo \"a  b\"");
    // The closing quote ends the tool here even with no blank after it, whereas in the full split
    // a word runs on past a closing quote.
    ASSERT_TRUE(qm::SplitCommandHead(u"\"arp\"-a", &head));
    EXPECT_EQ(head.tool, u"arp");
    EXPECT_EQ(head.arguments, u"-a");
    ASSERT_TRUE(qm::SplitCommandHead(u"true", &head));
    EXPECT_EQ(head.tool, u"true");
    EXPECT_TRUE(head.arguments.empty());
    EXPECT_FALSE(qm::SplitCommandHead(u" \t ", &head));
    EXPECT_FALSE(qm::SplitCommandHead(u"", &head));
}

TEST(CommandLine, OnlyPlainFileNamesAreToolNames) {
    struct Case {
        std::u16string_view name;
        bool bare;
    };
    // The name with a zero inside needs its length of 3 spelled out, or the view would end after
    // the first letter. C:arp has no slash but still names a drive, so it is refused too.
    const Case cases[] = {
        {u"arp", true},    {u"netsh.exe", true},  {u"my tool", true},
        {u"", false},      {u".", false},         {u"..", false},
        {u"./seq", false}, {u"/bin/true", false}, {u"..\\arp", false},
        {u"C:arp", false}, {u"sub/tool", false},  {std::u16string_view(u"a\0b", 3), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qm::IsBareToolName(c.name), c.bare) << std::string(c.name.begin(), c.name.end());
    }
}

}  // namespace
