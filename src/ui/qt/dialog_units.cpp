/*
 * Measures a font into base units, then scales template coordinates by them through one rounding
 * division.
 */
#include "ui/qt/dialog_units.h"

#include <QFontMetrics>
#include <QString>
#include <cstdint>

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Adding 1 before halving rounds the average: a total of 338 gives 13, then 14 / 2 = 7.
    return DialogBaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

int MulDivRound(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t half = (c < 0 ? -c : c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Rounding the magnitude treats both signs alike: -3 * 6 / 4 gives (18 + 2) / 4 = 5, returned
    // as -5.
    const std::int64_t magnitude = (product < 0 ? -product : product) + half;
    const std::int64_t quotient = magnitude / (c < 0 ? -c : c);
    return static_cast<int>(negative ? -quotient : quotient);
}

QRect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
    return QRect(MulDivRound(x, units.x, 4), MulDivRound(y, units.y, 8),
                 MulDivRound(cx, units.x, 4), MulDivRound(cy, units.y, 8));
}
