// The dialog font. The templates ask for 8 point "MS Shell Dlg", which Windows draws at 96
// pixels per inch, so 11 pixels high; Linux has no such face, so the host sets DejaVu Sans (the
// sans-serif face every Debian desktop has) explicitly at that pixel size.
#pragma once

#include <QFont>
#include <QString>

inline const QString kDialogFontFamily = QStringLiteral("DejaVu Sans");

// The pixel height Windows gives a font of `points` at 96 pixels per inch.
int DialogFontPixelSize(int points);

QFont DialogFont(int points);

// Whether the font really resolves to DejaVu Sans (false when it is missing and Qt falls back
// to another face).
bool IsDialogFontResolved(const QFont& font);
