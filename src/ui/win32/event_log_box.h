// The "Event log" box of the Win32 host: template 111 with the window's event lines, oldest
// first, followed while the box is open (the view stays at the end when it was there).
#pragma once

#include <windows.h>

#include "ui/event_log_follower.h"

namespace win32ui {

// Runs the box modally over `owner`; its result is IDCANCEL once closed (-1 if it could not be
// made).
INT_PTR RunEventLogBox(HINSTANCE instance, HWND owner, EventLogFollower::Source source);

}  // namespace win32ui
