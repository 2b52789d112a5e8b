/*
 * Splits a command line in two stages, because the tool word and the arguments follow different
 * quoting rules. SplitCommandHead cuts off the tool, in which backslashes are ordinary characters.
 * SplitCommandLine then walks the remaining text, skipping blanks and calling ReadArgument for
 * each word.
 */
#include "util/command_line.h"

#include <cstddef>

namespace qm {
namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Reads one argument starting at `pos` (not blank) and returns the position after it.
std::size_t ReadArgument(std::u16string_view line, std::size_t pos, std::u16string* word) {
    bool quoted = false;
    while (pos < line.size()) {
        const char16_t c = line[pos];
        if (c == u'\\') {
            std::size_t slashes = 0;
            while (pos < line.size() && line[pos] == u'\\') {
                ++slashes;
                ++pos;
            }
            // A run of backslashes is judged by what follows it. Three before a quote give one
            // backslash and a literal quote; two give one backslash and leave the quote to switch
            // quoting on the next pass.
            if (pos < line.size() && line[pos] == u'"') {
                word->append(slashes / 2, u'\\');
                if (slashes % 2 == 1) {
                    word->push_back(u'"');
                    ++pos;
                }
            } else {
                word->append(slashes, u'\\');
            }
            continue;
        }
        if (c == u'"') {
            // Quoting stays on after a doubled quote, so "a""b" yields a"b as one word.
            if (quoted && pos + 1 < line.size() && line[pos + 1] == u'"') {
                word->push_back(u'"');
                pos += 2;
            } else {
                // The quote itself is dropped and the word goes on: a"b c"d reads as ab cd.
                quoted = !quoted;
                ++pos;
            }
            continue;
        }
        if (!quoted && IsBlank(c)) {
            break;
        }
        word->push_back(c);
        ++pos;
    }
    return pos;
}

}  // namespace

bool SplitCommandHead(std::u16string_view commandLine, CommandLineHead* head) {
    std::size_t pos = 0;
    while (pos < commandLine.size() && IsBlank(commandLine[pos])) {
        ++pos;
    }
    if (pos == commandLine.size()) {
        return false;
    }
    std::size_t end = 0;
    std::size_t next = 0;
    if (commandLine[pos] == u'"') {
        ++pos;
        end = commandLine.find(u'"', pos);
        // Without a closing quote the tool takes the whole remainder and the arguments are empty.
        if (end == std::u16string_view::npos) {
            end = commandLine.size();
            next = end;
        } else {
            next = end + 1;
        }
    } else {
        end = pos;
        while (end < commandLine.size() && !IsBlank(commandLine[end])) {
            ++end;
        }
        next = end;
    }
    head->tool.assign(commandLine.substr(pos, end - pos));
    // This is a view into the caller's text, valid only as long as that text; the tool is a copy.
    head->arguments = commandLine.substr(next);
    return true;
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine) {
    std::vector<std::u16string> words;
    CommandLineHead head;
    if (!SplitCommandHead(commandLine, &head)) {
        return words;
    }
    words.push_back(std::move(head.tool));
    const std::u16string_view rest = head.arguments;
    std::size_t pos = 0;
    while (true) {
        while (pos < rest.size() && IsBlank(rest[pos])) {
            ++pos;
        }
        if (pos == rest.size()) {
            break;
        }
        std::u16string word;
        pos = ReadArgument(rest, pos, &word);
        // A word may be empty: a lone "" still counts as an argument.
        words.push_back(std::move(word));
    }
    return words;
}

bool IsBareToolName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    for (const char16_t c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u'\0') {
            return false;
        }
    }
    return true;
}

}  // namespace qm
