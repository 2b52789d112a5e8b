// Builds a dialog's controls from its template: each control as the widget that behaves like
// its Win32 class, at its place in pixels, with its text, styles, visibility and enabled
// state; labels joined to the controls they name; the tab order the template's order.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "ui/qt/dialog_units.h"
#include "ui/templates.h"

class QWidget;
class QLabel;

struct BuiltControl {
    const ControlTemplate* control = nullptr;
    QWidget* widget = nullptr;
};

struct BuiltDialog {
    DialogBaseUnits units;
    std::vector<BuiltControl> controls;  // template order, unnamed statics included

    // The widget of a control id, or null (IDC_STATIC is never found).
    QWidget* Find(int controlId) const;
    // The id of a widget, or 0 when it is none of the dialog's named controls.
    int IdOf(const QWidget* widget) const;
};

struct ControlEvents {
    std::function<void(int controlId, int notifyCode)> command;  // BN_CLICKED, EN_CHANGE, ...
    std::function<void(int controlId)> linkClick;                // NM_CLICK of a SysLink
};

// Notification codes of the Qt host beyond those the seam defines.
inline constexpr int kComboSelectionChanged = 1;  // CBN_SELCHANGE

// The widget name (objectName) of a control: stable names for tests and assistive tools.
QString ControlObjectName(const DialogTemplate& dialog, std::size_t index);

// Sizes `dialog` to the template, creates every control as its child and connects the
// controls' events. The dialog's font must be set before.
BuiltDialog BuildDialog(QWidget* dialog, const DialogTemplate& dialogTemplate,
                        const ControlEvents& events);

// The main window's colours: the background, black transparent static texts, and the
// background behind disabled and read-only edit boxes.
void ApplyWindowColours(QWidget* dialog, const BuiltDialog& built);
