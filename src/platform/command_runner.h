// Runs one of the program's fixed console command lines and optionally captures what the tool
// prints. The Windows back end runs real hidden processes; the other back ends carry the lines
// out by their own means and answer in the layout of the Windows tools.
#pragma once

#include <string>
#include <string_view>

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // True when the command ran (its own exit code is not looked at). When `output` is given,
    // it is replaced by the captured standard output and error only on success.
    virtual bool RunCommand(std::u16string_view commandLine, std::string* output) = 0;
};
