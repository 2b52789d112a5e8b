/*
 * Checks the child windows of a live dialog against the template that describes them. The children
 * are walked in window order and the nth is paired with the nth template entry, so one extra or
 * missing window shifts every pair after it. Each pair yields a record of the actual state, the
 * expected place and two verdicts, which can then be turned into a line of text. The windows are
 * only read, not changed.
 */
#include "ui/win32/control_report.h"

#include "ui/win32/dialog_template_builder.h"
#include "util/text.h"

namespace win32ui {
namespace {

// A failed call returns length 0 and so gives an empty string. The cast works because wchar_t has
// 16 bits on Windows.
std::u16string ClassOf(HWND window) {
    wchar_t name[64] = {};
    const int length = GetClassNameW(window, name, 64);
    return std::u16string(reinterpret_cast<const char16_t*>(name),
                          static_cast<std::size_t>(length > 0 ? length : 0));
}

// Window class names ignore case, so "BUTTON" must equal "Button". Folding only A to Z is enough
// for the class names in the templates.
bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) {
            return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool SameRect(const RECT& a, const RECT& b, bool ignoreHeight) {
    return a.left == b.left && a.top == b.top && a.right == b.right &&
           (ignoreHeight || a.bottom == b.bottom);
}

}  // namespace

std::vector<ControlState> InspectControls(HWND dialog, const DialogTemplate& dialogTemplate) {
    std::vector<ControlState> states;
    std::size_t index = 0;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT), ++index) {
        ControlState state;
        state.id = GetDlgCtrlID(child);
        state.className = ClassOf(child);
        // The control's own visibility (the dialog itself may not be shown yet).
        state.visible = (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0;
        state.enabled = IsWindowEnabled(child) != FALSE;
        RECT screen{};
        GetWindowRect(child, &screen);
        // Two points, the rectangle's corners, go from screen to the dialog's client coordinates,
        // which the template uses.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&screen), 2);
        state.placed = screen;
        // Children beyond the template's end are still reported, but not compared.
        if (index < dialogTemplate.controls.size()) {
            const ControlTemplate& control = dialogTemplate.controls[index];
            // As the dialog manager converts them: place and size each on its own.
            RECT units{0, 0, 4, 8};
            // 4 by 8 dialog units are one base unit each way, so this yields the font's base size
            // in pixels.
            MapDialogRect(dialog, &units);
            const int left = MulDiv(control.x, units.right, 4);
            const int top = MulDiv(control.y, units.bottom, 8);
            // Rounding separately matters: with a base width of 6, x 189 gives 284 and width 45
            // gives 68, so the right edge is 352, while converting 234 at once gives 351.
            state.expected = RECT{left, top, left + MulDiv(control.cx, units.right, 4),
                                  top + MulDiv(control.cy, units.bottom, 8)};
            state.classMatches =
                state.id == control.id && SameText(state.className, Win32ClassName(control));
            // An up-down control and the edit box before it shift when they pair up, so neither is
            // held to its template place.
            const bool movedByBuddy =
                control.kind == ControlKind::UpDown ||
                (index + 1 < dialogTemplate.controls.size() &&
                 dialogTemplate.controls[index + 1].kind == ControlKind::UpDown);
            if (movedByBuddy) {
                state.placeMatches = true;
            } else if (control.kind == ControlKind::StaticIcon) {
                // An icon static takes the size of its icon.
                state.placeMatches = state.placed.left == state.expected.left &&
                                     state.placed.top == state.expected.top;
            } else {
                // A combo box's template height includes the dropped list, but its window is only
                // as high as the closed box.
                state.placeMatches =
                    SameRect(state.placed, state.expected, control.kind == ControlKind::ComboBox);
            }
        }
        states.push_back(std::move(state));
    }
    return states;
}

// The four numbers after "at=" are left, top, width and height, not the corners: a rectangle from
// 10,20 to 110,40 prints 10,20,100,20. "class=" appears twice, first with the name and last with
// the verdict.
std::u16string DescribeControl(const ControlState& state) {
    const RECT& r = state.placed;
    std::string line =
        "control id=" + std::to_string(state.id) + " class=" + qm::Utf16ToUtf8(state.className) +
        " visible=" + (state.visible ? "1" : "0") + " enabled=" + (state.enabled ? "1" : "0") +
        " at=" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
        std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top) +
        " place=" + (state.placeMatches ? "ok" : "moved") +
        " class=" + (state.classMatches ? "ok" : "wrong");
    return qm::Utf8ToUtf16(line);
}

}  // namespace win32ui
