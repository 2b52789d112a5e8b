// libads on Windows: the prompt as a task dialog with the page address as a hyperlink.
// <windows.h> first: the other Windows headers build on it.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "libads.h"

namespace {

constexpr int kCloseButton = 100;
constexpr int kKeepOpenButton = 101;

// Only plain web addresses are offered, and only a click opens them.
bool IsOpenableAddress(const wchar_t* address) {
    if (address == nullptr) {
        return false;
    }
    if (std::wcsncmp(address, L"https://", 8) != 0 && std::wcsncmp(address, L"http://", 7) != 0) {
        return false;
    }
    for (const wchar_t* p = address; *p != L'\0'; ++p) {
        if (*p <= L' ' || *p == L'"' || *p == L'<' || *p == L'>' || *p == 0x7F) {
            return false;
        }
    }
    return true;
}

HRESULT CALLBACK OnTaskDialogEvent(HWND window, UINT notification, WPARAM, LPARAM lParam,
                                   LONG_PTR reference) {
    if (notification == TDN_HYPERLINK_CLICKED) {
        const auto* address = reinterpret_cast<const wchar_t*>(reference);
        const auto* clicked = reinterpret_cast<const wchar_t*>(lParam);
        if (IsOpenableAddress(address) && clicked != nullptr &&
            std::wcscmp(address, clicked) == 0) {
            // The verb's handler may need COM, which the caller's thread need not have.
            const HRESULT apartment =
                CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            ShellExecuteW(window, L"open", address, nullptr, nullptr, SW_SHOW);
            if (SUCCEEDED(apartment)) {
                CoUninitialize();
            }
        }
    }
    return S_OK;
}

}  // namespace

extern "C" LIBADS_API int32_t LIBADS_CALL libads_show(void* owner, const libads_char* title,
                                                      const libads_char* pageAddress) {
    const std::wstring name = title != nullptr ? title : L"";
    const std::wstring heading = L"Thank you for using " + name + L".";
    std::wstring content;
    if (IsOpenableAddress(pageAddress)) {
        content = L"News from the maker: <a href=\"" + std::wstring(pageAddress) + L"\">" +
                  pageAddress + L"</a>";
    } else {
        content = L"News from the maker are not available.";
    }
    const std::wstring keepText = L"Keep " + name + L" Open";
    const std::wstring closeText = L"Close " + name;
    TASKDIALOG_BUTTON buttons[] = {{kKeepOpenButton, keepText.c_str()},
                                   {kCloseButton, closeText.c_str()}};

    TASKDIALOGCONFIG config = {};
    config.cbSize = sizeof(config);
    config.hwndParent = static_cast<HWND>(owner);
    config.dwFlags =
        TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = name.c_str();
    config.pszMainInstruction = heading.c_str();
    config.pszContent = content.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = kCloseButton;
    config.pfCallback = OnTaskDialogEvent;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(pageAddress);

    int pressed = 0;
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
        return 0;
    }
    // Only the close button closes: Escape or the prompt's close box (IDCANCEL) cancels it.
    return pressed == kCloseButton ? LIBADS_CLOSE : LIBADS_KEEP_OPEN;
}
