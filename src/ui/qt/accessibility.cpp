/*
 * Answers Qt's questions on behalf of assistive tools with five adapter classes, one for each
 * widget class that HostAccessibleFactory knows by name. InstallHostAccessibility should run
 * before the first query about such a widget, because Qt keeps the interface it has once made for
 * an object. After that Qt calls the factory and gets an adapter, or null for an object left to
 * Qt's other handling. The adapters store no text, number or visibility of their own: they read
 * the live widget when asked, and pass actions on to the widget's own methods.
 */
#include "ui/qt/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <algorithm>

#include <QAbstractItemView>

#include "ui/qt/drop_down_list.h"
#include "ui/qt/edit_box.h"
#include "ui/qt/menu_button.h"
#include "ui/qt/sys_link.h"
#include "ui/qt/up_down.h"

namespace {

// A dialog whose hidden controls do not exist for assistive tools.
class DialogAccessible : public QAccessibleWidget {
public:
    explicit DialogAccessible(QWidget* dialog) : QAccessibleWidget(dialog, QAccessible::Dialog) {}

    // childCount, child and indexOfChild all count through Shown(), so their indexes agree as long
    // as no control is shown or hidden between the calls. A tool that keeps an index across such a
    // change may reach another control.
    int childCount() const override { return static_cast<int>(Shown().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> shown = Shown();
        if (index < 0 || index >= shown.size()) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(shown.at(index));
    }

    // The interface may have lost its object or stand for something that is not a widget; both
    // give -1, and the check makes the cast below valid. A hidden control gives -1 too, as it is
    // not in Shown().
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr || !child->object() || !child->object()->isWidgetType()) {
            return -1;
        }
        return static_cast<int>(Shown().indexOf(static_cast<QWidget*>(child->object())));
    }

private:
    // Lists the direct child widgets in the order of children(), without windows of their own and
    // hidden controls. With five child widgets of which the third is hidden, index 2 is the fourth
    // widget and the count is 4.
    QList<QWidget*> Shown() const {
        QList<QWidget*> shown;
        for (QObject* object : widget()->children()) {
            if (!object->isWidgetType()) {
                continue;
            }
            auto* child = static_cast<QWidget*>(object);
            // isHidden() is about the control itself, while isVisible() would also be false for
            // every control as long as the dialog is not on screen, and the list would then be
            // empty.
            if (!child->isWindow() && !child->isHidden()) {
                shown.append(child);
            }
        }
        return shown;
    }
};

// A link that can be pressed by a tool as by mouse or keyboard; what the press does is left to the
// widget's click().
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(SysLinkWidget* link) : QAccessibleWidget(link, QAccessible::Link) {}

    // A name set on the widget wins; without one the link's displayed text serves as its name.
    // Other kinds of text come from the base class.
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? Link()->DisplayText() : name;
        }
        return QAccessibleWidget::text(type);
    }

    // A disabled link does not offer the press, but keeps whatever the base class offers.
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            names << pressAction();
        }
        return names << QAccessibleWidget::actionNames();
    }

    // A press ends here even when the link is disabled, so the base class never sees it. The state
    // is tested again because a tool may act on a list of actions it fetched earlier.
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            if (widget()->isEnabled()) {
                Link()->click();
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction()) {
            return {QStringLiteral("Return"), QStringLiteral("Space")};
        }
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    SysLinkWidget* Link() const { return static_cast<SysLinkWidget*>(widget()); }
};

// A spin button that takes its name from its buddy. The second base class supplies the value,
// range and step; Qt reaches it only through interface_cast.
class SpinAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SpinAccessible(UpDownControl* spin) : QAccessibleWidget(spin, QAccessible::SpinBox) {}

    // The order for the name is the widget's own accessible name, then the buddy's name, then the
    // base class's answer. The buddy usually has its name from the label before it, which
    // BuildDialog sets.
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty() &&
            Spin()->Buddy() != nullptr) {
            if (QAccessibleInterface* buddy =
                    QAccessible::queryAccessibleInterface(Spin()->Buddy())) {
                return buddy->text(QAccessible::Name);
            }
        }
        if (type == QAccessible::Value) {
            return QString::number(Spin()->Pos());
        }
        return QAccessibleWidget::text(type);
    }

    // The spin button sets the number in its edit box.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto found = QAccessibleWidget::relations(match);
        // `match` is a set of flags, so it is tested by bit and not by equality; the buddy is
        // added to the relations the base class found.
        if ((match & QAccessible::Controlled) && Spin()->Buddy() != nullptr) {
            if (QAccessibleInterface* buddy =
                    QAccessible::queryAccessibleInterface(Spin()->Buddy())) {
                found.append({buddy, QAccessible::Controlled});
            }
        }
        return found;
    }

    // The arrows are this control's own parts, not controls of their own.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // The cast to the value interface must come before the change to void*. With two base classes
    // that part of the object lies at another address than `this`, and the caller casts the bare
    // pointer straight back to the value interface.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return Spin()->Pos(); }
    void setCurrentValue(const QVariant& value) override {
        if (widget()->isEnabled()) {
            Spin()->SetPos(value.toInt());
        }
    }
    // The control's range may run backwards, as an up-down control's can: with Minimum() 10 and
    // Maximum() 1 a tool is still told 10 as the highest and 1 as the lowest value.
    QVariant maximumValue() const override {
        return std::max(Spin()->Minimum(), Spin()->Maximum());
    }
    QVariant minimumValue() const override {
        return std::min(Spin()->Minimum(), Spin()->Maximum());
    }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            names << increaseAction() << decreaseAction();
        }
        return names;
    }

    void doAction(const QString& action) override {
        if (action == increaseAction()) {
            Spin()->Step(+1);
        } else if (action == decreaseAction()) {
            Spin()->Step(-1);
        }
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == increaseAction()) {
            return {QStringLiteral("Up")};
        }
        if (action == decreaseAction()) {
            return {QStringLiteral("Down")};
        }
        return {};
    }

private:
    UpDownControl* Spin() const { return static_cast<UpDownControl*>(widget()); }
};

// A drop-down list named by its label, with the chosen item as value and the list it drops
// down as its one child.
class DropDownAccessible : public QAccessibleWidget {
public:
    explicit DropDownAccessible(DropDownList* list)
        : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value) {
            return List()->currentText();
        }
        return QAccessibleWidget::text(type);
    }

    // The view is the only child, at index 0. The three child methods make the same test for a
    // view, so the count never promises a child that child() does not give.
    int childCount() const override { return List()->view() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && List()->view() != nullptr
                   ? QAccessible::queryAccessibleInterface(List()->view())
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && List()->view() != nullptr && child->object() == List()->view()
                   ? 0
                   : -1;
    }

    // The list counts as expanded while its view is on screen, which is the same test doAction
    // uses to choose between opening and closing.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = List()->view() != nullptr && List()->view()->isVisible();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            names << showMenuAction() << pressAction();
        }
        return names;
    }

    // Both actions toggle: they close the list when it is open and open it otherwise. A disabled
    // list ignores them.
    void doAction(const QString& action) override {
        if (!widget()->isEnabled()) {
            return;
        }
        if (action == showMenuAction() || action == pressAction()) {
            if (List()->view() != nullptr && List()->view()->isVisible()) {
                List()->hidePopup();
            } else {
                List()->showPopup();
            }
        }
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == showMenuAction() || action == pressAction()) {
            return {QStringLiteral("Alt+Down")};
        }
        return {};
    }

private:
    DropDownList* List() const { return static_cast<DropDownList*>(widget()); }
};

// The window's menu button: a push button that says it opens a menu. A press answers the tool
// at once and opens the menu from the event loop (an open menu waits in a loop of its own).
class MenuButtonAccessible : public QAccessibleWidget {
public:
    explicit MenuButtonAccessible(MenuButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.pressed = Button()->isDown();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            names << pressAction() << showMenuAction();
        }
        return names << QAccessibleWidget::actionNames();
    }

    // The queued call returns to the tool before the menu opens; a direct call would hold the tool
    // until the menu closes. Qt drops the queued call if the button is deleted first.
    void doAction(const QString& action) override {
        if (action == pressAction() || action == showMenuAction()) {
            if (widget()->isEnabled()) {
                QMetaObject::invokeMethod(Button(), &QToolButton::showMenu, Qt::QueuedConnection);
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction() || action == showMenuAction()) {
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        }
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    MenuButton* Button() const { return static_cast<MenuButton*>(widget()); }
};

// Qt asks with the object's own class name first and then with those of its base classes, so a
// subclass of a listed widget gets the same adapter. The names must match the Q_OBJECT classes
// exactly, since the casts rely on them. Qt owns the adapter returned here.
QAccessibleInterface* HostAccessibleFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    if (className == QLatin1String("HostDialog")) {
        return new DialogAccessible(static_cast<QWidget*>(object));
    }
    if (className == QLatin1String("SysLinkWidget")) {
        return new LinkAccessible(static_cast<SysLinkWidget*>(object));
    }
    if (className == QLatin1String("DropDownList")) {
        return new DropDownAccessible(static_cast<DropDownList*>(object));
    }
    if (className == QLatin1String("MenuButton")) {
        return new MenuButtonAccessible(static_cast<MenuButton*>(object));
    }
    if (className == QLatin1String("UpDownControl")) {
        return new SpinAccessible(static_cast<UpDownControl*>(object));
    }
    return nullptr;
}

}  // namespace

void InstallHostAccessibility() {
    // A local static is initialised once, even when several threads arrive together, so the
    // factory is registered by the first call alone.
    static const bool installed = [] {
        QAccessible::installFactory(&HostAccessibleFactory);
        return true;
    }();
    (void)installed;
}
