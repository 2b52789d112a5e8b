// The command runner that runs real processes, through RunCommand (library qm_process).
#pragma once

#include <string>
#include <string_view>

#include "platform/command_runner.h"
#include "util/run_command.h"

class ProcessCommandRunner final : public CommandRunner {
public:
    bool RunCommand(std::u16string_view commandLine, std::string* output) override {
        return ::RunCommand(commandLine, output);
    }
};
