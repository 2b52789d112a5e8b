// libads on Windows: the task dialog's answers, pressed and cancelled as a user does.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "libads.h"

namespace {

constexpr wchar_t kTitle[] = L"Quillmoor";
constexpr wchar_t kPage[] = L"https://ads.quillmoor.example/ads/quillmoor/ads.php";

// The prompt (a visible dialog of this thread) and its button whose text begins with a prefix.
struct Search {
    const wchar_t* prefix;
    HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM context) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (IsWindowVisible(window) && lstrcmpW(name, L"#32770") == 0) {
        reinterpret_cast<Search*>(context)->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindButton(HWND child, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    wchar_t name[16] = {};
    wchar_t text[64] = {};
    GetClassNameW(child, name, 16);
    GetWindowTextW(child, text, 64);
    const std::wstring prefix = search->prefix;
    if (lstrcmpiW(name, L"Button") == 0 && std::wstring(text).rfind(prefix, 0) == 0) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

// What the test does to the prompt once it shows; run from a timer of the prompt's own loop.
std::function<void(HWND)> g_action;
bool g_acted = false;

void CALLBACK OnTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    Search search{nullptr, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), &FindDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr || g_acted) {
        return;
    }
    g_acted = true;
    KillTimer(nullptr, timer);
    g_action(search.found);
}

// Shows the prompt and answers it with `action`; the prompt's result.
int32_t ShowAndAnswer(std::function<void(HWND)> action) {
    g_action = std::move(action);
    g_acted = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &OnTimer);
    const int32_t answer = libads_show(nullptr, kTitle, kPage);
    if (!g_acted) {
        KillTimer(nullptr, timer);
    }
    return answer;
}

void Press(HWND prompt, const wchar_t* prefix) {
    Search search{prefix, nullptr};
    EnumChildWindows(prompt, &FindButton, reinterpret_cast<LPARAM>(&search));
    ASSERT_NE(search.found, nullptr) << "no button";
    PostMessageW(search.found, BM_CLICK, 0, 0);
}

TEST(AdsPromptWin32, OnlyTheCloseButtonClosesTheProgram) {
    struct Case {
        const char* how;
        std::function<void(HWND)> answer;
        int32_t expected;
    };
    const Case cases[] = {
        {"Close Quillmoor", [](HWND p) { Press(p, L"Close"); }, LIBADS_CLOSE},
        {"Keep Quillmoor Open", [](HWND p) { Press(p, L"Keep"); }, LIBADS_KEEP_OPEN},
        // What Escape and Alt+F4 end the dialog with (wine's task dialog ignores the key itself).
        {"the cancel command", [](HWND p) { PostMessageW(p, TDM_CLICK_BUTTON, IDCANCEL, 0); },
         LIBADS_KEEP_OPEN},
        {"the close box", [](HWND p) { PostMessageW(p, WM_CLOSE, 0, 0); }, LIBADS_KEEP_OPEN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowAndAnswer(c.answer), c.expected) << c.how;
        EXPECT_TRUE(g_acted) << c.how << ": the prompt never showed";
    }
}

}  // namespace
