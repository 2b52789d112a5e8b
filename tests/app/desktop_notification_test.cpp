// Desktop notifications of the program as it runs: a private session bus with python3-
// dbusmock's notification daemon on it, the window on the simulated PC with its real widgets
// and desktop shell, and clients of the simulation that join and leave. The daemon's log shows
// each Notify call: the device's MAC address and (once known) its name, never the key; with
// the option off the daemon hears nothing at all.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "../ui/qt/qt_test_support.h"
#include "app/sim_back_end.h"
#include "ui/qt/qt_desktop_shell.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/quillmoor_dlg.h"

namespace {

constexpr MacAddress kTablet{0x3C, 0x5A, 0xB4, 0x10, 0x22, 0x7E};
constexpr MacAddress kCamera{0x00, 0x1D, 0xC9, 0x44, 0x01, 0xA0};
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

class MemoryStore : public SettingsStore {
public:
    explicit MemoryStore(bool notify) : notify_(notify) {}
    std::optional<std::int32_t> ReadInt(std::string_view name) override {
        if (name == kNotifyDevicesSetting) {
            return notify_ ? 1 : 0;
        }
        return std::nullopt;
    }
    bool WriteInt(std::string_view, std::int32_t) override { return true; }

private:
    bool notify_;
};

// The tablet joins, gets an address and the name "tablet", and leaves after a while; the
// camera joins and stays, without a name.
ScenarioScript Script() {
    ScenarioScript script;
    script.tick = std::chrono::milliseconds(20);
    script.clients.push_back({kTablet,
                              {192, 168, 137, 31},
                              "tablet",
                              std::chrono::milliseconds(0),
                              std::chrono::milliseconds(50),
                              std::chrono::milliseconds(1500)});
    script.clients.push_back({kCamera,
                              {192, 168, 137, 32},
                              std::nullopt,
                              std::chrono::milliseconds(100),
                              std::chrono::milliseconds(50),
                              std::nullopt});
    return script;
}

class DesktopNotifications : public ::testing::Test {
protected:
    // One private session bus and notification daemon for the whole suite: the toolkit keeps
    // its session bus connection for the life of the process.
    static void SetUpTestSuite() {
        folder = std::make_unique<QTemporaryDir>();
        const QString address =
            QStringLiteral("unix:path=") + folder->filePath(QStringLiteral("bus"));
        bus = std::make_unique<QProcess>();
        bus->start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--address=") + address});
        if (!bus->waitForStarted()) {
            return;
        }
        for (int i = 0; i < 600; ++i) {
            if (QDBusConnection::connectToBus(address, QStringLiteral("probe")).isConnected()) {
                break;
            }
            QTest::qWait(50);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);

        logPath = folder->filePath(QStringLiteral("notifications.log"));
        daemon = std::make_unique<QProcess>();
        daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon->start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                       QStringLiteral("--session"), QStringLiteral("--template"),
                       QStringLiteral("notification_daemon"), QStringLiteral("-l"), logPath});
        daemon->waitForStarted();
    }

    static void TearDownTestSuite() {
        for (auto* process : {&daemon, &bus}) {
            if (*process) {
                (*process)->terminate();
                (*process)->waitForFinished();
                process->reset();
            }
        }
        folder.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(bus && bus->state() == QProcess::Running) << "no dbus-daemon";
        // The toolkit's session bus is the private one, and the daemon is on it.
        QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
        ASSERT_NE(names, nullptr) << "no session bus connection";
        ASSERT_TRUE(
            WaitUntil([&] { return names->isServiceRegistered(kNotifications).value(); }, 60000))
            << "python3-dbusmock's notification daemon did not come up";
        logStart = Log().size();
    }

    // The Notify calls logged since the test began.
    static QStringList NotifyCalls() {
        QStringList calls;
        for (const QString& line : Log().mid(logStart)) {
            if (line.contains(QStringLiteral(" Notify "))) {
                calls << line;
            }
        }
        return calls;
    }
    static QStringList Log() {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Runs the window on the simulated PC with the notification option as given: Start, the
    // scenario plays until the tablet has left, Stop. Returns the key the network used.
    std::u16string RunHotspot(bool notify) {
        SimBackEnd::Settings settings;
        settings.executablePath = u"/opt/quillmoor/quillmoor";
        settings.script = Script();
        settings.realPauses = false;
        settings.adPrompt = [](void*, const std::u16string&, const std::u16string&) { return 1; };
        SimBackEnd backEnd(std::move(settings));
        MemoryStore store(notify);
        QtDesktopShell shell;  // on the session bus
        WindowServices services = backEnd.Services();
        services.settings = &store;
        services.desktop = &shell;
        QtDialogHost host;
        CQuillmoorDlg window(services, backEnd.Options());
        window.SetHost(&host);
        EXPECT_TRUE(host.Create(&window));
        host.Show();
        const std::u16string key = host.GetText(IDC_KEY_EDIT);
        QTest::mouseClick(qobject_cast<QPushButton*>(host.ControlWidget(IDC_START_BUTTON)),
                          Qt::LeftButton);
        auto* router = qobject_cast<QLabel*>(host.ControlWidget(IDC_ROUTER_STATUS));
        EXPECT_TRUE(WaitUntil([&] { return router->text() == QStringLiteral("ON"); }));
        EXPECT_TRUE(WaitUntil([&] { return backEnd.Scenario().Departures() == 1; }, 30000));
        QTest::qWait(200);  // the departure reaches the window
        QTest::mouseClick(qobject_cast<QPushButton*>(host.ControlWidget(IDC_STOP_BUTTON)),
                          Qt::LeftButton);
        EXPECT_TRUE(WaitUntil([&] { return router->text() == QStringLiteral("OFF"); }));
        window.SetHost(nullptr);
        return key;
    }

    static inline std::unique_ptr<QTemporaryDir> folder;
    static inline std::unique_ptr<QProcess> bus;
    static inline std::unique_ptr<QProcess> daemon;
    static inline QString logPath;
    static inline qsizetype logStart = 0;
};

TEST_F(DesktopNotifications, JoinsAndLeavesReachTheDesktopWithNameAndMacButNoKey) {
    const std::u16string key = RunHotspot(true);
    ASSERT_FALSE(key.empty());
    // The tablet joins, the camera joins, the tablet leaves (by then with its name), and the
    // camera leaves as the hotspot stops.
    ASSERT_TRUE(WaitUntil([] { return NotifyCalls().size() >= 4; }, 30000))
        << Log().join(u'\n').toStdString();
    const QStringList calls = NotifyCalls();
    const struct {
        const char* summary;
        const char* device;
    } expected[] = {
        {"A device joined the hotspot", "3C-5A-B4-10-22-7E"},
        {"A device joined the hotspot", "00-1D-C9-44-01-A0"},
        {"A device left the hotspot", "tablet (3C-5A-B4-10-22-7E) left"},
        {"A device left the hotspot", "00-1D-C9-44-01-A0 left"},
    };
    ASSERT_EQ(calls.size(), 4) << calls.join(u'\n').toStdString();
    const QString secret = QString::fromStdU16String(key);
    for (int i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].toStdString());
        EXPECT_TRUE(calls[i].contains(QStringLiteral("\"Quillmoor\"")));  // the program's name
        EXPECT_TRUE(calls[i].contains(QString::fromUtf8(expected[i].summary)));
        EXPECT_TRUE(calls[i].contains(QString::fromUtf8(expected[i].device)));
        EXPECT_FALSE(calls[i].contains(secret)) << "the key reached the desktop";
    }
}

TEST_F(DesktopNotifications, NoneWhileTheOptionIsOff) {
    RunHotspot(false);
    // Not a call of any kind reached the daemon (one sent would be logged by now).
    QTest::qWait(500);
    const QStringList calls = Log().mid(logStart);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(u'\n').toStdString();
}

}  // namespace
