/*
 * Builds icons from images compiled into the program. IconResource registers those images on first
 * use and gathers the files of one id, and IconPixmap draws its result at the asked size.
 */
#include "ui/qt/icons.h"

#include <QString>

#include "ui/resource_ids.h"

namespace {

constexpr int kAppIconSizes[] = {16, 32, 48, 64, 128, 256};

QString AppIconPath(int size) {
    return QStringLiteral(":/quillmoor/icons/quillmoor-%1.png").arg(size);
}

}  // namespace

// Outside any namespace: the resource's initialiser is a global function.
static bool LoadIconResources() {
    Q_INIT_RESOURCE(quillmoor_icons);
    return true;
}

static void EnsureResources() {
    // The static local runs the registration once, however many icons are asked for.
    static const bool loaded = LoadIconResources();
    (void)loaded;
}

QIcon IconResource(int iconResource) {
    EnsureResources();
    QIcon icon;
    if (iconResource == IDR_MAINFRAME) {
        // With a file for each size, Qt can pick a 48-pixel image for a 48-pixel request instead
        // of scaling another.
        for (int size : kAppIconSizes) {
            icon.addFile(AppIconPath(size), QSize(size, size));
        }
    } else if (iconResource == IDI_REFRESH) {
        icon.addFile(QStringLiteral(":/quillmoor/icons/refresh-16.png"), QSize(16, 16));
    }
    return icon;
}

QPixmap IconPixmap(int iconResource, int size) {
    const QIcon icon = IconResource(iconResource);
    if (icon.isNull()) {
        return QPixmap();
    }
    return icon.pixmap(QSize(size, size));
}
