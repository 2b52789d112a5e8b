/*
 * Turns the templates' point sizes into fonts of fixed pixel height: 9 points give 9 * 96 / 72 =
 * 12 pixels.
 */
#include "ui/qt/dialog_font.h"

#include <QFontInfo>

#include "ui/qt/dialog_units.h"

int DialogFontPixelSize(int points) {
    return MulDivRound(points, 96, 72);
}

QFont DialogFont(int points) {
    QFont font(kDialogFontFamily);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(DialogFontPixelSize(points));
    return font;
}

bool IsDialogFontResolved(const QFont& font) {
    return QFontInfo(font).family() == kDialogFontFamily;
}
