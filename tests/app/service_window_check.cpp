// The window on the service, run as another user than root by app_service_window_tests against
// quillmoord --simulate and by app_service_window_stand_in_tests against the service's stand-in
// (their bus in DBUS_SYSTEM_BUS_ADDRESS). Not a test of its own: it expects such a bus, one test
// at a time (--gtest_filter) as the service there answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>
#include <set>
#include <string>

#include "../ui/qt/qt_test_support.h"
#include "app/back_end.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/quillmoor_dlg.h"

namespace {

// Closes any modal window that shows while `owner` lives, and says which one it was.
void CloseModalsWhile(QObject* owner, QWidget** seen) {
    // The timer belongs to owner, so the polling ends when owner is destroyed. Polling is used
    // because a modal box runs its own event loop inside the call that opened it: the timer still
    // fires there and can close the box, while the code after that call waits.
    auto* poll = new QTimer(owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [seen] {
        QWidget* modal = QApplication::activeModalWidget();
        // The pointer is stored before the close and tells the caller only that a box appeared and
        // which one. The widget may be gone by the time the caller looks, so compare it and don't
        // dereference it.
        if (modal != nullptr && modal->isVisible()) {
            *seen = modal;
            modal->close();
        }
    });
    poll->start();
}

class ServiceWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(::geteuid(), 0u) << "this check runs as another user than root";
        std::string error;
        backEnd_ = MakeSystemBackEnd(
            [](void*, std::u16string_view, std::u16string_view) { return 1; }, &error);
        ASSERT_NE(backEnd_, nullptr) << error;
        window_ = std::make_unique<CQuillmoorDlg>(backEnd_->Services(), backEnd_->Options());
        window_->SetHost(&host_);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no window yet.
        if (window_ != nullptr) {
            window_->SetHost(nullptr);
        }
        window_.reset();
    }

    // Gives null when the control has another type than T. The callers use the result unchecked,
    // so T must match the control.
    template <typename T>
    T* Control(int id) {
        return qobject_cast<T*>(host_.ControlWidget(id));
    }
    // Empties the field and types with key events, so the window gets the edits as it would from a
    // user.
    void Type(int id, const QString& text) {
        auto* edit = Control<QLineEdit>(id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    QString RouterStatus() { return Control<QLabel>(IDC_ROUTER_STATUS)->text(); }
    int Rows() { return Control<QTableWidget>(IDC_CLIENT_LIST)->rowCount(); }
    bool Logged(const std::u16string& text) {
        for (const std::u16string& line : window_->EventLines()) {
            if (line.find(text) != std::u16string::npos) {
                return true;
            }
        }
        return false;
    }

    // Declared first and so destroyed last: the window is built from this object's services.
    std::unique_ptr<BackEnd> backEnd_;
    QtDialogHost host_;
    std::unique_ptr<CQuillmoorDlg> window_;
};

TEST_F(ServiceWindow, AnAllowedUserStartsAndSeesEachClientOnce) {
    QWidget* box = nullptr;
    QObject watch;
    // Must come before Create, which would not return while an unexpected box stood open. Since
    // watch is declared after box, it is destroyed first and takes the timer with it before the
    // pointer the timer writes to goes away.
    CloseModalsWhile(&watch, &box);
    ASSERT_TRUE(host_.Create(window_.get()));
    host_.Show();
    EXPECT_EQ(box, nullptr) << "no administrator message for a user polkit allows";
    EXPECT_TRUE(window_->IsAdministrator());
    EXPECT_EQ(host_.GetCaption(), u"Quillmoor");

    Type(IDC_NAME_EDIT, QStringLiteral("Nobody's hotspot"));
    Type(IDC_KEY_EDIT, QStringLiteral("secretkey6"));
    QTest::mouseClick(Control<QPushButton>(IDC_START_BUTTON), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return RouterStatus() == QStringLiteral("ON"); }, 60000));
    EXPECT_TRUE(Logged(u"Started using hosted Network."));

    // The simulated clients join over a few seconds; each MAC address shows in one row.
    ASSERT_TRUE(WaitUntil([&] { return Rows() >= 2; }, 60000));
    auto* list = Control<QTableWidget>(IDC_CLIENT_LIST);
    // The set drops repeats: three rows with two different addresses give a size of 2 against a
    // row count of 3, and the check below fails.
    std::set<QString> macs;
    for (int row = 0; row < list->rowCount(); ++row) {
        macs.insert(list->item(row, 0)->text());
    }
    EXPECT_EQ(macs.size(), static_cast<std::size_t>(list->rowCount()));

    QTest::mouseClick(Control<QPushButton>(IDC_STOP_BUTTON), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return RouterStatus() == QStringLiteral("OFF"); }, 60000));
    EXPECT_TRUE(WaitUntil([&] { return Rows() == 0; }, 60000));
}

TEST_F(ServiceWindow, ARefusedUserGetsTheAdministratorMessage) {
    QString text;
    // Set up before Create because the message opens inside it. The text is copied before the
    // close, which lets Create go on. With no message, text stays empty and the comparison fails.
    WhenModalShows([&text](QWidget* modal) {
        if (auto* message = qobject_cast<QMessageBox*>(modal)) {
            text = message->text();
        }
        modal->close();
    });
    ASSERT_TRUE(host_.Create(window_.get()));
    EXPECT_EQ(text, QStringLiteral("The application is not running with Admin privilege, user "
                                   "will not have access to ICS controls."));
    EXPECT_FALSE(window_->IsAdministrator());
    EXPECT_FALSE(Control<QWidget>(IDC_SHARE_FROM_COMBO)->isEnabled());
}

}  // namespace
