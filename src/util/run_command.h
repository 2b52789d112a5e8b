// Runs a console command line hidden and optionally captures what the tool prints.
// Implemented per OS in src/platform/<os>/process (library qm_process).
#pragma once

#include <string>
#include <string_view>

// Runs `commandLine` and returns once the tool has ended. The first word names the tool; it
// must be a plain file name and is taken from the system's own tool directories only (the
// Windows system directory; /usr/sbin, /usr/bin, /sbin, /bin elsewhere), never from the
// current or the program's directory and never through PATH. The tool's standard output and
// error go to one pipe that is drained while it runs; each chunk goes to the debugger output
// and, when the program has a usable standard output, is echoed there.
// True when the tool was started and has ended (its exit code is not looked at); `output`
// (optional) is then replaced by everything the tool printed. False when the line names no
// usable tool or a pipe or the process could not be made; `output` is then left unchanged.
// Safe to call from any number of threads at once.
bool RunCommand(std::u16string_view commandLine, std::string* output);
