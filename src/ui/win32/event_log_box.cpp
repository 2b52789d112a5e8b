/*
 * Shows a modal box whose edit control is refilled from an EventLogFollower. RunEventLogBox owns
 * the follower on its stack and passes its address to EventLogProc, which keeps it in the window's
 * user slot. Follow then runs once at the start and again on each timer tick, replacing the text
 * only when Refresh reports a change.
 */
#include "ui/win32/event_log_box.h"

#include <string>
#include <vector>

#include "ui/dialog_host.h"
#include "ui/templates.h"
#include "ui/win32/dialog_template_builder.h"
#include "ui/win32/win32_dialog_host.h"

namespace win32ui {
namespace {

constexpr UINT_PTR kFollowTimer = 1;

// Shows the lines when they changed, keeping the view at the end when it was there.
void Follow(HWND box, EventLogFollower& follower) {
    if (!follower.Refresh()) {
        return;
    }
    const HWND edit = GetDlgItem(box, IDC_EVENT_LOG_TEXT);
    SCROLLINFO bar{};
    bar.cbSize = sizeof(bar);
    bar.fMask = SIF_ALL;
    // With nMax 99 and a page of 20 the last position is 80: 80 + 20 > 99 is at the end, 79 + 20
    // is not. No scroll bar counts as the end too.
    const bool atEnd = !GetScrollInfo(edit, SB_VERT, &bar) ||
                       bar.nPos + static_cast<int>(bar.nPage) > bar.nMax || bar.nPage == 0;
    // Read before the text is replaced, because SetWindowTextW puts the view back at the top.
    const LRESULT firstLine = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    const std::u16string text = follower.Text(u"\r\n");
    SetWindowTextW(edit, reinterpret_cast<const wchar_t*>(text.c_str()));
    if (atEnd) {
        const auto end = static_cast<WPARAM>(text.size());
        SendMessageW(edit, EM_SETSEL, end, static_cast<LPARAM>(end));
        SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    } else {
        // EM_LINESCROLL moves by a number of lines, so from the top it brings back the old first
        // line.
        SendMessageW(edit, EM_LINESCROLL, 0, firstLine);
    }
}

INT_PTR CALLBACK EventLogProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* follower = reinterpret_cast<EventLogFollower*>(GetWindowLongPtrW(box, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            follower = reinterpret_cast<EventLogFollower*>(lParam);
            SetWindowLongPtrW(box, DWLP_USER, lParam);
            CenterWindow(box);
            Follow(box, *follower);
            ::SetTimer(box, kFollowTimer, kRefreshTimerPeriodMs, nullptr);
            SetFocus(GetDlgItem(box, IDC_EVENT_LOG_TEXT));
            return FALSE;  // the focus is placed, on the text at its end
        case WM_TIMER:
            if (wParam == kFollowTimer && follower != nullptr) {
                Follow(box, *follower);
            }
            return TRUE;
        case WM_COMMAND:
            // Enter and Esc arrive as IDOK and IDCANCEL; both close the box with the same result.
            if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) {
                EndDialog(box, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            EndDialog(box, IDCANCEL);
            return TRUE;
        case WM_DESTROY:
            ::KillTimer(box, kFollowTimer);
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

INT_PTR RunEventLogBox(HINSTANCE instance, HWND owner, EventLogFollower::Source source) {
    EventLogFollower follower(std::move(source));
    const std::vector<std::uint32_t> bytes = BuildDialogTemplate(EventLogDialogTemplate());
    return DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner,
                                   &EventLogProc, reinterpret_cast<LPARAM>(&follower));
}

}  // namespace win32ui
