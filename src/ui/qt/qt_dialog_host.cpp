/*
 * Runs dialogs described by templates as Qt windows and lets a handler drive them by control
 * number, in the manner of Win32. Create builds the window and wires its events to the handler,
 * Show or Exec displays it, and DestroyDialog saves the end state so that Ended and Result still
 * answer afterwards. Control methods look the widget up on each call; when it is missing or of
 * another kind they do nothing or return a neutral value. Menu commands are queued through Later.
 * PostNotifyMessage is guarded by a lock for use from other threads, while the widget methods
 * belong on the GUI thread.
 */
#include "ui/qt/qt_dialog_host.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <functional>
#include <map>
#include <mutex>

#include "ui/qt/accessibility.h"
#include "ui/qt/dialog_builder.h"
#include "ui/qt/dialog_font.h"
#include "ui/qt/edit_box.h"
#include "ui/qt/event_log_view.h"
#include "ui/qt/host_dialog.h"
#include "ui/qt/icons.h"
#include "ui/qt/join_code_box.h"
#include "ui/qt/menu_button.h"
#include "ui/qt/message_box.h"
#include "ui/qt/report_list.h"
#include "ui/qt/sys_link.h"
#include "ui/qt/up_down.h"
#include "ui/templates.h"

namespace {

QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string ToU16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

Qt::WindowFlags FlagsOf(const DialogTemplate& dialog) {
    // CustomizeWindowHint switches off Qt's default frame hints, so the title, the system menu and
    // the buttons appear just where the template's style bits ask for them.
    Qt::WindowFlags flags = Qt::CustomizeWindowHint;
    flags |= (dialog.exStyle & dlgstyle::kExAppWindow) != 0 ? Qt::Window : Qt::Dialog;
    // The masked value is compared with the whole of kCaption, because a caption style is made of
    // more than one bit and a style holding a part of them, such as a plain border, has no title
    // bar.
    if ((dialog.style & dlgstyle::kCaption) == dlgstyle::kCaption) {
        flags |= Qt::WindowTitleHint;
    }
    if ((dialog.style & dlgstyle::kSysMenu) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((dialog.style & dlgstyle::kMinimizeBox) != 0 &&
        (dialog.style & dlgstyle::kCaption) == dlgstyle::kCaption) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    return flags;
}

QString DialogObjectName(int templateId) {
    switch (templateId) {
        case IDD_ABOUTBOX:
            return QStringLiteral("aboutDialog");
        case IDD_SETTINGS:
            return QStringLiteral("settingsDialog");
        case IDD_BLOCKED_DEVICES:
            return QStringLiteral("blockedDevicesDialog");
        default:
            return QStringLiteral("quillmoorDialog");
    }
}

QString MenuActionName(unsigned command) {
    switch (command) {
        case IDM_ABOUTBOX:
            return QStringLiteral("aboutAction");
        case IDM_JOINCODE:
            return QStringLiteral("joinCodeAction");
        case IDM_SETTINGS:
            return QStringLiteral("settingsAction");
        case IDM_BLOCKED_DEVICES:
            return QStringLiteral("blockedDevicesAction");
        case IDM_BLOCK_CLIENT:
            return QStringLiteral("blockClientAction");
        default:
            return QStringLiteral("systemCommand%1").arg(command);
    }
}

// A menu item; one that cannot be used is disabled and shows why beside its text.
QAction* AddMenuAction(QMenu* menu, unsigned command, const QString& text, const QString& reason) {
    // QMenu shows what follows a tab in the column for shortcuts, which puts the reason at the
    // right edge of the entry.
    QAction* action = menu->addAction(reason.isEmpty() ? text : text + u'\t' + reason);
    action->setObjectName(MenuActionName(command));
    if (!reason.isEmpty()) {
        action->setEnabled(false);
        action->setToolTip(reason);
        action->setStatusTip(reason);
    }
    return action;
}

// Opens a list's own menu on a row: with the mouse on the row under the pointer, from the
// keyboard on the current row. Anywhere else the event goes on to the window's menu.
class ListMenuFilter final : public QObject {
public:
    // The list is the filter's parent, so the filter lives exactly as long as the list and its
    // pointer to it stays good.
    ListMenuFilter(ReportList* list, std::function<void(int row, QPoint global)> open)
        : QObject(list), list_(list), open_(std::move(open)) {
        // Both widgets are watched because requests from the mouse come to the viewport, and
        // requests from the keyboard to the widget with the focus.
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu) {
            return false;
        }
        auto* request = static_cast<QContextMenuEvent*>(event);
        int row = -1;
        if (request->reason() == QContextMenuEvent::Mouse) {
            // rowAt expects viewport coordinates. A mouse request that reaches the list itself,
            // for instance passed up from its header, is in other coordinates, so it keeps row -1
            // and goes on to the window's menu.
            if (watched == list_->viewport()) {
                row = list_->rowAt(request->pos().y());
            }
        } else {
            row = list_->currentRow();
        }
        if (row < 0) {
            return false;
        }
        QPoint global = request->globalPos();
        if (request->reason() != QContextMenuEvent::Mouse) {
            // A keyboard request has no useful pointer position, so the menu opens at the middle
            // of the row's first cell.
            const QRect cell = list_->visualRect(list_->model()->index(row, 0));
            global = list_->viewport()->mapToGlobal(cell.center());
        }
        open_(row, global);
        // Consuming the event keeps the window's own menu from opening after the list's.
        return true;
    }

private:
    ReportList* list_;
    std::function<void(int row, QPoint global)> open_;
};

// Creates the widget of a template and its controls, with the template's font and frame.
template <typename Dialog>
BuiltDialog Populate(Dialog* dialog, const DialogTemplate& dialogTemplate,
                     const ControlEvents& events) {
    // The font is set before the controls are built, so they are created in a dialog that already
    // has it.
    dialog->setObjectName(DialogObjectName(dialogTemplate.id));
    dialog->setWindowFlags(FlagsOf(dialogTemplate));
    dialog->setFont(DialogFont(dialogTemplate.fontPointSize));
    BuiltDialog built = BuildDialog(dialog, dialogTemplate, events);
    // Without a thick frame the window must not be resizable. The size is fixed after BuildDialog,
    // since it is the finished dialog's size that has to stay.
    if ((dialogTemplate.style & dlgstyle::kThickFrame) == 0) {
        dialog->setFixedSize(dialog->size());
    }
    return built;
}

}  // namespace

// The state of one host. It outlives the dialog: after DestroyDialog the window and all that
// points into it are gone, while the menu entries, the event log source and the end state remain.
struct QtDialogHost::Impl {
    // The way back to the host, for menu callbacks that call its public methods.
    QtDialogHost* self = nullptr;
    // Not owned, and it may be null; the callbacks check it each time. It must stay alive as long
    // as the dialog can raise events.
    DialogHandler* handler = nullptr;
    std::unique_ptr<HostDialog> dialog;
    BuiltDialog built;
    struct MenuItem {
        unsigned command;
        QString text;
        bool separatorBefore;
        QString reason;  // not empty: disabled, for this reason
    };
    std::vector<MenuItem> menuItems;
    // By list control number. An entry without items means the list has no ListMenuFilter yet.
    // DestroyDialog clears the map because the filters die with their lists.
    std::map<int, std::vector<MenuItem>> listMenuItems;
    QWidget* owner = nullptr;  // the window over which this host's dialog runs
    std::function<std::vector<std::u16string>()> eventLogSource;
    std::map<unsigned, std::unique_ptr<QTimer>> timers;
    // How many BeginWaitCursor calls are still open.
    int waitCount = 0;
    // The end state copied from the last dialog, or set by EndDialog while there is none. While a
    // dialog exists, it answers instead.
    bool ended = false;
    int result = 0;

    std::mutex postLock;
    HostDialog* postTarget = nullptr;  // guarded by postLock

    template <typename T>
    T* Control(int controlId) const {
        // A missing control and one of another class both give null, since qobject_cast passes
        // null through.
        return qobject_cast<T*>(built.Find(controlId));
    }

    // Fills the menu afresh from menuItems, for the context menu and the menu button alike.
    // Entries appended later therefore appear at the next opening.
    void FillContextMenu(QMenu* menu) {
        for (const MenuItem& item : menuItems) {
            if (item.separatorBefore) {
                menu->addSeparator();
            }
            QAction* action = AddMenuAction(menu, item.command, item.text, item.reason);
            // Copied by value, because the callback runs after the loop's reference is gone.
            const unsigned id = item.command;
            QObject::connect(action, &QAction::triggered, menu, [this, id] {
                Later([this, id] {
                    if (handler != nullptr) {
                        handler->OnSysCommand(id);  // nothing else handles system commands
                    }
                });
            });
        }
        if (eventLogSource) {
            QAction* action = menu->addAction(QString::fromUtf16(
                kEventLogMenuText.data(), static_cast<qsizetype>(kEventLogMenuText.size())));
            action->setObjectName(QStringLiteral("eventLogAction"));
            QObject::connect(action, &QAction::triggered, menu,
                             [this] { Later([this] { self->RunEventLog(); }); });
        }
    }

    // A list's own menu on `row`, which it selects first.
    void OpenListMenu(int listId, int row, QPoint global) {
        auto* list = Control<ReportList>(listId);
        if (list == nullptr) {
            return;
        }
        // The handler is told just the command number and not the row, so the row must be the
        // single selected one and the current one before the command runs.
        list->clearSelection();
        list->selectRow(row);
        list->setCurrentCell(row, 0);
        QMenu menu(list);
        menu.setObjectName(QStringLiteral("listMenu"));
        menu.setToolTipsVisible(true);
        for (const MenuItem& item : listMenuItems[listId]) {
            QAction* action = AddMenuAction(&menu, item.command, item.text, item.reason);
            const unsigned id = item.command;
            QObject::connect(action, &QAction::triggered, &menu, [this, id] {
                Later([this, id] {
                    if (handler != nullptr) {
                        handler->OnSysCommand(id);
                    }
                });
            });
        }
        // Blocks until the menu closes. The menu is on the stack, but a chosen command is queued
        // on the dialog and does not depend on it.
        menu.exec(global);
    }

    // Runs `work` from the event loop, once the menu (or whoever chose the entry, such as an
    // assistive tool's action) has had its answer: the boxes it opens are modal.
    void Later(std::function<void()> work) {
        // The dialog is the receiver of the queued call, so work still waiting when the dialog is
        // destroyed is dropped, and with no dialog it is not queued at all.
        if (dialog) {
            QMetaObject::invokeMethod(dialog.get(), std::move(work), Qt::QueuedConnection);
        }
    }

    // Tears the dialog down in a fixed order: stop posts from other threads, stop the timers, save
    // the end state, forget the widget pointers, and then delete the window. With no dialog it
    // does no harm, so the destructor may call it after Exec already has.
    void DestroyDialog() {
        {
            // The lock waits for a PostNotifyMessage in progress; after this block no new event
            // can be aimed at the window about to be deleted.
            std::lock_guard<std::mutex> lock(postLock);
            postTarget = nullptr;
        }
        timers.clear();
        if (dialog) {
            ended = dialog->Ended();
            result = dialog->Result();
        }
        built = BuiltDialog{};
        listMenuItems.clear();
        dialog.reset();
    }
};

QtDialogHost::QtDialogHost() : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
}

QtDialogHost::~QtDialogHost() {
    // The override cursor belongs to the whole application, so a host that goes while waiting must
    // take its own back.
    while (impl_->waitCount > 0) {
        EndWaitCursor();
    }
    impl_->DestroyDialog();
}

// Fails for an unknown template and while this host still has a dialog. After Exec the host is
// free again and can create another.
bool QtDialogHost::Create(DialogHandler* handler, int templateId) {
    const DialogTemplate* dialogTemplate = DialogTemplateById(templateId);
    if (dialogTemplate == nullptr || impl_->dialog) {
        return false;
    }
    InstallHostAccessibility();
    impl_->handler = handler;
    // Clears what an earlier dialog of this host left, so Ended and Result do not report the old
    // run.
    impl_->ended = false;
    impl_->result = 0;

    HostDialog::Callbacks callbacks;
    callbacks.command = [this](int id, int code) {
        if (impl_->handler != nullptr) {
            impl_->handler->OnCommand(id, code);
        }
    };
    callbacks.close = [this] {
        if (impl_->handler != nullptr) {
            impl_->handler->OnClose();
        }
    };
    callbacks.appMessage = [this] {
        if (impl_->handler != nullptr) {
            impl_->handler->OnAppMessage();
        }
    };
    callbacks.fillContextMenu = [this](QMenu* menu) { impl_->FillContextMenu(menu); };
    impl_->dialog = std::make_unique<HostDialog>(std::move(callbacks), impl_->owner);

    ControlEvents events;
    events.command = [this](int id, int code) {
        if (impl_->handler != nullptr) {
            impl_->handler->OnCommand(id, code);
        }
    };
    events.linkClick = [this](int id) {
        if (impl_->handler != nullptr) {
            impl_->handler->OnLinkClick(id);
        }
    };
    impl_->built = Populate(impl_->dialog.get(), *dialogTemplate, events);
    if (templateId == IDD_QUILLMOOR_DIALOG) {
        ApplyWindowColours(impl_->dialog.get(), impl_->built);
        // The window's entries, visible: a menu button just before the Help link.
        if (QWidget* help = impl_->built.Find(IDC_HELP_LINK)) {
            // The dialog is the button's parent and deletes it.
            auto* button = new MenuButton([this](QMenu* menu) { impl_->FillContextMenu(menu); },
                                          impl_->dialog.get());
            button->PlaceBefore(help);
        }
    }
    for (const BuiltControl& control : impl_->built.controls) {
        if (qobject_cast<EditBox*>(control.widget) != nullptr) {
            impl_->dialog->WatchEditContextMenu(control.widget);
        }
    }
    {
        // From here PostNotifyMessage accepts posts. This comes before OnInitDialog, so work that
        // the handler starts there can already post back.
        std::lock_guard<std::mutex> lock(impl_->postLock);
        impl_->postTarget = impl_->dialog.get();
    }

    // As with WM_INITDIALOG, true asks for the default focus, and false means the handler has
    // placed the focus itself.
    if (handler == nullptr || handler->OnInitDialog()) {
        // The focus goes to the first control that takes it by Tab.
        for (const BuiltControl& control : impl_->built.controls) {
            QWidget* widget = control.widget;
            // The dialog is not shown yet, so isVisible would be false for each control; isHidden
            // tells whether the control itself was hidden.
            if (widget->focusPolicy() == Qt::StrongFocus && !widget->isHidden() &&
                widget->isEnabled()) {
                widget->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    return true;
}

void QtDialogHost::Show() {
    // The handler may have ended the dialog already, for example during OnInitDialog; such a
    // dialog must not appear.
    if (!impl_->dialog || impl_->dialog->Ended()) {
        return;
    }
    impl_->dialog->show();
    impl_->dialog->raise();
    impl_->dialog->activateWindow();
}

int QtDialogHost::Exec() {
    if (!impl_->dialog) {
        return impl_->result;
    }
    impl_->dialog->setWindowModality(Qt::ApplicationModal);
    // The result is taken into a local before the dialog is destroyed. Afterwards DialogWidget
    // gives null and the control lookups find nothing.
    const int result = impl_->dialog->exec();
    impl_->DestroyDialog();
    return result;
}

int QtDialogHost::RunModal(DialogHandler* handler, int templateId) {
    if (!Create(handler, templateId)) {
        // -1 stands for a dialog that could not be created, as with DialogBox on Windows.
        return -1;
    }
    return Exec();
}

bool QtDialogHost::Ended() const {
    return impl_->dialog ? impl_->dialog->Ended() : impl_->ended;
}

int QtDialogHost::Result() const {
    return impl_->dialog ? impl_->dialog->Result() : impl_->result;
}

void QtDialogHost::SetEventLogSource(std::function<std::vector<std::u16string>()> source) {
    impl_->eventLogSource = std::move(source);
}

QWidget* QtDialogHost::DialogWidget() const {
    return impl_->dialog.get();
}

QWidget* QtDialogHost::ControlWidget(int controlId) const {
    return impl_->built.Find(controlId);
}

void QtDialogHost::OpenContextMenu() {
    if (impl_->dialog) {
        impl_->dialog->OpenKeyboardContextMenu();
    }
}

void QtDialogHost::RunEventLog() {
    EventLogView view(impl_->eventLogSource, impl_->dialog.get());
    view.exec();
}

// Works on the whole application's windows, not just this host's, and spares its own dialog.
// Popups go first, because an open menu holds the mouse and keyboard.
void QtDialogHost::CloseWindowsAbove() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == impl_->dialog.get() || !window->isVisible()) {
            continue;
        }
        if (auto* dialog = qobject_cast<QDialog*>(window)) {
            // Rejecting ends the dialog's exec loop, so the code that opened it goes on. A message
            // box closed like this has no clicked button, and RunMessageBox answers Cancel.
            dialog->reject();
        } else {
            window->close();
        }
    }
}

NativeWindow QtDialogHost::Handle() {
    return static_cast<QWidget*>(impl_->dialog.get());
}

std::u16string QtDialogHost::GetCaption() {
    return impl_->dialog ? ToU16(impl_->dialog->windowTitle()) : std::u16string();
}

void QtDialogHost::SetCaption(std::u16string_view text) {
    if (impl_->dialog) {
        impl_->dialog->setWindowTitle(ToQString(text));
    }
}

void QtDialogHost::SetWindowIcon(int iconResource) {
    if (impl_->dialog) {
        impl_->dialog->setWindowIcon(IconResource(iconResource));
    }
}

// Differs from AppendMenuItem in the separator before the entry. The empty reason marks it as
// usable.
void QtDialogHost::AppendSystemMenuItem(unsigned command, std::u16string_view text) {
    impl_->menuItems.push_back({command, ToQString(text), true, {}});
}

void QtDialogHost::ListSetItemToolTip(int controlId, int index, std::u16string_view text) {
    if (auto* list = impl_->Control<ReportList>(controlId)) {
        list->SetItemToolTip(index, ToQString(text));
    }
}

void QtDialogHost::AppendMenuItem(unsigned command, std::u16string_view text) {
    impl_->menuItems.push_back({command, ToQString(text), false, {}});
}

// The reason must not be empty: an empty one is how a usable entry is marked, and the entry would
// then be enabled.
void QtDialogHost::AppendDisabledMenuItem(unsigned command, std::u16string_view text,
                                          std::u16string_view reason) {
    impl_->menuItems.push_back({command, ToQString(text), false, ToQString(reason)});
}

void QtDialogHost::AppendListMenuItem(int listId, unsigned command, std::u16string_view text,
                                      std::u16string_view disabledReason) {
    // The list must exist already, so this belongs after the controls are built, for instance in
    // OnInitDialog.
    auto* list = impl_->Control<ReportList>(listId);
    if (list == nullptr) {
        return;
    }
    std::vector<Impl::MenuItem>& items = impl_->listMenuItems[listId];
    // Just the first entry installs a filter; a second filter on the same list would handle the
    // same request. The list owns the filter, so nothing keeps the pointer.
    if (items.empty()) {
        new ListMenuFilter(list, [this, listId](int row, QPoint global) {
            impl_->OpenListMenu(listId, row, global);
        });
    }
    items.push_back({command, ToQString(text), false, ToQString(disabledReason)});
}

// Blocks until the child dialog ends. The child host lives on this stack frame, so the handler may
// use it during the run and no longer.
int QtDialogHost::RunChildDialog(int templateId, ChildDialogHandler* handler) {
    QtDialogHost child;
    // Set before RunModal, because Create passes the owner on as the parent of the new window.
    child.impl_->owner = impl_->dialog.get();
    // Must come before RunModal: OnInitDialog runs inside it and needs the host to reach its
    // controls.
    handler->SetHost(&child);
    const int result = child.RunModal(handler, templateId);
    handler->SetHost(nullptr);
    return result;
}

void QtDialogHost::RunJoinCodeBox(std::string_view joinText, std::u16string_view name,
                                  std::u16string_view key) {
    JoinCodeBox box(joinText, ToQString(name), ToQString(key), impl_->dialog.get());
    box.exec();
}

bool QtDialogHost::GetCheck(int controlId) {
    auto* check = impl_->Control<QCheckBox>(controlId);
    return check != nullptr && check->isChecked();
}

void QtDialogHost::SetCheck(int controlId, bool checked) {
    if (auto* check = impl_->Control<QCheckBox>(controlId)) {
        check->setChecked(checked);
    }
}

// Builds the box from its template on a plain QDialog, without a second host or a handler, since
// it has nothing to do but close.
void QtDialogHost::RunAboutBox() {
    const DialogTemplate* dialogTemplate = DialogTemplateById(IDD_ABOUTBOX);
    QDialog about(impl_->dialog.get());
    ControlEvents events;
    // The reference to the dialog is good for as long as its controls can raise events, as exec
    // returns before the dialog leaves this scope.
    events.command = [&about](int id, int code) {
        if (code != BN_CLICKED) {
            return;
        }
        if (id == IDOK) {
            about.accept();
        } else if (id == IDCANCEL) {
            about.reject();
        }
    };
    BuiltDialog built = Populate(&about, *dialogTemplate, events);
    for (const BuiltControl& control : built.controls) {
        if (control.control->kind == ControlKind::StaticIcon) {
            // An icon has no text of its own for an assistive tool to read, so it gets the
            // product's name.
            control.widget->setAccessibleName(ToQString(kProductName));
        }
    }
    if (QWidget* ok = built.Find(IDOK)) {
        ok->setFocus(Qt::TabFocusReason);
    }
    about.exec();
}

void QtDialogHost::EndDialog(int result) {
    if (impl_->dialog) {
        impl_->dialog->EndModal(result);
    } else {
        // With no dialog the result is just recorded, where Ended, Result and Exec read it. The
        // next Create resets it.
        impl_->ended = true;
        impl_->result = result;
    }
}

// Hides the window without ending its run. False means there was nothing to hide: no dialog, or
// one that has ended.
bool QtDialogHost::HideWindow() {
    if (!impl_->dialog || impl_->dialog->Ended()) {
        return false;
    }
    impl_->dialog->HideKeepingRun();
    return true;
}

void QtDialogHost::ShowWindow() {
    if (impl_->dialog) {
        impl_->dialog->ShowAgain();
    }
}

// Tries each kind of control in turn. A control that was not found fails each cast and so gives an
// empty text, as does a kind not listed.
std::u16string QtDialogHost::GetText(int controlId) {
    QWidget* widget = impl_->built.Find(controlId);
    if (auto* edit = qobject_cast<EditBox*>(widget)) {
        return ToU16(edit->text());
    }
    if (auto* link = qobject_cast<SysLinkWidget*>(widget)) {
        return ToU16(link->Markup());
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return ToU16(label->text());
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return ToU16(button->text());
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return ToU16(combo->currentText());
    }
    return std::u16string();
}

void QtDialogHost::SetText(int controlId, std::u16string_view text) {
    QWidget* widget = impl_->built.Find(controlId);
    const QString value = ToQString(text);
    if (auto* edit = qobject_cast<EditBox*>(widget)) {
        edit->SetTextFromProgram(value);
    } else if (auto* link = qobject_cast<SysLinkWidget*>(widget)) {
        link->SetMarkup(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        // An unchanged text is skipped, so that a regular refresh does not make an assistive tool
        // hear of a new name each time.
        if (label->text() != value) {
            label->setText(value);
            QAccessibleEvent changed(label, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&changed);
        }
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // A drop-down list takes a text by selecting the item that has it.
        const int index = combo->findText(value, Qt::MatchFixedString);
        // With no matching item the selection stays. MatchFixedString ignores case, so the text
        // open selects an item called Open.
        if (index >= 0) {
            // On Windows a selection made by the program sends no notification. Blocking the
            // signals gives the same here, so the handler does not take its own change for the
            // user's.
            const QSignalBlocker blocker(combo);
            combo->setCurrentIndex(index);
        }
    }
}

void QtDialogHost::Enable(int controlId, bool enabled) {
    if (QWidget* widget = impl_->built.Find(controlId)) {
        widget->setEnabled(enabled);
    }
}

bool QtDialogHost::IsEnabled(int controlId) {
    QWidget* widget = impl_->built.Find(controlId);
    return widget != nullptr && widget->isEnabled();
}

void QtDialogHost::Show(int controlId, bool visible) {
    if (QWidget* widget = impl_->built.Find(controlId)) {
        widget->setVisible(visible);
    }
}

bool QtDialogHost::IsVisible(int controlId) {
    QWidget* widget = impl_->built.Find(controlId);
    // Asks about the control's own state, not whether it is on screen: a control that was not
    // hidden counts as visible even before the dialog is shown.
    return widget != nullptr && !widget->isHidden();
}

void QtDialogHost::SetFocus(int controlId) {
    if (QWidget* widget = impl_->built.Find(controlId)) {
        widget->setFocus(Qt::OtherFocusReason);
    }
}

int QtDialogHost::GetFocus() {
    if (!impl_->dialog) {
        return 0;
    }
    // The focus may be on an inner part of a control, such as a list's viewport, which has no
    // number. Walking up through the parents finds the control it belongs to; 0 means none.
    for (QWidget* widget = impl_->dialog->focusWidget(); widget != nullptr;
         widget = widget->parentWidget()) {
        if (const int id = impl_->built.IdOf(widget)) {
            return id;
        }
    }
    return 0;
}

void QtDialogHost::Invalidate(int controlId) {
    if (QWidget* widget = impl_->built.Find(controlId)) {
        widget->update();
    }
}

void QtDialogHost::SetButtonIcon(int controlId, int iconResource, int sizePx) {
    if (auto* button = impl_->Control<QPushButton>(controlId)) {
        button->setIcon(IconResource(iconResource));
        button->setIconSize(QSize(sizePx, sizePx));
    }
}

void QtDialogHost::LimitText(int controlId, int maxChars) {
    if (auto* edit = impl_->Control<EditBox>(controlId)) {
        edit->SetLimit(maxChars);
    }
}

char16_t QtDialogHost::GetPasswordChar(int controlId) {
    auto* edit = impl_->Control<EditBox>(controlId);
    return edit != nullptr ? edit->PasswordChar() : 0;
}

void QtDialogHost::SetPasswordChar(int controlId, char16_t ch) {
    if (auto* edit = impl_->Control<EditBox>(controlId)) {
        edit->SetPasswordChar(ch);
    }
}

bool QtDialogHost::HasPasswordStyle(int controlId) {
    auto* edit = impl_->Control<EditBox>(controlId);
    return edit != nullptr && edit->echoMode() == QLineEdit::Password;
}

int QtDialogHost::ComboCount(int controlId) {
    auto* combo = impl_->Control<QComboBox>(controlId);
    return combo != nullptr ? combo->count() : 0;
}

int QtDialogHost::ComboAddString(int controlId, std::u16string_view text) {
    auto* combo = impl_->Control<QComboBox>(controlId);
    if (combo == nullptr) {
        return -1;
    }
    const QSignalBlocker blocker(combo);
    // Qt selects the first item added to an empty box. The index there is -1, and putting it back
    // leaves the box without a selection; the blocker hides both changes.
    const int selected = combo->currentIndex();
    combo->addItem(ToQString(text));
    // Adding an item selects nothing by itself.
    combo->setCurrentIndex(selected);
    return combo->count() - 1;
}

void QtDialogHost::ComboDeleteString(int controlId, int index) {
    auto* combo = impl_->Control<QComboBox>(controlId);
    if (combo == nullptr || index < 0 || index >= combo->count()) {
        return;
    }
    const QSignalBlocker blocker(combo);
    const int selected = combo->currentIndex();
    combo->removeItem(index);
    // Keeps the same item selected. With item 2 selected, deleting item 0 moves the selection to
    // 1, deleting item 3 leaves it at 2, and deleting item 2 itself leaves none, where Qt would
    // have chosen a neighbour.
    combo->setCurrentIndex(selected == index ? -1 : (selected > index ? selected - 1 : selected));
}

void QtDialogHost::ComboReset(int controlId) {
    if (auto* combo = impl_->Control<QComboBox>(controlId)) {
        const QSignalBlocker blocker(combo);
        combo->clear();
    }
}

int QtDialogHost::ComboGetCurSel(int controlId) {
    auto* combo = impl_->Control<QComboBox>(controlId);
    return combo != nullptr ? combo->currentIndex() : -1;
}

void QtDialogHost::ComboSetCurSel(int controlId, int index) {
    if (auto* combo = impl_->Control<QComboBox>(controlId)) {
        const QSignalBlocker blocker(combo);
        // An index out of range clears the selection, as -1 does.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
}

std::u16string QtDialogHost::ComboGetItemText(int controlId, int index) {
    auto* combo = impl_->Control<QComboBox>(controlId);
    return combo != nullptr ? ToU16(combo->itemText(index)) : std::u16string();
}

void QtDialogHost::ComboSetItemData(int controlId, int index, void* data) {
    if (auto* combo = impl_->Control<QComboBox>(controlId)) {
        if (index >= 0 && index < combo->count()) {
            // Stores the pointer as a number, because a QVariant has no ready form for an untyped
            // pointer read back the same way. The box does not own what it points to.
            combo->setItemData(index, QVariant::fromValue(reinterpret_cast<quintptr>(data)),
                               Qt::UserRole);
        }
    }
}

void* QtDialogHost::ComboGetItemData(int controlId, int index) {
    auto* combo = impl_->Control<QComboBox>(controlId);
    if (combo == nullptr || index < 0 || index >= combo->count()) {
        return nullptr;
    }
    // An item that was never given data holds an invalid QVariant, which converts to 0 and so
    // gives null.
    return reinterpret_cast<void*>(combo->itemData(index, Qt::UserRole).value<quintptr>());
}

int QtDialogHost::ListClientWidth(int controlId) {
    auto* list = impl_->Control<ReportList>(controlId);
    return list != nullptr ? list->ClientWidth() : 0;
}

void QtDialogHost::ListInsertColumn(int controlId, int column, std::u16string_view heading,
                                    int width, int format) {
    if (auto* list = impl_->Control<ReportList>(controlId)) {
        list->InsertColumn(column, ToQString(heading), width, format);
    }
}

int QtDialogHost::ListColumnCount(int controlId) {
    auto* list = impl_->Control<ReportList>(controlId);
    return list != nullptr ? list->columnCount() : 0;
}

void QtDialogHost::ListSetExtendedStyle(int controlId, std::uint32_t mask, std::uint32_t style) {
    if (auto* list = impl_->Control<ReportList>(controlId)) {
        list->SetExtendedStyle(mask, style);
    }
}

std::uint32_t QtDialogHost::ListGetExtendedStyle(int controlId) {
    auto* list = impl_->Control<ReportList>(controlId);
    return list != nullptr ? list->ExtendedStyle() : 0;
}

int QtDialogHost::ListItemCount(int controlId) {
    auto* list = impl_->Control<ReportList>(controlId);
    return list != nullptr ? list->rowCount() : 0;
}

int QtDialogHost::ListInsertItem(int controlId, int index, std::u16string_view text) {
    auto* list = impl_->Control<ReportList>(controlId);
    return list != nullptr ? list->InsertItem(index, ToQString(text)) : -1;
}

void QtDialogHost::ListSetItemText(int controlId, int index, int column, std::u16string_view text) {
    if (auto* list = impl_->Control<ReportList>(controlId)) {
        list->SetItemText(index, column, ToQString(text));
    }
}

std::u16string QtDialogHost::ListGetItemText(int controlId, int index, int column) {
    auto* list = impl_->Control<ReportList>(controlId);
    return list != nullptr ? ToU16(list->ItemText(index, column)) : std::u16string();
}

void QtDialogHost::ListSetItemData(int controlId, int index, void* data) {
    if (auto* list = impl_->Control<ReportList>(controlId)) {
        list->SetItemData(index, data);
    }
}

void* QtDialogHost::ListGetItemData(int controlId, int index) {
    auto* list = impl_->Control<ReportList>(controlId);
    return list != nullptr ? list->ItemData(index) : nullptr;
}

void QtDialogHost::ListDeleteItem(int controlId, int index) {
    if (auto* list = impl_->Control<ReportList>(controlId)) {
        list->DeleteItem(index);
    }
}

int QtDialogHost::ListNextItem(int controlId, int start, unsigned flags) {
    auto* list = impl_->Control<ReportList>(controlId);
    return list != nullptr ? list->NextItem(start, flags) : -1;
}

void QtDialogHost::SpinSetRange(int controlId, int minimum, int maximum) {
    if (auto* spin = impl_->Control<UpDownControl>(controlId)) {
        spin->SetRange(minimum, maximum);
    }
}

void QtDialogHost::SpinSetPos(int controlId, int position) {
    if (auto* spin = impl_->Control<UpDownControl>(controlId)) {
        spin->SetPos(position);
    }
}

int QtDialogHost::SpinGetPos(int controlId) {
    auto* spin = impl_->Control<UpDownControl>(controlId);
    return spin != nullptr ? spin->Pos() : 0;
}

int QtDialogHost::ShowMessageBox(std::u16string_view text, std::u16string_view caption,
                                 unsigned type) {
    // Owned here although the dialog is its parent: the box is deleted on return, and Qt then
    // takes it off the parent's list of children.
    std::unique_ptr<QMessageBox> box(
        CreateMessageBox(impl_->dialog.get(), ToQString(text), ToQString(caption), type));
    // The box shows the ordinary pointer even while the window waits, as on Windows.
    const bool waiting = impl_->waitCount > 0;
    // The state is taken once before the box runs, since handlers can begin or end a wait while it
    // is open. The arrow is pushed on top of the wait cursor and must be popped exactly when it
    // was pushed.
    if (waiting) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    const int answer = RunMessageBox(box.get());
    if (waiting) {
        QApplication::restoreOverrideCursor();
    }
    return answer;
}

// Waits nest: two Begins set the cursor once, the first End lowers the count to 1, and the second
// brings it to 0 and restores the pointer.
void QtDialogHost::BeginWaitCursor() {
    if (impl_->waitCount++ == 0) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void QtDialogHost::EndWaitCursor() {
    // An End without a Begin is ignored, so the count cannot fall below 0 and no other code's
    // override is popped.
    if (impl_->waitCount > 0 && --impl_->waitCount == 0) {
        QApplication::restoreOverrideCursor();
    }
}

void QtDialogHost::RestoreWaitCursor() {
    if (impl_->waitCount > 0) {
        // Replaces the cursor on top of the stack instead of pushing another, so the number of
        // restores needed stays the same.
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    }
}

// Starts a repeating timer, which needs a dialog. Calling it again with the same number restarts
// that timer with the new period and adds no second connection.
bool QtDialogHost::SetTimer(unsigned timerId, unsigned periodMs) {
    if (!impl_->dialog) {
        return false;
    }
    auto& timer = impl_->timers[timerId];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        // The dialog is the context, so the connection ends with it as well as with the timer.
        QObject::connect(timer.get(), &QTimer::timeout, impl_->dialog.get(), [this, timerId] {
            if (impl_->handler != nullptr) {
                impl_->handler->OnTimer(timerId);
            }
        });
    }
    timer->start(static_cast<int>(periodMs));
    return true;
}

void QtDialogHost::KillTimer(unsigned timerId) {
    auto found = impl_->timers.find(timerId);
    if (found != impl_->timers.end()) {
        // The tick being handled may be this timer's own: let it finish first.
        found->second->stop();
        // The pointer is released before the erase, which would otherwise delete the timer at
        // once.
        found->second.release()->deleteLater();
        impl_->timers.erase(found);
    }
}

bool QtDialogHost::PostNotifyMessage() {
    // Held until the event is posted, so DestroyDialog cannot delete the window between the check
    // and the post.
    std::lock_guard<std::mutex> lock(impl_->postLock);
    if (impl_->postTarget == nullptr) {
        return false;
    }
    // Qt takes ownership of the event and delivers it later from the event loop of the dialog's
    // thread, so the caller does not wait for the handler. True means posted, not handled.
    QCoreApplication::postEvent(impl_->postTarget, new QEvent(HostDialog::NotifyEventType()));
    return true;
}
