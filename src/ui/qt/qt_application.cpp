/*
 * Sets up the process-wide Qt state and offers a few toolkit services through standard types. The
 * constructor creates the QApplication first, then gives it the names, the style and the font; the
 * two font queries read that same application font back. Socket watches collect in the Impl and
 * last as long as the object.
 */
#include "ui/qt/qt_application.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontInfo>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QUrl>
#include <vector>

#include "qm/version.h"
#include "ui/qt/dialog_font.h"
#include "ui/templates.h"

struct QtApplication::Impl {
    Impl(int& argc, char** argv) : app(argc, argv) {}
    QApplication app;
    // Declared after app and so destroyed before it: the notifiers go while the QApplication still
    // exists.
    std::vector<std::unique_ptr<QSocketNotifier>> watches;
};

QtApplication::QtApplication(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {
    const std::u16string_view product = kProductName;
    QApplication::setApplicationName(
        QString::fromUtf16(product.data(), static_cast<qsizetype>(product.size())));
    QApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quillmoor"));
    // One style everywhere, so that the window looks the same on every desktop and headless.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // The application takes ownership of the style. If Qt could not create it, the default
        // style stays.
        QApplication::setStyle(fusion);
    }
    QApplication::setFont(DialogFont(MainDialogTemplate().fontPointSize));
}

QtApplication::~QtApplication() = default;

void QtApplication::SetOrganization(std::u16string_view name) {
    QApplication::setOrganizationName(
        QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())));
}

bool QtApplication::DialogFontResolved() const {
    return IsDialogFontResolved(QApplication::font());
}

std::string QtApplication::DialogFontFamily() const {
    return QFontInfo(QApplication::font()).family().toStdString();
}

void QtApplication::WatchReadable(int descriptor, std::function<void()> onReadable) {
    auto watch = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    // The notifier is sender and context at once, so the callback lives exactly as long as its
    // watch.
    QObject::connect(watch.get(), &QSocketNotifier::activated, watch.get(),
                     [onReadable = std::move(onReadable)] { onReadable(); });
    impl_->watches.push_back(std::move(watch));
}

std::u16string QtApplication::ExecutablePath() {
    const QString path = QCoreApplication::applicationFilePath();
    return std::u16string(reinterpret_cast<const char16_t*>(path.utf16()),
                          static_cast<std::size_t>(path.size()));
}

bool QtApplication::OpenWithDesktop(std::u16string_view target) {
    const QString text = QString::fromUtf16(target.data(), static_cast<qsizetype>(target.size()));
    // An absolute path must not be parsed as an address: in /tmp/a#b the part after # would become
    // a fragment, while fromLocalFile keeps it in the path. Other text is parsed strictly, so a
    // malformed address is refused below.
    const QUrl url =
        QFileInfo(text).isAbsolute() ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
