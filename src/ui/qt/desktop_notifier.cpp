/*
 * Sends notifications over D-Bus without blocking the caller. The constructor asks the service for
 * its capabilities, and the answer, which arrives later through the event loop, sets readsMarkup_.
 * Notify reads that flag to decide whether the body must be escaped, and works before the answer
 * too, with the flag's initial value.
 */
#include "ui/qt/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "ui/templates.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    AskCapabilities();
}

void DesktopNotifier::AskCapabilities() {
    if (!bus_.isConnected()) {
        return;
    }
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                            QStringLiteral("GetCapabilities"));
    // The watcher belongs to the notifier, so an answer that comes after the notifier is gone
    // calls nothing. An error reply leaves readsMarkup_ as it was.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QStringList> reply = *call;
                if (reply.isValid()) {
                    readsMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
                }
                call->deleteLater();
            });
}

// With markup read, a body such as A<B is escaped so that the sign shows as typed; without it,
// escaping would show the entity itself.
QString DesktopNotifier::BodyText(const QString& body, bool serviceReadsMarkup) {
    return serviceReadsMarkup ? body.toHtmlEscaped() : body;
}

bool DesktopNotifier::Notify(const QString& summary, const QString& body) {
    if (!bus_.isConnected()) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quillmoor"));
    hints.insert(QStringLiteral("category"), QStringLiteral("network"));
    const std::u16string_view product = kProductName;
    call << QString::fromUtf16(product.data(), static_cast<qsizetype>(product.size())) << 0u
         << QStringLiteral("quillmoor") << summary << BodyText(body, readsMarkup_) << QStringList()
         << hints << -1;
    // The answer (the notification's number) is not needed: nothing waits for it.
    call.setAutoStartService(true);
    // True means that the message was queued for sending, not that a notification was shown.
    return bus_.send(call);
}
