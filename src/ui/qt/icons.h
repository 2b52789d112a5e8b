// The program's icons, drawn at build time and built into the Qt host: icon resource 128 (the
// application icon, every size) and 137 (the refresh button's 16 x 16 image).
#pragma once

#include <QIcon>
#include <QPixmap>

// The icon with this resource id; a null icon for an unknown id.
QIcon IconResource(int iconResource);

// The icon's image at size x size pixels; a null pixmap for an unknown id.
QPixmap IconPixmap(int iconResource, int size);
