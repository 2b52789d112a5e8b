/*
 * Stands in for opening things in a smoke run: ShellOpen looks the target up as a file, logs the
 * outcome and returns it; a folder or a web address counts as missing.
 */
#include "app/win32_smoke_system.h"

#include <windows.h>

#include <string>

#include "app/win32_smoke.h"
#include "util/text.h"

namespace win32app {

bool SmokeSystem::ShellOpen(void* /*owner*/, std::u16string_view target) {
    const std::u16string path(target);
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
    const bool found =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    SmokeRun::Say("open target=" + qm::Utf16ToUtf8(target) +
                  " file=" + (found ? "found" : "missing"));
    return found;
}

}  // namespace win32app
