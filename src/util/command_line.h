// Command-line words as Windows programs read them, so that one fixed command line means the
// same tool and the same arguments on every OS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The first word of a command line (the tool) and the text that follows it, unchanged.
struct CommandLineHead {
    std::u16string tool;
    std::u16string_view arguments;
};

// Splits off the first word: leading spaces and tabs are skipped; a word that starts with a
// double quote runs to the next double quote, any other word to the next space or tab.
// False when there is no first word (an empty line or only spaces and tabs).
bool SplitCommandHead(std::u16string_view commandLine, CommandLineHead* head);

// Every word of the line: the first as SplitCommandHead finds it, the others by the usual
// Windows argument rules (double quotes group, "" inside quotes is a quote, 2n backslashes
// before a quote give n backslashes, 2n+1 give n backslashes and a literal quote).
// Empty when the line has no first word.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// True for a plain file name: not empty, not "." or "..", no path separator, drive colon or
// NUL. Only such names are looked up in the system's own tool directories.
bool IsBareToolName(std::u16string_view name);

}  // namespace qm
