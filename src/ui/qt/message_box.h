// MessageBoxW on Qt: a modal box owned by a window, with the MB_* buttons and icon of `type`,
// the system's caption "Error" when the caption is empty, and the MessageBoxW answer (IDOK,
// IDCANCEL, IDYES, ...). Assistive tools see it as an alert whose description is its text.
#pragma once

#include <QString>

class QWidget;
class QMessageBox;

// The box as it will be shown; the caller runs it with exec().
QMessageBox* CreateMessageBox(QWidget* owner, const QString& text, const QString& caption,
                              unsigned type);

// Runs a box built by CreateMessageBox and returns the MessageBoxW answer.
int RunMessageBox(QMessageBox* box);

// The caption Windows gives a message box that has none of its own.
inline const QString kDefaultMessageBoxCaption = QStringLiteral("Error");
