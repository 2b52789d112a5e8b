/*
 * Answers the program's questions about Windows and carries out its few system actions. Most
 * methods are a short trip to the Win32 API with the result reduced to a plain value, and failures
 * come back as false, an empty string or a kind of absence. The object keeps only the policy
 * location and two optional hooks, which replace the real shell and prompt calls when set.
 */
#include <windows.h>

#include <shellapi.h>

#include "platform/win/system/win_system.h"

#include <vector>

#include "libads.h"
#include "platform/win/common/com_apartment.h"
#include "util/debug_output.h"

namespace {

// Casts in place, since both character types are 16 bits wide on Windows. The pointer is good only
// while text lives unchanged.
const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

}  // namespace

WinSystem::PolicyLocation WinSystem::DefaultPolicyLocation() {
    return PolicyLocation{HKEY_LOCAL_MACHINE,
                          u"SOFTWARE\\Policies\\Microsoft\\Windows\\Network Connections",
                          u"NC_ShowSharedAccessUI"};
}

WinSystem::WinSystem() : WinSystem(DefaultPolicyLocation()) {}

WinSystem::WinSystem(PolicyLocation policy) : policy_(std::move(policy)) {}

bool WinSystem::GetOsVersion(OsVersion* version) {
    OSVERSIONINFOEXW info{};
    // GetVersionExW tells the extended structure from the basic one by this size. From Windows 8.1
    // on, the version it reports also depends on the program's manifest.
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
        return false;
    }
#pragma GCC diagnostic pop
    version->major = info.dwMajorVersion;
    version->minor = info.dwMinorVersion;
    version->build = info.dwBuildNumber;
    return true;
}

bool WinSystem::IsAdministrator() {
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // Builds S-1-5-32-544, the local Administrators group: two sub-authorities, 32 and 544.
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
        return false;
    }
    BOOL member = FALSE;
    // A null token means the calling thread's own identity. Only an enabled group counts, so an
    // administrator running without elevation gets false.
    const BOOL checked = CheckTokenMembership(nullptr, administrators, &member);
    FreeSid(administrators);
    return checked && member;
}

SharingPolicyValue WinSystem::ReadSharingPolicy() {
    HKEY key = nullptr;
    // Any failure to open the key, not only a missing one, is reported as KeyAbsent.
    if (RegOpenKeyExW(static_cast<HKEY>(policy_.rootKey), Wide(policy_.subKey), 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return SharingPolicyValue{PolicyValueKind::KeyAbsent, 0};
    }
    // Read as a number the way RRF_RT_DWORD reads it: a REG_DWORD, or a REG_BINARY of
    // exactly four bytes.
    DWORD type = REG_NONE;
    DWORD data = 1;
    DWORD size = sizeof(data);
    const LSTATUS status =
        RegGetValueW(key, nullptr, Wide(policy_.valueName), RRF_RT_DWORD, &type, &data, &size);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS && size == sizeof(DWORD)) {
        return SharingPolicyValue{PolicyValueKind::Dword, data};
    }
    if (status == ERROR_UNSUPPORTED_TYPE || status == ERROR_DATATYPE_MISMATCH ||
        status == ERROR_MORE_DATA) {
        return SharingPolicyValue{PolicyValueKind::OtherType, 0};  // exists, no number
    }
    return SharingPolicyValue{PolicyValueKind::ValueAbsent, 0};
}

bool WinSystem::ShellOpen(void* owner, std::u16string_view target) {
    // The window's thread has COM only while a sharing manager exists; the verb's handler may
    // need it in any session.
    const winplat::ScopedApartment apartment;
    if (shellRunner_) {
        return shellRunner_(owner, target);
    }
    const std::u16string text(target);
    const HINSTANCE result =
        ShellExecuteW(static_cast<HWND>(owner), L"open", Wide(text), nullptr, nullptr, SW_SHOW);
    // ShellExecuteW reports errors as values up to 32, such as 2 for a file not found.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

std::u16string WinSystem::ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        // length leaves out the terminator, so a path that fits is shorter than the buffer, while
        // a cut-off one returns the full buffer size. The buffer then doubles from 260 characters
        // to 520, 1040 and so on up to 33280, where the loop gives up.
        if (length < buffer.size()) {
            return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
        }
        if (buffer.size() >= 32768) {
            return {};  // longer than any Windows path
        }
        buffer.resize(buffer.size() * 2);
    }
}

char16_t WinSystem::PathSeparator() {
    return u'\\';
}

void WinSystem::DebugOutput(std::u16string_view text) {
    qm::OutputDebugText(text);
}

bool WinSystem::GetLocalTime(LocalTime* time) {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    time->year = now.wYear;
    time->month = now.wMonth;
    time->day = now.wDay;
    time->hour = now.wHour;
    time->minute = now.wMinute;
    time->second = now.wSecond;
    return true;
}

void WinSystem::Sleep(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

std::int32_t WinSystem::ShowAdPrompt(void* owner, std::u16string_view title,
                                     std::u16string_view pageAddress) {
    if (adPrompt_) {
        return adPrompt_(owner, title, pageAddress);
    }
    // The views need not end in a null character, but libads_show takes plain pointers; the copies
    // supply it and live through the call.
    const std::u16string titleText(title);
    const std::u16string address(pageAddress);
    return libads_show(owner, Wide(titleText), Wide(address));
}
