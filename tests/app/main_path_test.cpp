// The program's whole main path on the real widgets and the simulated PC: the window opens on
// the simulated adapter, a name and a key are typed, Start turns the router "ON", clients
// appear with their MAC address, then their IP address, then their host name, Stop takes the
// rows away and brings "OFF" back; wrong input is refused with a message box; Escape ends at
// once; closing asks the closing prompt, which may keep the window open.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "../ui/qt/qt_test_support.h"
#include "app/application.h"
#include "app/qt_platform.h"
#include "app/sim_back_end.h"
#include "libads.h"
#include "qm/version.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/quillmoor_dlg.h"

namespace {

constexpr MacAddress kPhone{0xA4, 0x83, 0xE7, 0x1C, 0x52, 0x09};
constexpr Ipv4Address kPhoneAddress{192, 168, 137, 23};

// The open callback keeps the pointer, so the vector must outlive the back end made from these
// settings. Links are only recorded there, while the closing prompt is the real one from libads.
SimBackEnd::Settings TestSettings(std::vector<std::u16string>* opened) {
    SimBackEnd::Settings settings;
    settings.executablePath = u"/opt/quillmoor/quillmoor";
    settings.script.clients.clear();  // the tests move the clients themselves
    settings.open = [opened](const std::u16string& target) {
        opened->push_back(target);
        return true;
    };
    settings.adPrompt = [](void* owner, const std::u16string& title, const std::u16string& page) {
        return libads_show(owner, title.c_str(), page.c_str());
    };
    settings.realPauses = false;
    return settings;
}

// Each test gets a fresh simulated PC and window. The host is attached before Create, which builds
// the widgets the helpers look up, and detached again before the members are destroyed.
class MainPath : public ::testing::Test {
protected:
    MainPath() : backEnd(TestSettings(&opened)), window(backEnd.Services(), backEnd.Options()) {}

    void SetUp() override {
        window.SetHost(&host);
        ASSERT_TRUE(host.Create(&window));
        host.Show();
    }
    void TearDown() override { window.SetHost(nullptr); }

    // The cast gives null when the widget behind the id is of another class, and callers use the
    // result unchecked, so T must fit the control.
    template <typename T>
    T* Control(int id) {
        return qobject_cast<T*>(host.ControlWidget(id));
    }
    // Sends real key events, so the edit reacts as it does to a user. The old content is selected
    // and deleted first; an empty text therefore leaves the box empty.
    void Type(int id, const QString& text) {
        auto* edit = Control<QLineEdit>(id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    QString RouterStatus() { return Control<QLabel>(IDC_ROUTER_STATUS)->text(); }
    // A cell without an item reads as an empty string, the same as an item without text, so the
    // tests need not care which of the two the list uses.
    QString Cell(int row, int column) {
        QTableWidgetItem* item = Control<QTableWidget>(IDC_CLIENT_LIST)->item(row, column);
        return item != nullptr ? item->text() : QString();
    }
    int Rows() { return Control<QTableWidget>(IDC_CLIENT_LIST)->rowCount(); }
    // Joins a client and waits until the polling has flushed the neighbour cache, so that an
    // entry added afterwards stays.
    void Join(const MacAddress& mac) {
        // Counted before the join, so a flush that comes right after it is already seen as new.
        // Counted later, that flush could be missed and the wait would need another one.
        const int flushes = backEnd.ConsoleTools().RunCount(u"netsh interface ip delete arpcache");
        ASSERT_TRUE(backEnd.Wlan().JoinPeer(mac));
        ASSERT_TRUE(WaitUntil([&] {
            return backEnd.ConsoleTools().RunCount(u"netsh interface ip delete arpcache") > flushes;
        }));
    }
    // The name and the key must be acceptable: with others the click opens a modal message box and
    // the status stays "OFF". The router turns on some time after the click, hence the wait.
    void Start(const QString& name, const QString& key) {
        Type(IDC_NAME_EDIT, name);
        Type(IDC_KEY_EDIT, key);
        QTest::mouseClick(Control<QPushButton>(IDC_START_BUTTON), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return RouterStatus() == QStringLiteral("ON"); }));
    }

    // Members are destroyed in reverse order: the window first, then the host, the back end and
    // this vector. The window uses the back end's services, and the back end's open callback
    // writes here, so the order must stay.
    std::vector<std::u16string> opened;
    SimBackEnd backEnd;
    QtDialogHost host;  // declared before the window: outlives its last call
    CQuillmoorDlg window;
};

TEST_F(MainPath, OpensOnTheSimulatedAdapterInTheIntendedFont) {
    EXPECT_EQ(host.GetCaption(), u"Quillmoor (simulated)");
    // QFontInfo tells the font really in use after matching, whereas the widget's QFont would give
    // back the requested family even if it were not installed.
    EXPECT_EQ(QFontInfo(host.DialogWidget()->font()).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(RouterStatus(), QStringLiteral("OFF"));
    EXPECT_FALSE(Control<QLineEdit>(IDC_NAME_EDIT)->text().isEmpty());  // the stored name
    EXPECT_EQ(Control<QLineEdit>(IDC_KEY_EDIT)->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Control<QPushButton>(IDC_START_BUTTON)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(IDC_STOP_BUTTON)->isEnabled());
    // Shared from: the two connections; neither the hosted network's adapter nor the dial-up.
    auto* combo = Control<QComboBox>(IDC_SHARE_FROM_COMBO);
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i) {
        offered << combo->itemText(i);
    }
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Ethernet"), QStringLiteral("Wi-Fi")}));
    auto* list = Control<QTableWidget>(IDC_CLIENT_LIST);
    ASSERT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), QStringLiteral("MAC Address"));
    EXPECT_EQ(list->columnWidth(0), list->columnWidth(2));
    EXPECT_TRUE(list->showGrid());
    EXPECT_TRUE(backEnd.Wlan().ModeAllowed());
}

TEST_F(MainPath, StartShowsClientsAddressThenNameAndStopClearsThem) {
    Start(QStringLiteral("Palvenne Cafe"), QStringLiteral("open sesame 42"));
    EXPECT_EQ(backEnd.Wlan().State(), wlan::wlan_hosted_network_active);
    const auto settings = backEnd.Wlan().ConnectionSettings();
    // The SSID is a counted byte array without a closing zero, so the string is built with its
    // length, 13 for this name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(settings.hostedNetworkSSID.ucSSID),
                          settings.hostedNetworkSSID.uSSIDLength),
              "Palvenne Cafe");
    EXPECT_FALSE(Control<QPushButton>(IDC_START_BUTTON)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(IDC_STOP_BUTTON)->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>(IDC_NAME_EDIT)->isEnabled());
    // The test picks nothing in the share-from box, so this also checks the default: Ethernet is
    // the public side and the hosted network's adapter the private one.
    const SimSharingState sharing = backEnd.Sharing().SharingState();
    ASSERT_TRUE(sharing.publicConnection.has_value());
    EXPECT_EQ(*sharing.publicConnection, SimBackEnd::kEthernetGuid);
    ASSERT_TRUE(sharing.privateConnection.has_value());
    EXPECT_EQ(*sharing.privateConnection, backEnd.Wlan().DeviceId());

    // A client joins: its row shows its MAC address first.
    Join(kPhone);
    ASSERT_TRUE(WaitUntil([&] { return Rows() == 1; }));
    EXPECT_EQ(Cell(0, 0), QStringLiteral("A4-83-E7-1C-52-09"));
    EXPECT_EQ(Cell(0, 1), QString());
    EXPECT_EQ(Cell(0, 2), QString());
    // It answers on the network: the IP address, still no name.
    backEnd.Neighbours().AddEntry(0x12, kPhoneAddress, kPhone);
    // The resolver is given the name only further down, so the name cell must still be empty once
    // the address has appeared, however often the program has polled.
    ASSERT_TRUE(WaitUntil([&] { return !Cell(0, 1).isEmpty(); }));
    EXPECT_EQ(Cell(0, 1), QStringLiteral("192.168.137.23"));
    EXPECT_EQ(Cell(0, 2), QString());
    // Its name becomes known.
    backEnd.NameResolver().SetName(kPhoneAddress, "ada-phone");
    ASSERT_TRUE(WaitUntil([&] { return !Cell(0, 2).isEmpty(); }));
    EXPECT_EQ(Cell(0, 2), QStringLiteral("ada-phone"));

    // A second one joins and leaves again.
    const MacAddress laptop{0x3C, 0x22, 0xFB, 0x9D, 0x04, 0x71};
    // The newcomer is added below the phone, as row 1. After it has left, row 0 must still be the
    // phone, which shows that the right row was removed and not just any one.
    Join(laptop);
    ASSERT_TRUE(WaitUntil([&] { return Rows() == 2; }));
    EXPECT_EQ(Cell(1, 0), QStringLiteral("3C-22-FB-9D-04-71"));
    ASSERT_TRUE(backEnd.Wlan().LeavePeer(laptop));
    ASSERT_TRUE(WaitUntil([&] { return Rows() == 1; }));
    EXPECT_EQ(Cell(0, 0), QStringLiteral("A4-83-E7-1C-52-09"));

    // Stop: the rows go and "OFF" comes back.
    QTest::mouseClick(Control<QPushButton>(IDC_STOP_BUTTON), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return RouterStatus() == QStringLiteral("OFF"); }));
    // The phone never left by itself, so its row can only go because of Stop. The rows are waited
    // for separately from the status, since the two need not change in the same step.
    ASSERT_TRUE(WaitUntil([&] { return Rows() == 0; }));
    EXPECT_EQ(backEnd.Wlan().State(), wlan::wlan_hosted_network_idle);
    EXPECT_TRUE(Control<QPushButton>(IDC_START_BUTTON)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(IDC_STOP_BUTTON)->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>(IDC_NAME_EDIT)->isEnabled());
    EXPECT_FALSE(backEnd.Sharing().SharingState().publicConnection.has_value());

    // The log holds other lines too, so it is searched for one that names the device. The line
    // carries the MAC address because that is all that was known of the phone when it joined.
    const auto& lines = window.EventLines();
    ASSERT_FALSE(lines.empty());
    bool joinedLogged = false;
    for (const std::u16string& line : lines) {
        joinedLogged =
            joinedLogged || line.find(u"Device \"A4-83-E7-1C-52-09\" joined the hosted network") !=
                                std::u16string::npos;
    }
    EXPECT_TRUE(joinedLogged);
}

TEST_F(MainPath, WrongInputIsRefusedWithAMessageBoxAndTheFocusOnTheBox) {
    struct Case {
        QString name;
        QString key;
        QString message;
        int focus;
    };
    // An empty name with a good key, a key of 7 characters, one below the minimum of 8, and both
    // wrong at once. The last case gets one combined message instead of two boxes, and the focus
    // goes to the name.
    const Case cases[] = {
        {QString(), QStringLiteral("open sesame"),
         QStringLiteral("Hosted network name should contain 1 ~ 32 case-sensitive characters."),
         IDC_NAME_EDIT},
        {QStringLiteral("Palvenne"), QStringLiteral("1234567"),
         QStringLiteral("Hosted network key should contain 8 ~ 63 case-sensitive characters."),
         IDC_KEY_EDIT},
        {QString(), QString(),
         QStringLiteral("Hosted network name should contain 1 ~ 32 case-sensitive characters, "
                        "and hosted network key contains 8 ~ 63 case-sensitive characters."),
         IDC_NAME_EDIT},
    };
    for (const Case& c : cases) {
        Type(IDC_NAME_EDIT, c.name);
        Type(IDC_KEY_EDIT, c.key);
        QString text, caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Set up before the click, because the message box is modal and the click returns only
        // after the box has closed. The action saves what the box shows and then closes it with
        // Enter.
        WhenModalShows(
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                text = box->text();
                caption = box->windowTitle();
                icon = box->icon();
                QTest::keyClick(box, Qt::Key_Return);
            },
            host.DialogWidget());
        QTest::mouseClick(Control<QPushButton>(IDC_START_BUTTON), Qt::LeftButton);
        EXPECT_EQ(text, c.message);
        EXPECT_EQ(caption, QStringLiteral("Error"));
        EXPECT_EQ(icon, QMessageBox::Critical);
        EXPECT_EQ(host.GetFocus(), c.focus) << c.message.toStdString();
        // A refused Start must leave nothing half done: the status is unchanged and the hosted
        // network is still idle.
        EXPECT_EQ(RouterStatus(), QStringLiteral("OFF"));
        EXPECT_EQ(backEnd.Wlan().State(), wlan::wlan_hosted_network_idle);
    }
}

TEST_F(MainPath, MaxClientsArrowsSetTheLimitThatStartWrites) {
    // The 4 is never typed: the Up key makes it from 3. Finding 4 in the settings after Start
    // shows that the arrow's change reaches the network and not only the box.
    Type(IDC_MAX_CLIENTS_EDIT, QStringLiteral("3"));
    QTest::keyClick(Control<QLineEdit>(IDC_MAX_CLIENTS_EDIT), Qt::Key_Up);
    EXPECT_EQ(Control<QLineEdit>(IDC_MAX_CLIENTS_EDIT)->text(), QStringLiteral("4"));
    Start(QStringLiteral("Palvenne"), QStringLiteral("open sesame"));
    EXPECT_EQ(backEnd.Wlan().ConnectionSettings().dwMaxNumberOfPeers, 4u);
}

TEST_F(MainPath, EscapeEndsAtOnceWithoutThePrompt) {
    QTest::keyClick(Control<QLineEdit>(IDC_NAME_EDIT), Qt::Key_Escape);
    EXPECT_TRUE(host.Ended());
    EXPECT_EQ(host.Result(), IDCANCEL);
    // Escape skips what closing does: no prompt is asked and no disallow command runs, so the
    // hosted network stays allowed.
    EXPECT_TRUE(backEnd.System().AdPromptCalls().empty());
    EXPECT_EQ(backEnd.ConsoleTools().RunCount(u"netsh wlan set hostednetwork mode=disallow"), 0);
    EXPECT_TRUE(backEnd.Wlan().ModeAllowed());
}

TEST_F(MainPath, ClosingAsksThePromptWhichMayKeepTheWindowOpen) {
    // Keep open has to come first, since the second answer ends the window. The command count runs
    // on over both rounds, so the 1 expected after closing also shows that keeping the window open
    // added none.
    for (const char* button : {"libadsKeepOpen", "libadsClose"}) {
        QString title;
        WhenModalShows(
            [&, button](QWidget* prompt) {
                title = prompt->windowTitle();
                prompt->findChild<QPushButton*>(QString::fromLatin1(button))->click();
            },
            host.DialogWidget());
        // The prompt runs inside this call, so the title and the window's state can be checked
        // directly after it.
        host.DialogWidget()->close();
        EXPECT_EQ(title, QStringLiteral("Quillmoor")) << button;
        const bool kept = std::string(button) == "libadsKeepOpen";
        EXPECT_EQ(host.Ended(), !kept) << button;
        EXPECT_EQ(window.NotificationProcessingEnabled(), kept) << button;
        EXPECT_EQ(backEnd.ConsoleTools().RunCount(u"netsh wlan set hostednetwork mode=disallow"),
                  kept ? 0 : 1)
            << button;
    }
    ASSERT_EQ(backEnd.System().AdPromptCalls().size(), 2u);
    EXPECT_EQ(backEnd.System().AdPromptCalls()[0].owner, host.Handle());
    EXPECT_FALSE(backEnd.Wlan().ModeAllowed());
}

TEST_F(MainPath, ShowPasswordAndHelpLinks) {
    Type(IDC_KEY_EDIT, QStringLiteral("open sesame"));
    auto* key = Control<QLineEdit>(IDC_KEY_EDIT);
    QWidget* link = host.ControlWidget(IDC_SHOW_PASSWORD_LINK);
    link->setFocus();
    // Space and Enter both work the link, and each press flips the state: the first shows the key,
    // the second hides it again. The typed key must survive both changes.
    QTest::keyClick(link, Qt::Key_Space);
    EXPECT_EQ(key->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(host.GetText(IDC_SHOW_PASSWORD_LINK), u"<a>Hide Password</a>");
    QTest::keyClick(link, Qt::Key_Return);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key->text(), QStringLiteral("open sesame"));

    QWidget* help = host.ControlWidget(IDC_HELP_LINK);
    help->setFocus();
    QTest::keyClick(help, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    // The help page is looked for beside the program: the executable /opt/quillmoor/quillmoor
    // gives /opt/quillmoor/help.html.
    EXPECT_EQ(opened[0], u"/opt/quillmoor/help.html");
}

TEST_F(MainPath, TheContextMenuKeyReachesTheAboutBoxAndTheEventLog) {
    QString about, log;
    // Shift+F10, then the About entry by its mnemonic; the About box then closes with Enter.
    QTimer::singleShot(50, [&] {
        // The timer was started before the key press, so it fires while the menu is open and finds
        // it as the active popup.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // Set up before the mnemonic is pressed, so that the action is waiting when the About box
        // opens. It reads the label while the box still exists.
        WhenModalShows(
            [&](QWidget* box) {
                about = box->findChild<QLabel*>(QStringLiteral("aboutVersionLabel"))->text();
                QTest::keyClick(box->focusWidget(), Qt::Key_Return);
            },
            host.DialogWidget());
        QTest::keyClick(menu, Qt::Key_A);
    });
    QTest::keySequence(host.DialogWidget()->windowHandle(), QKeySequence(Qt::SHIFT | Qt::Key_F10));
    ASSERT_TRUE(WaitUntil([&] { return !about.isEmpty(); }));
    EXPECT_EQ(about, QStringLiteral("Quillmoor, Version " QM_VERSION_SHORT));
    // The Enter that closed the About box must not end the main window as well.
    EXPECT_FALSE(host.Ended());
}

// The program's life: the start-up steps, the window, the sockets cleaned up while the window
// object still exists, then the window gone.
class RecordingPlatform : public QtStartupPlatform {
public:
    // The back end is only borrowed and is read again in CleanupSockets, so it must outlive the
    // platform.
    RecordingPlatform(SimBackEnd* backEnd) : QtStartupPlatform(nullptr), backEnd_(backEnd) {}
    std::vector<std::string> steps;
    // Stays -1 if CleanupSockets is never called, which a count of 0 handles could not be told
    // from.
    int handlesAtCleanup = -1;
    QString caption;

    // The start-up and clean-up overrides only record their step and do not call the base class.
    // RunMainWindow alone goes on to it, so the window is real while the rest is just a list.
    void InitCommonControls() override { steps.push_back("common controls"); }
    void InitFramework() override { steps.push_back("framework"); }
    void StartSockets() override { steps.push_back("sockets"); }
    void EnableControlContainer() override { steps.push_back("control container"); }
    void SetRegistryKey(std::u16string_view name) override {
        steps.push_back("registry " +
                        QString::fromStdU16String(std::u16string(name)).toStdString());
    }
    int RunMainWindow(CQuillmoorDlg& window) override {
        steps.push_back("window");
        // Set up before the base class runs the window, which returns only when the window has
        // ended. Escape ends it without the closing prompt, so no second action is needed.
        WhenModalShows([this](QWidget* dialog) {
            caption = dialog->windowTitle();
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        });
        return QtStartupPlatform::RunMainWindow(window);
    }
    void CleanupSockets() override {
        steps.push_back("sockets cleanup");
        handlesAtCleanup = backEnd_->Wlan().OpenHandleCount();
    }

private:
    SimBackEnd* backEnd_;
};

TEST(ProgramLife, AnEndRequestedFromOutsideClosesThePromptAndTheWindow) {
    std::vector<std::u16string> opened;
    SimBackEnd backEnd(TestSettings(&opened));
    QtStartupPlatform platform(nullptr);
    bool promptShown = false;
    // Two nested actions: the outer one gets the main window, sets up the inner one and closes the
    // window. That close waits in the prompt, where the inner action asks for the end, so one
    // request has to bring down both dialogs.
    WhenModalShows([&](QWidget* dialog) {
        // Closing shows the closing prompt over the window; the request comes meanwhile.
        WhenModalShows(
            [&](QWidget* prompt) {
                // Finding the close button proves that the request came while the closing prompt
                // was up and not some other dialog.
                promptShown =
                    prompt->findChild<QPushButton*>(QStringLiteral("libadsClose")) != nullptr;
                platform.RequestEnd();
            },
            dialog);
        dialog->close();
    });
    EXPECT_EQ(RunApplication(platform, backEnd.Services(), backEnd.Options()), 0);
    EXPECT_TRUE(promptShown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(backEnd.Wlan().OpenHandleCount(), 0);

    // Asked before the window runs, the program ends without showing it.
    QtStartupPlatform early(nullptr);
    early.RequestEnd();
    EXPECT_EQ(RunApplication(early, backEnd.Services(), backEnd.Options()), 0);
}

TEST(ProgramLife, StartUpWindowAndShutdownInTheirOrder) {
    std::vector<std::u16string> opened;
    SimBackEnd backEnd(TestSettings(&opened));
    RecordingPlatform platform(&backEnd);
    EXPECT_EQ(RunApplication(platform, backEnd.Services(), backEnd.Options()), 0);
    EXPECT_EQ(platform.steps, (std::vector<std::string>{"common controls", "framework", "sockets",
                                                        "control container", "registry Brakenfield",
                                                        "window", "sockets cleanup"}));
    EXPECT_EQ(platform.caption, QStringLiteral("Quillmoor (simulated)"));
    EXPECT_EQ(platform.handlesAtCleanup, 1);  // the window still holds its WLAN handle
    // The count falls from 1 during the socket clean-up to 0 here, so the window closes its handle
    // when it is destroyed, after the clean-up and before RunApplication returns.
    EXPECT_EQ(backEnd.Wlan().OpenHandleCount(), 0);
}

}  // namespace
