// The main window's Qt widget: a dialog that behaves as the Win32 dialog does. Enter and
// Escape become the IDOK and IDCANCEL commands, a close request becomes WM_CLOSE, and nothing
// ends the dialog except EndModal. The context menu (mouse, the context-menu key or Shift+F10)
// carries the window's own entries; in an edit box they follow the box's editing entries.
#pragma once

#include <QDialog>
#include <QEvent>
#include <functional>

class QEventLoop;
class QMenu;

class HostDialog : public QDialog {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(int controlId, int notifyCode)> command;
        std::function<void()> close;
        std::function<void()> appMessage;
        // Adds the window's entries to a context menu.
        std::function<void(QMenu* menu)> fillContextMenu;
    };

    explicit HostDialog(Callbacks callbacks, QWidget* parent = nullptr);

    // The event that carries WM_APP+1.
    static QEvent::Type NotifyEventType();

    // Ends the modal loop (or, when it is not running yet, makes it end at once).
    void EndModal(int result);
    // Hides the dialog without ending its run: the run waits, hidden, until ShowAgain or
    // EndModal.
    void HideKeepingRun();
    // Shows the dialog again (hidden or not) and brings it to the front.
    void ShowAgain();
    bool HiddenKeepingRun() const { return keptHidden_; }
    bool Ended() const { return ended_; }
    int Result() const { return result_; }

    // Lets an edit box's own context menu carry the window's entries too.
    void WatchEditContextMenu(QWidget* edit);
    // Opens the context menu of the widget with the focus, as the context-menu key does.
    void OpenKeyboardContextMenu();

    int exec() override;

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Callbacks callbacks_;
    bool ended_ = false;
    int result_ = 0;
    bool keptHidden_ = false;
    QEventLoop* hiddenLoop_ = nullptr;  // the wait while hidden
};
