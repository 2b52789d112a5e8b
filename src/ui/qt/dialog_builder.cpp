/*
 * Builds a dialog's Qt widgets from its template and keeps each widget paired with its template
 * entry. BuildDialog works in two passes: the first creates, places and names every control, the
 * second links neighbours and buddies and sets focus, visibility and enabled state. User actions
 * travel from Qt signals through the ControlEvents callbacks, with the control's id and a Windows
 * style notification code. ApplyWindowColours comes afterwards, as it works on the finished
 * BuiltDialog. That result points into the template, so the template's controls must outlive it.
 */
#include "ui/qt/dialog_builder.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

#include "ui/dialog_host.h"
#include "ui/qt/drop_down_list.h"
#include "ui/qt/edit_box.h"
#include "ui/qt/icons.h"
#include "ui/qt/report_list.h"
#include "ui/qt/sys_link.h"
#include "ui/qt/up_down.h"

namespace {

using namespace dlgstyle;

// The size of a standard icon (SM_CXICON): an SS_ICON static takes the icon's size.
constexpr int kIconSize = 32;

// The length is passed along because a view need not end in a null character.
QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// "Hotspot Name:" -> "hotspotNameLabel".
QString LabelName(std::u16string_view text) {
    // Characters other than letters and digits are dropped and make the next kept one a capital,
    // except before the first. "&Max. clients:" skips the ampersand, starts with a small m, and
    // the stop and space turn c into C: "maxClientsLabel". A text with no letter or digit gives
    // just "Label".
    QString name;
    bool upper = false;
    for (QChar c : ToQString(text)) {
        if (!c.isLetterOrNumber()) {
            upper = !name.isEmpty();
            continue;
        }
        name += name.isEmpty() ? c.toLower() : (upper ? c.toUpper() : c);
        upper = false;
    }
    return name + QStringLiteral("Label");
}

// An id not listed here still gets a distinct name made from its number: 1234 becomes
// "control1234".
QString NamedControlName(int id) {
    switch (id) {
        case IDC_NAME_EDIT:
            return QStringLiteral("nameEdit");
        case IDC_KEY_EDIT:
            return QStringLiteral("keyEdit");
        case IDC_SHOW_PASSWORD_LINK:
            return QStringLiteral("showPasswordLink");
        case IDC_CLEAR_FIELDS_LINK:
            return QStringLiteral("clearFieldsLink");
        case IDC_SHARE_FROM_COMBO:
            return QStringLiteral("shareFromCombo");
        case IDC_REFRESH_BUTTON:
            return QStringLiteral("refreshButton");
        case IDC_MAX_CLIENTS_EDIT:
            return QStringLiteral("maxClientsEdit");
        case IDC_MAX_CLIENTS_SPIN:
            return QStringLiteral("maxClientsSpin");
        case IDC_START_BUTTON:
            return QStringLiteral("startButton");
        case IDC_STOP_BUTTON:
            return QStringLiteral("stopButton");
        case IDC_CLIENT_LIST:
            return QStringLiteral("clientList");
        case IDC_ROUTER_STATUS:
            return QStringLiteral("routerStatus");
        case IDC_STATUS_LINE:
            return QStringLiteral("statusLine");
        case IDC_WEB_LINK_BUTTON:
            return QStringLiteral("webLinkButton");
        case IDC_HELP_LINK:
            return QStringLiteral("helpLink");
        case IDC_WEB_LINK:
            return QStringLiteral("webLink");
        case IDC_IDLE_STOP_CHECK:
            return QStringLiteral("idleStopCheck");
        case IDC_IDLE_STOP_EDIT:
            return QStringLiteral("idleStopMinutesEdit");
        case IDC_SECURITY_COMBO:
            return QStringLiteral("securityCombo");
        case IDC_BAND_COMBO:
            return QStringLiteral("bandCombo");
        case IDC_RADIO_NOTE:
            return QStringLiteral("radioNoteLabel");
        case IDC_IDLE_STOP_SPIN:
            return QStringLiteral("idleStopMinutesSpin");
        case IDOK:
            return QStringLiteral("okButton");
        case IDCANCEL:
            return QStringLiteral("cancelButton");
        default:
            return QStringLiteral("control%1").arg(id);
    }
}

// The kinds that take their accessible name from the static text just before them.
bool IsInput(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::ComboBox ||
           kind == ControlKind::ListView;
}

// Only the low two bits of the style choose the alignment, so other style bits do not disturb the
// comparison. A value that is neither right nor centre gives left.
Qt::Alignment StaticAlignment(std::uint32_t style) {
    switch (style & 0x3u) {
        case kSsRight:
            return Qt::AlignRight | Qt::AlignTop;
        case kSsCenter:
            return Qt::AlignHCenter | Qt::AlignTop;
        default:
            return Qt::AlignLeft | Qt::AlignTop;
    }
}

// Makes one widget as a child of the dialog, which thereby owns it. The handlers copy `events` and
// the id, so the caller's ControlEvents need not live on, but callbacks put into it later are not
// seen. An empty callback is skipped. State and focus are left to BuildDialog's second pass.
QWidget* CreateControl(QWidget* dialog, const ControlTemplate& control, const QRect& place,
                       const ControlEvents& events) {
    const int id = control.id;
    const QString text = ToQString(control.text);
    switch (control.kind) {
        case ControlKind::StaticText: {
            auto* label = new QLabel(dialog);
            // Without this QLabel guesses the format, and a text that looks like HTML would be
            // shown as rich text.
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            label->setAlignment(StaticAlignment(control.style));
            // A static of two lines or more wraps its text, as a Windows static does.
            label->setWordWrap(control.cy >= 16);
            label->setGeometry(place);
            return label;
        }
        case ControlKind::StaticIcon: {
            auto* icon = new QLabel(dialog);
            icon->setPixmap(IconPixmap(control.iconResource, kIconSize));
            icon->setGeometry(place.x(), place.y(), kIconSize, kIconSize);
            return icon;
        }
        case ControlKind::Edit: {
            auto* edit = new EditBox(dialog);
            edit->setFrame((control.style & kBorder) != 0);
            if ((control.style & kEsPassword) != 0) {
                edit->SetPasswordChar(EditBox::DefaultPasswordChar());
            }
            // The text is set before textChanged is connected, so the template's own text causes
            // no EN_CHANGE.
            edit->SetTextFromProgram(text);
            edit->setGeometry(place);
            QObject::connect(edit, &QLineEdit::textChanged, edit, [events, id] {
                if (events.command) {
                    events.command(id, EN_CHANGE);
                }
            });
            return edit;
        }
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
        case ControlKind::MfcLink: {
            auto* button = new QPushButton(dialog);
            // A button with the icon style gets no text, whatever its template says.
            if ((control.style & kBsIcon) == 0) {
                button->setText(text);
            }
            // Only BS_DEFPUSHBUTTON is a default button; a plain push button takes Enter
            // only while it has the focus (the dialog presses it then).
            button->setAutoDefault(false);
            if (control.kind == ControlKind::DefPushButton) {
                button->setDefault(true);
            }
            if (control.kind == ControlKind::MfcLink) {
                button->setFlat(true);
                button->setCursor(Qt::PointingHandCursor);
            }
            button->setGeometry(place);
            QObject::connect(button, &QPushButton::clicked, button, [events, id] {
                if (events.command) {
                    events.command(id, BN_CLICKED);
                }
            });
            return button;
        }
        case ControlKind::CheckBox: {
            auto* check = new QCheckBox(text, dialog);
            check->setGeometry(place);
            // clicked comes from the user's toggling; a setChecked() by the program sends no
            // BN_CLICKED. With toggled instead, loading a setting would look like a click.
            QObject::connect(check, &QCheckBox::clicked, check, [events, id] {
                if (events.command) {
                    events.command(id, BN_CLICKED);
                }
            });
            return check;
        }
        case ControlKind::ComboBox: {
            auto* combo = new DropDownList(dialog);
            // The template's height is that of the dropped-down list; the closed box is as
            // high as its text needs.
            combo->setGeometry(place.x(), place.y(), place.width(),
                               std::min(place.height(), combo->sizeHint().height()));
            // activated reports a choice made by the user, even of the item already chosen, and
            // stays silent when the program sets the index.
            QObject::connect(combo, &QComboBox::activated, combo, [events, id] {
                if (events.command) {
                    events.command(id, kComboSelectionChanged);
                }
            });
            return combo;
        }
        case ControlKind::UpDown: {
            // The buddy is attached in BuildDialog's second pass, once all controls exist.
            auto* spin = new UpDownControl(dialog);
            spin->setGeometry(place);
            return spin;
        }
        case ControlKind::ListView: {
            auto* list = new ReportList(dialog);
            if ((control.style & kBorder) == 0) {
                list->setFrameShape(QFrame::NoFrame);
            }
            list->setGeometry(place);
            return list;
        }
        case ControlKind::SysLink: {
            auto* link = new SysLinkWidget(dialog);
            link->SetMarkup(text);
            link->setGeometry(place);
            QObject::connect(link, &SysLinkWidget::clicked, link, [events, id] {
                if (events.linkClick) {
                    events.linkClick(id);
                }
            });
            return link;
        }
    }
    return nullptr;
}

}  // namespace

// Labels with IDC_STATIC have no id to tell them apart, so their name comes from their text, while
// other controls are named by id. The about box is named by position instead: the order of
// kAboutNames must follow the template's, and an entry past the fourth falls back to the general
// rule. `index` must be within the template's controls.
QString ControlObjectName(const DialogTemplate& dialog, std::size_t index) {
    const ControlTemplate& control = dialog.controls[index];
    if (dialog.id == IDD_ABOUTBOX) {
        static const char* const kAboutNames[] = {"aboutIcon", "aboutVersionLabel",
                                                  "aboutNoticeLabel", "aboutOkButton"};
        if (index < std::size(kAboutNames)) {
            return QString::fromLatin1(kAboutNames[index]);
        }
    }
    if (control.id != IDC_STATIC) {
        return NamedControlName(control.id);
    }
    return LabelName(control.text);
}

// IDC_STATIC is refused because several controls can carry it and the first match would mean
// nothing. An unknown id gives null as well.
QWidget* BuiltDialog::Find(int controlId) const {
    if (controlId == IDC_STATIC) {
        return nullptr;
    }
    for (const BuiltControl& built : controls) {
        if (built.control->id == controlId) {
            return built.widget;
        }
    }
    return nullptr;
}

// The reverse of Find: 0 stands for a widget that is not in the list or has only IDC_STATIC.
int BuiltDialog::IdOf(const QWidget* widget) const {
    for (const BuiltControl& built : controls) {
        if (built.widget == widget && built.control->id != IDC_STATIC) {
            return built.control->id;
        }
    }
    return 0;
}

BuiltDialog BuildDialog(QWidget* dialog, const DialogTemplate& dialogTemplate,
                        const ControlEvents& events) {
    BuiltDialog built;
    // Dialog units are scaled by the dialog's font, so the font must be set before this call; a
    // later change would not move or resize the controls.
    built.units = BaseUnitsOf(dialog->font());
    const QRect client =
        DialogUnitsToPixels(built.units, 0, 0, dialogTemplate.cx, dialogTemplate.cy);
    dialog->resize(client.size());
    dialog->setWindowTitle(ToQString(dialogTemplate.caption));

    for (std::size_t i = 0; i < dialogTemplate.controls.size(); ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        const QRect place =
            DialogUnitsToPixels(built.units, control.x, control.y, control.cx, control.cy);
        QWidget* widget = CreateControl(dialog, control, place, events);
        widget->setObjectName(ControlObjectName(dialogTemplate, i));
        // The address of the template entry is stored, not a copy.
        built.controls.push_back(BuiltControl{&control, widget});
    }

    // This needs a pass of its own: a buddy or the control after a label may come later in the
    // template, and Find can only see controls already in the list.
    QWidget* previousTabStop = nullptr;
    for (std::size_t i = 0; i < built.controls.size(); ++i) {
        const ControlTemplate& control = *built.controls[i].control;
        QWidget* widget = built.controls[i].widget;

        // An up-down control takes its buddy's right edge.
        if (control.kind == ControlKind::UpDown) {
            auto* spin = static_cast<UpDownControl*>(widget);
            // An id that is not found, or a control that is not an EditBox, reaches AttachBuddy as
            // null.
            spin->AttachBuddy(qobject_cast<EditBox*>(built.Find(control.buddyId)));
        }

        // A static text names the control that follows it: an input takes the text as its
        // name, another static (a value shown beside its label) as its description.
        if (control.kind == ControlKind::StaticText && control.id == IDC_STATIC &&
            i + 1 < built.controls.size()) {
            const BuiltControl& next = built.controls[i + 1];
            auto* label = static_cast<QLabel*>(widget);
            if (IsInput(next.control->kind)) {
                label->setBuddy(next.widget);
                next.widget->setAccessibleName(label->text());
                if (auto* list = qobject_cast<DropDownList*>(next.widget)) {
                    // The dropped list is a separate widget, so the name given to the combo box
                    // does not reach it.
                    list->view()->setAccessibleName(label->text());  // the list it drops
                }
            } else if (next.control->kind == ControlKind::StaticText &&
                       next.control->id != IDC_STATIC) {
                label->setBuddy(next.widget);
                QString description = label->text();
                // The colon is cut for a description only: "Status:" becomes "Status". Inputs
                // above take the label's text unchanged.
                if (description.endsWith(u':')) {
                    description.chop(1);
                }
                next.widget->setAccessibleDescription(description);
            }
        }

        // Focus: tab stops in template order; other controls take the focus only by a click.
        const bool focusable = control.kind != ControlKind::StaticText &&
                               control.kind != ControlKind::StaticIcon &&
                               control.kind != ControlKind::UpDown;
        if (focusable) {
            // Without the tab stop style a control can still take the focus by a click, but the
            // Tab key passes it by.
            const bool tabStop = (control.style & kTabStop) != 0;
            widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            if (tabStop) {
                if (previousTabStop != nullptr) {
                    // Tab order is chained pair by pair: for stops A, B and C the calls are A, B
                    // and then B, C. Controls without a tab stop do not break the chain, since
                    // previousTabStop moves only at a stop.
                    QWidget::setTabOrder(previousTabStop, widget);
                }
                previousTabStop = widget;
            }
        }

        // An explicit hide() also keeps the control out of the list that a dialog's accessibility
        // adapter shows to tools.
        if (!control.visible) {
            widget->hide();
        }
        if (!control.enabled) {
            widget->setEnabled(false);
        }
    }
    return built;
}

// The colour constants hold red in the lowest byte, then green, then blue, the reverse of Qt's
// order. 0x112233 is therefore taken apart as red 0x33, green 0x22 and blue 0x11; handing the
// number to QColor whole would swap red and blue.
void ApplyWindowColours(QWidget* dialog, const BuiltDialog& built) {
    const QColor background(qRgb(kDialogBackgroundColor & 0xFF,
                                 (kDialogBackgroundColor >> 8) & 0xFF,
                                 (kDialogBackgroundColor >> 16) & 0xFF));
    const QColor text(qRgb(kStaticTextColor & 0xFF, (kStaticTextColor >> 8) & 0xFF,
                           (kStaticTextColor >> 16) & 0xFF));
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, background);
    dialog->setPalette(palette);
    // The dialog paints its own Window colour, which then shows through the statics, whose own
    // filling is switched off below.
    dialog->setAutoFillBackground(true);

    for (const BuiltControl& control : built.controls) {
        QWidget* widget = control.widget;
        // Works on a copy of the widget's palette, so roles not set here keep their colours. The
        // dialog's palette is set before the loop because the children inherit from it.
        QPalette own = widget->palette();
        switch (control.control->kind) {
            case ControlKind::StaticText:
            case ControlKind::StaticIcon:
            case ControlKind::SysLink:
                own.setColor(QPalette::Window, background);
                // Only the active and inactive groups get the static colour; the disabled group is
                // left alone, so a disabled static can still look disabled.
                own.setColor(QPalette::Active, QPalette::WindowText, text);
                own.setColor(QPalette::Inactive, QPalette::WindowText, text);
                widget->setAutoFillBackground(false);
                break;
            case ControlKind::Edit:
                // A disabled box asks for the static colours: the window background and
                // black text.
                own.setColor(QPalette::Disabled, QPalette::Base, background);
                // Only the disabled group changes, so an enabled box keeps its usual colours and
                // switches by itself when setEnabled is called.
                own.setColor(QPalette::Disabled, QPalette::Text, text);
                break;
            default:
                break;
        }
        widget->setPalette(own);
    }
}
