// What Windows actually made of a dialog template: one line per control, for the program's
// smoke run and for tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/templates.h"

namespace win32ui {

struct ControlState {
    int id = 0;
    std::u16string className;
    bool visible = false;  // the control's own WS_VISIBLE
    bool enabled = false;
    RECT placed{};    // client coordinates of the dialog, in pixels
    RECT expected{};  // the template's place, converted with the dialog's font
    bool classMatches = false;
    // The place matches the template. Three exceptions that Windows makes on purpose: a combo
    // box is as tall as its closed box (the template's height is the open list's), an up-down
    // control moves to the right edge of its buddy edit box, which shrinks for it, and an icon
    // static takes the size of its icon.
    bool placeMatches = false;
};

// The dialog's child controls in creation order, each against the template control at the
// same position. Controls beyond the template's count are reported with id and class only.
std::vector<ControlState> InspectControls(HWND dialog, const DialogTemplate& dialogTemplate);

// "control id=1000 class=Edit visible=1 enabled=1 at=106,27,243,21 place=ok class=ok".
std::u16string DescribeControl(const ControlState& state);

}  // namespace win32ui
