/*
 * Sends debug text to the debugger and, when a log file could be opened, appends the same bytes to
 * it. InstallDebugSink registers a callback; each piece of text goes through WriteDebuggerOutput,
 * which picks the wide or the byte form, and then unconverted to the file. The callback's copies
 * share the open file, which closes with the last of them.
 */
#include <windows.h>

#include "app/win32_debug_sink.h"

#include <cstdio>
#include <memory>

#include "util/debug_output.h"

namespace win32app {
namespace {

bool IsAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The UTF-16 form of `bytes` when they are valid UTF-8; empty otherwise.
std::wstring FromStrictUtf8(std::string_view bytes) {
    const int length = static_cast<int>(bytes.size());
    // This call only counts UTF-16 units. MB_ERR_INVALID_CHARS makes malformed input give 0
    // instead of replacement characters, so the caller can fall back to the raw bytes; the two
    // bytes C3 A9 give 1.
    const int needed =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), needed);
    return wide;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void WriteDebuggerOutput(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    if (!IsAscii(bytes)) {
        const std::wstring wide = FromStrictUtf8(bytes);
        if (!wide.empty()) {
            OutputDebugStringW(wide.c_str());
            return;
        }
    }
    const std::string text(bytes);  // NUL-terminated
    OutputDebugStringA(text.c_str());
}

void InstallDebugSink(const std::wstring& logFile) {
    std::shared_ptr<std::FILE> file;
    if (!logFile.empty()) {
        std::FILE* opened = _wfopen(logFile.c_str(), L"ab");
        if (opened != nullptr) {
            // A shared_ptr calls its deleter even for a null pointer given with one, so only an
            // opened file gets FileCloser.
            file.reset(opened, FileCloser{});
        }
    }
    // The sink is called under the debug output's own lock: one writer at a time.
    qm::SetDebugSink([file](std::string_view bytes) {
        WriteDebuggerOutput(bytes);
        if (file) {
            std::fwrite(bytes.data(), 1, bytes.size(), file.get());
            // Flushed each time so that the file holds every line so far if the program ends
            // abruptly.
            std::fflush(file.get());
        }
    });
}

}  // namespace win32app
