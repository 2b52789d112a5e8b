// Some facts of the system under test hold only under wine (no hosted network, no sharing
// manager): tests of those facts run only there.
#pragma once

#include <windows.h>

inline bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
