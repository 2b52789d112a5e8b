// Saves pictures of the window for people to look at: the idle window, the running hotspot
// with three clients, the window's menu dropped from its menu button, the About box, the join
// code, the settings box, a client's details, the window after a client was blocked and the
// blocked devices box, and the message of a start that a service refused in words. Runs
// headless unless a platform is chosen.
//   app_screenshots <output folder>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../ui/qt/qt_test_support.h"
#include "app/sim_back_end.h"
#include "ui/qt/qt_application.h"
#include "ui/qt/qt_desktop_shell.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/quillmoor_dlg.h"

namespace {

using namespace std::chrono_literals;

bool Save(QWidget* widget, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

void Type(QWidget* widget, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(widget);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

int Run(const QDir& folder) {
    SimBackEnd::Settings settings;
    settings.executablePath = u"/usr/local/bin/quillmoor";
    settings.realPauses = false;
    settings.script.clients = ScenarioScript::Watchable().clients;
    for (std::size_t i = 0; i < settings.script.clients.size(); ++i) {
        ScenarioClient& client = settings.script.clients[i];
        client.joinAfter = std::chrono::milliseconds(200 * (i + 1));
        client.addressAfter = 100ms;
        client.leaveAfter.reset();  // all three stay for the picture
    }
    settings.script.tick = 20ms;
    SimBackEnd backEnd(std::move(settings));

    QtDesktopShell desktop;  // its options are offered in the settings box
    WindowServices services = backEnd.Services();
    services.desktop = &desktop;
    QtDialogHost host;
    CQuillmoorDlg window(services, backEnd.Options());
    host.SetEventLogSource([&window] {  // as the program does: "Event log..." in the menu
        const auto& lines = window.EventLines();
        return std::vector<std::u16string>(lines.begin(), lines.end());
    });
    window.SetHost(&host);
    host.Create(&window);
    host.Show();
    bool ok = true;
    QTest::qWait(300);
    ok = Save(host.DialogWidget(), folder, QStringLiteral("idle.png")) && ok;

    Type(host.ControlWidget(IDC_NAME_EDIT), QStringLiteral("Palvenne Cafe"));
    Type(host.ControlWidget(IDC_KEY_EDIT), QStringLiteral("open sesame 42"));
    qobject_cast<QPushButton*>(host.ControlWidget(IDC_START_BUTTON))->click();
    auto* list = qobject_cast<QTableWidget*>(host.ControlWidget(IDC_CLIENT_LIST));
    auto filled = [list](int row, int column) {
        return list->item(row, column) != nullptr && !list->item(row, column)->text().isEmpty();
    };
    const bool running = WaitUntil([&] {
        return list->rowCount() == 3 && filled(0, 1) && filled(1, 1) && filled(2, 1) &&
               filled(0, 2) && filled(2, 2);
    });
    if (!running) {
        std::fprintf(stderr, "the clients did not all appear\n");
        ok = false;
    }
    host.SetFocus(IDC_CLIENT_LIST);
    QTest::qWait(100);
    ok = Save(host.DialogWidget(), folder, QStringLiteral("running.png")) && ok;

    // The window's menu as its menu button drops it down, drawn over the window.
    auto* menuButton = host.DialogWidget()->findChild<QToolButton*>(QStringLiteral("menuButton"));
    if (menuButton == nullptr) {
        std::fprintf(stderr, "the window has no menu button\n");
        ok = false;
    } else {
        QTimer::singleShot(300, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                std::fprintf(stderr, "the menu button opened no menu\n");
                ok = false;
                return;
            }
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::qWait(100);
            QPixmap picture = host.DialogWidget()->grab();
            QPainter painter(&picture);
            painter.drawPixmap(host.DialogWidget()->mapFromGlobal(menu->pos()), menu->grab());
            painter.end();
            const QString path = folder.filePath(QStringLiteral("window-menu.png"));
            ok = picture.save(path) && ok;
            std::printf("%s\n", qPrintable(path));
            menu->close();
        });
        menuButton->setFocus();
        QTest::keyClick(menuButton, Qt::Key_Space);
    }

    WhenModalShows(
        [&](QWidget* about) {
            QTest::qWait(100);
            ok = Save(about, folder, QStringLiteral("about.png")) && ok;
            QTest::keyClick(about->focusWidget(), Qt::Key_Return);
        },
        host.DialogWidget());
    host.RunAboutBox();

    // The menu's boxes, as the window opens them.
    WhenModalShows(
        [&](QWidget* box) {
            QTest::qWait(100);
            ok = Save(box, folder, QStringLiteral("join-code.png")) && ok;
            QTest::keyClick(box, Qt::Key_Escape);
        },
        host.DialogWidget());
    window.OnSysCommand(IDM_JOINCODE);
    WhenModalShows(
        [&](QWidget* box) {
            QTest::keyClick(box->focusWidget(), Qt::Key_Space);  // the idle stop on
            QTest::keyClick(box, Qt::Key_I, Qt::AltModifier);    // the icon on
            QTest::qWait(400);                                   // the mnemonic's click is animated
            ok = Save(box, folder, QStringLiteral("settings.png")) && ok;
            QTest::keyClick(box->focusWidget(), Qt::Key_Escape);
        },
        host.DialogWidget());
    window.OnSysCommand(IDM_SETTINGS);

    // The first client's details box, from its row's menu, once the simulated links have
    // counted a few seconds.
    list->selectRow(0);
    QTest::qWait(3000);
    WhenModalShows(
        [&](QWidget* box) {
            QTest::qWait(100);
            ok = Save(box, folder, QStringLiteral("client-details.png")) && ok;
            QTest::keyClick(box, Qt::Key_Escape);
        },
        host.DialogWidget());
    window.OnSysCommand(IDM_CLIENT_DETAILS);

    // The second client blocked from its row, then the blocked devices box with it and a
    // typed address.
    list->selectRow(1);
    window.OnSysCommand(IDM_BLOCK_CLIENT);
    if (!WaitUntil([&] { return list->rowCount() == 2; })) {
        std::fprintf(stderr, "the blocked client stayed in the list\n");
        ok = false;
    }
    ok = Save(host.DialogWidget(), folder, QStringLiteral("client-blocked.png")) && ok;
    WhenModalShows(
        [&](QWidget* box) {
            auto* edit = box->findChild<QLineEdit*>();
            Type(edit, QStringLiteral("02-00-5E-10-00-01"));
            QTest::keyClick(edit, Qt::Key_Return);
            QTest::qWait(100);
            auto* blocked = box->findChild<QTableWidget*>();
            if (blocked == nullptr || blocked->rowCount() != 2) {
                std::fprintf(stderr, "the blocked devices box does not list both devices\n");
                ok = false;
            } else {
                blocked->setFocus();
                blocked->selectRow(0);
            }
            QTest::qWait(100);
            ok = Save(box, folder, QStringLiteral("blocked-devices.png")) && ok;
            QTest::keyClick(box, Qt::Key_Escape);
        },
        host.DialogWidget());
    window.OnSysCommand(IDM_BLOCKED_DEVICES);

    host.EndDialog(IDCANCEL);
    window.SetHost(nullptr);
    return ok ? 0 : 1;
}

// The words a Linux service gives for a refused start (here a radio switched off), as the remote
// back end passes them on: after a start call.
class RadioOffRefusal : public RefusalReasons {
public:
    explicit RadioOffRefusal(SimWlanService& wlan) : wlan_(wlan) {}
    std::u16string TakeLastRefusal() override {
        const int calls = wlan_.CallCount("HostedNetworkStartUsing");
        const bool refused = calls != seen_;
        seen_ = calls;
        return refused ? std::u16string(
                             u"The Wi-Fi radio of wlan0 is switched off in software (rfkill soft "
                             u"block). Switch Wi-Fi on, for example with \"rfkill unblock wifi\", "
                             u"and start again.")
                       : std::u16string();
    }

private:
    SimWlanService& wlan_;
    int seen_ = 0;
};

// The message box of a start the service refused in words.
bool ShootRefusedStart(const QDir& folder) {
    SimBackEnd::Settings settings;
    settings.realPauses = false;
    SimBackEnd backEnd(std::move(settings));
    RadioOffRefusal refusal(backEnd.Wlan());
    WindowServices services = backEnd.Services();
    services.refusals = &refusal;
    QtDialogHost host;
    CQuillmoorDlg window(services, backEnd.Options());
    window.SetHost(&host);
    host.Create(&window);
    host.Show();
    QTest::qWait(200);
    Type(host.ControlWidget(IDC_KEY_EDIT), QStringLiteral("open sesame 42"));
    backEnd.Wlan().FailNth("HostedNetworkStartUsing", 1, ERROR_NOT_READY);
    bool ok = true;
    bool shown = false;
    WhenModalShows(
        [&](QWidget* box) {
            shown = true;
            QTest::qWait(100);
            ok = Save(box, folder, QStringLiteral("start-refused.png")) && ok;
            QTest::keyClick(box, Qt::Key_Escape);
        },
        host.DialogWidget());
    qobject_cast<QPushButton*>(host.ControlWidget(IDC_START_BUTTON))->click();
    if (!shown) {
        std::fprintf(stderr, "the refused start showed no message\n");
        ok = false;
    }
    host.EndDialog(IDCANCEL);
    window.SetHost(nullptr);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_screenshots <output folder>\n");
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    std::string runtime = (std::filesystem::temp_directory_path() / "qm-shots-XXXXXX").string();
    if (mkdtemp(runtime.data()) == nullptr) {
        return 2;
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int result = 0;
    {
        QtApplication application(argc, argv);
        QDir folder(QString::fromLocal8Bit(argv[1]));
        folder.mkpath(QStringLiteral("."));
        if (!application.DialogFontResolved()) {
            std::fprintf(stderr, "the dialog font resolved to %s, not DejaVu Sans\n",
                         application.DialogFontFamily().c_str());
            result = 1;
        }
        result = Run(folder) != 0 ? 1 : result;
        result = ShootRefusedStart(folder) ? result : 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    return result;
}
