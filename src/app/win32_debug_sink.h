// The Windows program's debugger output: every line the program writes for a debugger goes
// to OutputDebugString, and in a smoke run also into a file.
#pragma once

#include <string>
#include <string_view>

namespace win32app {

// Installs the sink. With a non-empty `logFile`, each line is also appended there.
void InstallDebugSink(const std::wstring& logFile);

// Text that is valid UTF-8 with other than ASCII characters goes out as UTF-16
// (OutputDebugStringW); anything else as the bytes it is (OutputDebugStringA), which is what
// console tools print in the console's code page.
void WriteDebuggerOutput(std::string_view bytes);

}  // namespace win32app
