/*
 * Wraps Qt widgets so that user actions reach std::function callbacks while changes made by code
 * stay silent. Two means achieve this: some controls connect to Qt signals that fire for user
 * input alone, while the slider and the list box raise a silent_ counter around their own setters
 * and test it in the signal handler. The spin control works on a buddy edit, whose text is the
 * current number whenever it parses. WindowText and SetWindowText at the end give one text
 * interface over the different widget types, choosing by dynamic type.
 */
#include "platform/ui/Controls.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include <algorithm>

namespace {

// Runs fn with a counter raised, so value signals raised inside it are not notified.
template <class Fn>
void Silently(int& counter, Fn fn) {
    // A counter rather than a flag lets calls nest: signals stay silent until the outermost call
    // has returned. Qt delivers these signals directly, so the handlers run inside fn, while the
    // counter is still raised.
    ++counter;
    fn();
    --counter;
}

// "Add" means towards the maximum, so it maps to the down codes. Actions without their own case,
// such as a drag's SliderMove, count as thumb tracking.
int ScrollCode(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            return TB_LINEDOWN;
        case QAbstractSlider::SliderSingleStepSub:
            return TB_LINEUP;
        case QAbstractSlider::SliderPageStepAdd:
            return TB_PAGEDOWN;
        case QAbstractSlider::SliderPageStepSub:
            return TB_PAGEUP;
        case QAbstractSlider::SliderToMinimum:
            return TB_TOP;
        case QAbstractSlider::SliderToMaximum:
            return TB_BOTTOM;
        default:
            return TB_THUMBTRACK;
    }
}

}  // namespace

CSliderCtrl::CSliderCtrl(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    setRange(0, 100);
    setSingleStep(1);
    setPageStep(20);
    if (orientation == Qt::Vertical) {
        // Minimum at the top; Up and PageUp move towards it.
        setInvertedAppearance(true);
        setInvertedControls(true);
    }
    // Qt emits actionTriggered before the value changes, so the code is stored here and picked up
    // by the valueChanged handler below.
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this](int action) { pendingCode_ = ScrollCode(action); });
    connect(this, &QAbstractSlider::valueChanged, this, [this](int) {
        if (silent_ > 0)
            return;
        // The pending code is used once and reset before notifying, so a later change without an
        // action of its own reports TB_THUMBTRACK.
        const int code = pendingCode_;
        pendingCode_ = TB_THUMBTRACK;
        Notify(code);
        // A key or page step is complete at once and ends here: PageDown gives TB_PAGEDOWN, then
        // TB_ENDTRACK. A drag goes on until sliderReleased sends its end.
        if (code != TB_THUMBTRACK)
            Notify(TB_ENDTRACK);
    });
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        if (silent_ > 0)
            return;
        Notify(TB_THUMBPOSITION);
        Notify(TB_ENDTRACK);
    });
}

void CSliderCtrl::SetRange(int lo, int hi, bool) {
    Silently(silent_, [&] { setRange(lo, hi); });
}

void CSliderCtrl::SetRangeMin(int lo, bool) {
    Silently(silent_, [&] { setMinimum(lo); });
}

void CSliderCtrl::SetRangeMax(int hi, bool) {
    Silently(silent_, [&] { setMaximum(hi); });
}

void CSliderCtrl::SetPos(int pos) {
    Silently(silent_, [&] { setValue(pos); });
}

// noTicks_ keeps a slider set up through SetNoTicks bare: the interval is stored, but the tick
// position stays as it is.
void CSliderCtrl::SetTicFreq(int freq) {
    setTickInterval(freq);
    if (!noTicks_ && tickPosition() == QSlider::NoTicks)
        setTickPosition(QSlider::TicksBelow);
}

void CSliderCtrl::Notify(int code) {
    if (onScroll)
        onScroll(this, code);
}

CComboBox::CComboBox(QWidget* parent) : QComboBox(parent) {
    // activated fires for a user's choice, even of the item already selected, and not for
    // setCurrentIndex. That is why this class needs no silent counter.
    connect(this, &QComboBox::activated, this, [this](int) {
        if (onSelChange)
            onSelChange();
    });
}

// Scans from the end, so equal texts keep their order of insertion. With {"apple", "pear"},
// "Banana" passes "pear", stops at "apple" and gets index 1; "PEAR" gets 2. The items must already
// be in this order, since the scan stops at the first one that is not greater.
int SortedInsertIndex(const QStringList& items, const QString& text) {
    int index = static_cast<int>(items.size());
    while (index > 0 && items[index - 1].compare(text, Qt::CaseInsensitive) > 0)
        --index;
    return index;
}

int CComboBox::AddString(const QString& text) {
    if (!sorted_) {
        addItem(text);
        return count() - 1;
    }
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    const int index = SortedInsertIndex(items, text);
    insertItem(index, text);
    return index;
}

// Places the item where the caller asks, even in a sorted box; an index outside 0..count()
// appends.
int CComboBox::InsertString(int index, const QString& text) {
    if (index < 0 || index > count())
        index = count();
    insertItem(index, text);
    return index;
}

void CComboBox::ResetContent() {
    clear();
}

int CComboBox::SetCurSel(int index) {
    // An index past the end clears the selection instead of keeping the old one. The value -1
    // passes this test and clears through the normal path.
    if (index < -1 || index >= count()) {
        setCurrentIndex(-1);
        return -1;
    }
    setCurrentIndex(index);
    return index;
}

void CComboBox::SetDroppedHeight(int pixels) {
    // The row height is estimated from the font. With a font height of 16, a row counts 18 pixels,
    // so 200 pixels show 11 rows. The two lower limits of 1 prevent a division by zero and a list
    // without rows.
    const int itemHeight = std::max(1, fontMetrics().height() + 2);
    setMaxVisibleItems(std::max(1, pixels / itemHeight));
}

CListBox::CListBox(QWidget* parent) : QListWidget(parent) {
    connect(this, &QListWidget::currentRowChanged, this, [this](int) {
        // currentRowChanged also fires when code moves the current row, hence the counter test,
        // which the combo box does not need.
        if (silent_ == 0 && onSelChange)
            onSelChange();
    });
}

int CListBox::AddString(const QString& text) {
    int index = count();
    if (sorted_) {
        QStringList items;
        for (int i = 0; i < count(); ++i)
            items << item(i)->text();
        index = SortedInsertIndex(items, text);
    }
    // Runs silently so that an effect of the insertion on the current row is not reported as a
    // user's choice.
    Silently(silent_, [&] { insertItem(index, text); });
    return index;
}

void CListBox::ResetContent() {
    Silently(silent_, [&] { clear(); });
}

int CListBox::SetCurSel(int index) {
    // A bad index is turned into -1, which leaves no current row, and the caller gets that -1
    // back.
    if (index < -1 || index >= count())
        index = -1;
    Silently(silent_, [&] { setCurrentRow(index); });
    return index;
}

QString CListBox::GetText(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

CMultiLineEdit::CMultiLineEdit(QWidget* parent) : QPlainTextEdit(parent) {
    // Only typing notifies: textChanged also fires on setPlainText.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (hasFocus() && !isReadOnly() && onChange)
            onChange();
    });
}

CCheckBox::CCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    // clicked is not emitted by setChecked, so SetCheck stays silent; toggled would fire for both.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClicked)
            onClicked();
    });
}

CRadioButton::CRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    // With clicked, the button the user presses reports, while a sibling that loses its check
    // because of it stays quiet.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClicked)
            onClicked();
    });
}

CPushButton::CPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // whichever one has the focus.
    setAutoDefault(false);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClicked)
            onClicked();
    });
}

CEdit::CEdit(QWidget* parent) : QLineEdit(parent) {
    // textEdited does not fire for setText, so SetWindowText causes no onChange. Code that acts
    // for the user, such as CSpinButtonCtrl::Step, has to call onChange itself.
    connect(this, &QLineEdit::textEdited, this, [this](const QString&) {
        if (onChange)
            onChange();
    });
}

void CEdit::SetSel(int start, int end) {
    if (start == 0 && end == -1) {
        selectAll();
        return;
    }
    if (start < 0) {
        deselect();
        return;
    }
    // A negative end means the end of the text, and setSelection wants a length rather than an
    // end. For "12345", SetSel(2, -1) gives last = 5 and selects 3 characters.
    const int last = end < 0 ? static_cast<int>(text().size()) : end;
    setSelection(start, last - start);
}

void CEdit::SetNumbersOnly(bool on) {
    if (on) {
        // The pattern takes digits without a sign and also matches empty text, so the user can
        // clear the edit.
        setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this));
    } else {
        setValidator(nullptr);
    }
}

void CEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The edit's own context menu keeps the focus where it is.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (onKillFocus)
        onKillFocus();
}

CSpinButtonCtrl::CSpinButtonCtrl(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    for (QToolButton* b : {up_, down_}) {
        // Holding an arrow down repeats clicked and therefore Step. Without a focus policy the
        // arrows leave the keyboard focus where it is, so spinning does not trigger the buddy's
        // onKillFocus.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CSpinButtonCtrl::SetRange32(int lo, int hi) {
    // The limits may come in reverse order, as users of them take the smaller and the larger. The
    // position is not adjusted here; the next SetPos32 or Step clamps it.
    lo_ = lo;
    hi_ = hi;
}

void CSpinButtonCtrl::SetPos32(int pos) {
    pos_ = std::clamp(pos, std::min(lo_, hi_), std::max(lo_, hi_));
    if (buddy_)
        buddy_->setText(QString::number(pos_));
}

// The buddy's text wins over pos_ because the user may have typed since the last step. The number
// is returned unclamped: "250" gives 250 in a range of 0 to 100. Text that is not an int falls
// back to pos_.
int CSpinButtonCtrl::GetPos32() const {
    if (buddy_) {
        bool ok = false;
        const int value = buddy_->text().trimmed().toInt(&ok);
        if (ok)
            return value;
    }
    return pos_;
}

void CSpinButtonCtrl::SetBuddy(CEdit* buddy) {
    // The old buddy must lose the filter first, or its Up and Down keys would still arrive here.
    if (buddy_)
        buddy_->removeEventFilter(this);
    buddy_ = buddy;
    if (buddy_)
        buddy_->installEventFilter(this);
}

void CSpinButtonCtrl::Step(int direction) {
    if (!isEnabled())
        return;
    // The sum is formed in 64 bits so that a step from the largest int cannot overflow before the
    // clamp. Typed text may lie outside the range: from "250" in 0 to 100, a step down gives 249
    // and is clamped to 100.
    const long long next = static_cast<long long>(GetPos32()) + static_cast<long long>(direction) * step_;
    const long long lo = std::min(lo_, hi_);
    const long long hi = std::max(lo_, hi_);
    pos_ = static_cast<int>(std::clamp(next, lo, hi));
    if (buddy_) {
        // setText does not raise textEdited, so the buddy's onChange is called by hand. It runs
        // before onDeltaPos, and both callbacks already find the new number in place.
        buddy_->setText(QString::number(pos_));
        if (buddy_->onChange)
            buddy_->onChange();
    }
    if (onDeltaPos)
        onDeltaPos();
}

void CSpinButtonCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
    down_->setGeometry(0, half, width(), height() - half);
}

bool CSpinButtonCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? +1 : -1);
            // Returning true keeps the key from the edit, which would otherwise handle it after
            // the step.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

CProgressCtrl::CProgressCtrl(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

QString StripMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // A pair yields one '&' and skips its second half; a single one, even at the end, is
            // dropped. "&Save && E&xit" becomes "Save & Exit".
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

CStatic::CStatic(const QString& text, QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetWindowText(text);
}

void CStatic::SetWindowText(const QString& text) {
    // The raw text is kept because the label may hold a stripped copy. QLabel treats '&' as a
    // mnemonic only when it has a buddy, so without one the marks are removed here.
    text_ = text;
    setText(buddy() ? text : StripMnemonic(text));
}

void CStatic::SetMnemonicBuddy(QWidget* buddyWidget) {
    // The buddy must be set before the text is applied again, since SetWindowText checks buddy()
    // to decide whether to keep the '&' marks.
    setBuddy(buddyWidget);
    SetWindowText(text_);
}

void CStatic::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && onClicked)
        onClicked();
}

QString WindowText(const QWidget* control) {
    // CStatic must be tested before its base QLabel, whose text() may lack the '&' marks. A null
    // control fails each cast and ends in the empty string.
    if (auto* s = dynamic_cast<const CStatic*>(control))
        return s->GetWindowText();
    if (auto* l = dynamic_cast<const QLabel*>(control))
        return l->text();
    if (auto* e = dynamic_cast<const QLineEdit*>(control))
        return e->text();
    if (auto* m = dynamic_cast<const QPlainTextEdit*>(control))
        return m->toPlainText();
    if (auto* b = dynamic_cast<const QAbstractButton*>(control))
        return b->text();
    if (auto* c = dynamic_cast<const QComboBox*>(control))
        return c->currentText();
    if (auto* g = dynamic_cast<const QGroupBox*>(control))
        return g->title();
    if (control)
        return control->windowTitle();
    return {};
}

void SetWindowText(QWidget* control, const QString& text) {
    if (auto* s = dynamic_cast<CStatic*>(control)) {
        s->SetWindowText(text);
    } else if (auto* l = dynamic_cast<QLabel*>(control)) {
        l->setText(text);
    } else if (auto* e = dynamic_cast<QLineEdit*>(control)) {
        e->setText(text);
    } else if (auto* m = dynamic_cast<QPlainTextEdit*>(control)) {
        m->setPlainText(text);
    } else if (auto* b = dynamic_cast<QAbstractButton*>(control)) {
        b->setText(text);
    } else if (auto* c = dynamic_cast<QComboBox*>(control)) {
        // On a combo box that is not editable, this selects a matching item and changes nothing
        // when there is none.
        c->setCurrentText(text);
    } else if (auto* g = dynamic_cast<QGroupBox*>(control)) {
        g->setTitle(text);
    } else if (control) {
        control->setWindowTitle(text);
    }
}
