// Dialog units to pixels, as the Windows dialog manager converts them: the horizontal base
// unit is the dialog font's average width of the 52 Latin letters (rounded), the vertical
// base unit its character height; x / 4 and y / 8 of them make one dialog unit.
#pragma once

#include <QFont>
#include <QRect>

struct DialogBaseUnits {
    int x = 0;  // pixels per 4 horizontal dialog units
    int y = 0;  // pixels per 8 vertical dialog units
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// a * b / c rounded half away from zero (MulDiv); -1 when c is 0.
int MulDivRound(int a, int b, int c);

// Each of x, y, cx, cy converted on its own, as controls of a template are created.
QRect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy);
