/*
 * Turns a template table into placed Qt widgets, converting dialog units with fixed factors.
 * BuildControls walks the items once, letting the custom factory or MakeControl create each widget
 * and then applying font, rectangle and state in one place. Radio grouping and spin buddies depend
 * on the item just before, so table order carries meaning. Mnemonic targets and group box stacking
 * wait until the loop is done, because they involve widgets created later.
 */
#include "platform/ui/DialogTemplate.h"

#include "platform/ui/Controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QStyle>

#include <cstdlib>
#include <vector>

// Adds half the divisor before dividing. C++ division truncates towards zero, so a negative
// product is rounded as a positive one and negated: DluScale(-7, 6, 4) gives -(44 / 4) = -11,
// while adding half to -42 directly would give -10. The product is formed in 64 bits, so
// multiplying two large ints does not overflow.
int DluScale(int value, int base, int div) {
    const long long product = static_cast<long long>(value) * base;
    const long long half = div / 2;
    const long long q = product >= 0 ? (product + half) / div : -((-product + half) / div);
    return static_cast<int>(q);
}

// Width and height are differences of converted edges, so neighbours that share an edge in dialog
// units share it in pixels. For x = 1, cx = 1 the edges 1.5 and 3 become 2 and 3, a width of 1,
// where scaling the width alone would give 2.
QRect DluToPixels(int x, int y, int cx, int cy) {
    const int left = DluScale(x, kDialogBaseUnitX, 4);
    const int right = DluScale(x + cx, kDialogBaseUnitX, 4);
    const int top = DluScale(y, kDialogBaseUnitY, 8);
    const int bottom = DluScale(y + cy, kDialogBaseUnitY, 8);
    return QRect(left, top, right - left, bottom - top);
}

QRect DluToPixels(const DlgItem& item) {
    return DluToPixels(item.x, item.y, item.cx, item.cy);
}

// A 270 x 158 template gives 405 x 257 pixels, since 256.75 rounds up.
QSize DialogClientSize(const DialogTemplate& tpl) {
    return DluToPixels(0, 0, tpl.cx, tpl.cy).size();
}

QFont DialogFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStretch(QFont::SemiCondensed);
    font.setPixelSize(11);
    return font;
}

namespace {

// Decides both the focus policy and where a static's mnemonic lands. Custom items fall under
// default and count as focusable.
bool TakesFocus(CtlKind kind) {
    switch (kind) {
        case CtlKind::Static:
        case CtlKind::GroupBox:
        case CtlKind::EtchedLine:
        case CtlKind::Frame:
        case CtlKind::Icon:
        case CtlKind::Progress:
            return false;
        default:
            return true;
    }
}

QWidget* MakeStatic(const DlgItem& item, QWidget* parent) {
    auto* label = new CStatic(QString::fromUtf8(item.text), parent);
    Qt::Alignment align = Qt::AlignTop;
    align |= (item.style & SS_CENTER)  ? Qt::AlignHCenter
             : (item.style & SS_RIGHT) ? Qt::AlignRight
                                       : Qt::AlignLeft;
    label->setAlignment(align);
    label->setWordWrap(!(item.style & SS_NOWORDWRAP));
    if (item.style & SS_SUNKEN)
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

QWidget* MakeSlider(const DlgItem& item, QWidget* parent) {
    const bool vertical = (item.style & TBS_VERT) != 0;
    auto* slider = new CSliderCtrl(vertical ? Qt::Vertical : Qt::Horizontal, parent);
    // The first matching flag decides the side: TBS_NOTICKS beats TBS_BOTH, which beats
    // TBS_AUTOTICKS. TBS_TOP counts only together with TBS_AUTOTICKS.
    if (item.style & TBS_NOTICKS) {
        slider->SetNoTicks();
    } else if (item.style & TBS_BOTH) {
        slider->setTickPosition(QSlider::TicksBothSides);
    } else if (item.style & TBS_AUTOTICKS) {
        slider->setTickPosition((item.style & TBS_TOP) ? QSlider::TicksAbove : QSlider::TicksBelow);
    }
    if (item.style & TBS_AUTOTICKS)
        slider->setTickInterval(1);
    return slider;
}

QWidget* MakeEdit(const DlgItem& item, QWidget* parent) {
    if (item.style & ES_MULTILINE) {
        auto* multi = new CMultiLineEdit(parent);
        multi->setPlainText(QString::fromUtf8(item.text));
        multi->setReadOnly((item.style & ES_READONLY) != 0);
        return multi;
    }
    auto* edit = new CEdit(parent);
    edit->setText(QString::fromUtf8(item.text));
    if (item.style & ES_NUMBER)
        edit->SetNumbersOnly(true);
    if (item.style & ES_READONLY)
        edit->setReadOnly(true);
    if (item.style & ES_CENTER)
        edit->setAlignment(Qt::AlignCenter);
    if (item.style & ES_RIGHT)
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

QWidget* MakeFrame(const DlgItem& item, QWidget* parent) {
    auto* frame = new QFrame(parent);
    if (item.kind == CtlKind::EtchedLine) {
        // Compared in dialog units; a line of equal sides counts as horizontal.
        frame->setFrameShape(item.cy > item.cx ? QFrame::VLine : QFrame::HLine);
        frame->setFrameShadow(QFrame::Sunken);
    } else {
        frame->setFrameShape(QFrame::Box);
        frame->setFrameShadow((item.style & SS_SUNKEN) ? QFrame::Sunken : QFrame::Plain);
    }
    return frame;
}

// The frame runs through the middle of the title, so controls placed just below a
// group's top edge stay inside the frame.
QWidget* MakeGroupBox(const QString& title, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    // The group gets its font later, in BuildControls, so the height is taken from DialogFont
    // itself; a height of 13 would give a margin of 6.
    const int half = QFontMetrics(DialogFont()).height() / 2;
    group->setStyleSheet(
        QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; "
                       "margin-top: %1px; }"
                       "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; "
                       "left: 6px; padding: 0px 2px; background-color: palette(window); }")
            .arg(half));
    return group;
}

QWidget* MakeControl(const DlgItem& item, QWidget* parent) {
    const QString text = QString::fromUtf8(item.text);
    switch (item.kind) {
        case CtlKind::Static:
            return MakeStatic(item, parent);
        case CtlKind::GroupBox:
            return MakeGroupBox(StripMnemonic(text), parent);
        case CtlKind::PushButton:
            return new CPushButton(text, parent);
        case CtlKind::DefPushButton: {
            auto* button = new CPushButton(text, parent);
            button->setDefault(true);
            return button;
        }
        case CtlKind::CheckBox:
            return new CCheckBox(text, parent);
        case CtlKind::RadioButton:
            return new CRadioButton(text, parent);
        case CtlKind::ComboBox: {
            auto* combo = new CComboBox(parent);
            combo->SetSorted((item.style & CBS_SORT) != 0);
            return combo;
        }
        case CtlKind::Edit:
            return MakeEdit(item, parent);
        case CtlKind::Spin:
            return new CSpinButtonCtrl(parent);
        case CtlKind::Slider:
            return MakeSlider(item, parent);
        case CtlKind::Progress:
            return new CProgressCtrl(parent);
        case CtlKind::ListBox: {
            auto* list = new CListBox(parent);
            list->SetSorted((item.style & LBS_SORT) != 0);
            return list;
        }
        case CtlKind::EtchedLine:
        case CtlKind::Frame:
        case CtlKind::Custom:
            return MakeFrame(item, parent);
        case CtlKind::Icon: {
            auto* icon = new QLabel(parent);
            const QRect r = DluToPixels(item);
            QIcon appIcon = QApplication::windowIcon();
            if (appIcon.isNull())
                appIcon = parent->style()->standardIcon(QStyle::SP_MessageBoxInformation);
            icon->setPixmap(appIcon.pixmap(r.size()));
            return icon;
        }
    }
    // Each kind returns above; this covers a value outside the enumeration, so the caller still
    // gets a widget.
    return new QWidget(parent);
}

}  // namespace

void BuildControls(QWidget* parent, const DialogTemplate& tpl, std::map<int, QWidget*>& controls,
                   const CustomControlFactory& makeCustom) {
    std::vector<QWidget*> made;
    std::vector<QGroupBox*> groups;
    made.reserve(tpl.items.size());
    QButtonGroup* radios = nullptr;
    for (const DlgItem& item : tpl.items) {
        QWidget* w = nullptr;
        if (item.kind == CtlKind::Custom && makeCustom)
            w = makeCustom(item, parent);
        if (!w)
            w = MakeControl(item, parent);
        w->setFont(DialogFont());
        QRect r = DluToPixels(item);
        // The template height is that of the open list, so it is handed over before the closed
        // height replaces it. The static_cast relies on MakeControl making a CComboBox for this
        // kind.
        if (item.kind == CtlKind::ComboBox) {
            static_cast<CComboBox*>(w)->SetDroppedHeight(r.height());
            r.setHeight(kComboClosedHeight);
        }
        w->setGeometry(r);
        if (item.style & WS_DISABLED)
            w->setEnabled(false);
        if (item.style & WS_HIDDEN)
            w->setVisible(false);
        if (!TakesFocus(item.kind))
            w->setFocusPolicy(Qt::NoFocus);

        // The radios are all siblings, which Qt would treat as one exclusive set; a QButtonGroup
        // per run separates them. Radio, radio, static, radio gives two groups, since a control of
        // another kind ends the run.
        if (auto* radio = dynamic_cast<CRadioButton*>(w)) {
            if (!radios || (item.style & WS_GROUP))
                radios = new QButtonGroup(parent);
            radios->addButton(radio);
        } else {
            radios = nullptr;
        }
        // made does not hold the spin yet, so back() is the item just before it. When that is not
        // a CEdit, the cast passes null.
        if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(w);
            spin && (item.style & UDS_AUTOBUDDY) && !made.empty()) {
            spin->SetBuddy(dynamic_cast<CEdit*>(made.back()));
        }
        if (auto* group = dynamic_cast<QGroupBox*>(w))
            groups.push_back(group);
        // With a repeated id the later control takes the entry, and lookups no longer reach the
        // earlier one.
        if (item.id >= 0)
            controls[item.id] = w;
        made.push_back(w);
    }
    // A static's mnemonic focuses the next control that takes the focus.
    for (size_t i = 0; i < made.size(); ++i) {
        // made and tpl.items run in step, so one index serves both. The search only goes forward;
        // a label with no focusable control after it gets no buddy.
        auto* label = dynamic_cast<CStatic*>(made[i]);
        if (!label || !QString::fromUtf8(tpl.items[i].text).contains('&'))
            continue;
        for (size_t j = i + 1; j < made.size(); ++j) {
            if (TakesFocus(tpl.items[j].kind)) {
                label->SetMnemonicBuddy(made[j]);
                break;
            }
        }
    }
    // Group boxes are frames behind their controls, not their parents.
    for (QGroupBox* group : groups)
        group->lower();
}
