// Run-time binding of DLL exports: the one place that turns a GetProcAddress result into a
// typed function pointer, and loading of system DLLs from the system directory only.
#pragma once

#include <windows.h>

#include <string>

namespace winplat {

// The export `name` of `module` as a `Function` pointer, or null when it is missing (the
// reason is then in GetLastError). The detour through a generic function pointer keeps the
// compiler from warning about the cast between unrelated function types.
template <typename Function>
Function ProcAddress(HMODULE module, const char* name) {
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const FARPROC address = GetProcAddress(module, name);
    using Generic = void (*)();
    return reinterpret_cast<Function>(reinterpret_cast<Generic>(address));
}

// The full path of `fileName` in the Windows system directory. A name that already holds a
// folder is returned unchanged.
inline std::wstring SystemDllPath(const wchar_t* fileName) {
    const std::wstring name = fileName != nullptr ? fileName : L"";
    if (name.find_first_of(L"\\/:") != std::wstring::npos) {
        return name;
    }
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return name;
    }
    return std::wstring(folder, length) + L"\\" + name;
}

// LoadLibraryW of a system DLL by its full path: a DLL of the same name in the program's or
// the current folder is never picked up (the program runs elevated).
inline HMODULE LoadSystemLibrary(const wchar_t* fileName) {
    return LoadLibraryW(SystemDllPath(fileName).c_str());
}

}  // namespace winplat
