// Desktop notifications through the desktop's notification service (org.freedesktop.
// Notifications) on a bus, the session bus by default. A notification is sent without waiting
// for the answer; with no bus or no service nothing shows and nothing else happens.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // Sends a notification from the program; false when there is no bus to send it on.
    bool Notify(const QString& summary, const QString& body);

    // The body as sent to a service that reads markup in it (or not): the text stays text.
    static QString BodyText(const QString& body, bool serviceReadsMarkup);

private:
    void AskCapabilities();

    QDBusConnection bus_;
    // Until the service has said what it does, its body is taken to read markup (most do).
    bool readsMarkup_ = true;
};
