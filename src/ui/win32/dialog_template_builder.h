// An in-memory extended dialog template (DLGTEMPLATEEX) built from the shared template data,
// for DialogBoxIndirectParamW and CreateDialogIndirectParamW.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/templates.h"

namespace win32ui {

// The template's bytes, DWORD-aligned from the start. Controls of the MFC-only link class are
// made plain (hidden) push buttons: the class exists only inside MFC, and a control whose
// class is unknown would stop the whole dialog from being created.
std::vector<std::uint32_t> BuildDialogTemplate(const DialogTemplate& dialog);

// The styles a control of the template is created with: links draw on the window's
// background (LWS_TRANSPARENT); everything else as the template says.
std::uint32_t Win32Style(const ControlTemplate& control);

// The window class a control of the template is created with.
std::u16string_view Win32ClassName(const ControlTemplate& control);

}  // namespace win32ui
