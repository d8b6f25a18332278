#pragma once

// Control wrappers with the common controls' interface. Setting a value from code never
// notifies; the callbacks fire on what the user does only (and on the test helpers that act
// like a user: click(), triggerAction(), QTest key and mouse events).
//
//   auto* s = dlg.Item<CSliderCtrl>(1096);
//   s->SetRange(0, 100);
//   s->SetPos(21);                       // silent
//   // the dialog routes user moves to OnHScroll / OnVScroll (code: TB_*)
//   auto* c = dlg.Item<CComboBox>(1077);
//   c->AddString("Small"); c->SetCurSel(0);  // silent; user choices call OnSelChange handlers
//
// A vertical slider has its minimum at the top and Up/PageUp move towards the minimum.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QString>

#include <functional>

class QToolButton;

// Trackbar notification codes.
inline constexpr int TB_LINEUP = 0;
inline constexpr int TB_LINEDOWN = 1;
inline constexpr int TB_PAGEUP = 2;
inline constexpr int TB_PAGEDOWN = 3;
inline constexpr int TB_THUMBPOSITION = 4;
inline constexpr int TB_THUMBTRACK = 5;
inline constexpr int TB_TOP = 6;
inline constexpr int TB_BOTTOM = 7;
inline constexpr int TB_ENDTRACK = 8;

// Check states.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

class CSliderCtrl : public QSlider {
  public:
    CSliderCtrl(Qt::Orientation orientation, QWidget* parent);

    void SetRange(int lo, int hi, bool redraw = false);  // clamps the position, silently
    void SetRangeMin(int lo, bool redraw = false);
    void SetRangeMax(int hi, bool redraw = false);
    int GetRangeMin() const { return minimum(); }
    int GetRangeMax() const { return maximum(); }
    void SetPos(int pos);
    int GetPos() const { return value(); }
    void SetTicFreq(int freq);  // shows ticks below unless the slider was made without ticks
    void SetNoTicks() {
        noTicks_ = true;
        setTickPosition(QSlider::NoTicks);
    }
    void SetLineSize(int size) { setSingleStep(size); }
    void SetPageSize(int size) { setPageStep(size); }
    bool IsVertical() const { return orientation() == Qt::Vertical; }

    // Called after every user change with its TB_* code; TB_ENDTRACK follows a finished action.
    std::function<void(CSliderCtrl*, int code)> onScroll;

  private:
    void Notify(int code);
    int silent_ = 0;
    int pendingCode_ = TB_THUMBTRACK;
    bool noTicks_ = false;
};

class CComboBox : public QComboBox {
  public:
    explicit CComboBox(QWidget* parent);

    int AddString(const QString& text);  // index of the new item (its sorted place when sorted)
    int InsertString(int index, const QString& text);
    void SetSorted(bool sorted) { sorted_ = sorted; }
    void ResetContent();
    int GetCount() const { return count(); }
    int GetCurSel() const { return currentIndex(); }  // -1 when nothing is selected
    int SetCurSel(int index);                         // -1 clears; returns -1 on a bad index
    QString GetLBText(int index) const { return itemText(index); }
    void SetDroppedHeight(int pixels);

    std::function<void()> onSelChange;

  private:
    bool sorted_ = false;
};

class CListBox : public QListWidget {
  public:
    explicit CListBox(QWidget* parent);

    int AddString(const QString& text);  // index of the new item (its sorted place when sorted)
    void ResetContent();
    int GetCount() const { return count(); }
    int GetCurSel() const { return currentRow(); }
    int SetCurSel(int index);
    QString GetText(int index) const;
    void SetSorted(bool sorted) { sorted_ = sorted; }

    std::function<void()> onSelChange;

  private:
    int silent_ = 0;
    bool sorted_ = false;
};

// Multi-line edit (ES_MULTILINE): text in, text out; read-only ones show long texts.
class CMultiLineEdit : public QPlainTextEdit {
  public:
    explicit CMultiLineEdit(QWidget* parent);
    void SetWindowText(const QString& text) { setPlainText(text); }
    QString GetWindowText() const { return toPlainText(); }

    std::function<void()> onChange;  // typed by the user
};

// Where a sorted list puts text: after the items that do not compare greater, ignoring case.
int SortedInsertIndex(const QStringList& items, const QString& text);

class CCheckBox : public QCheckBox {
  public:
    CCheckBox(const QString& text, QWidget* parent);
    void SetCheck(int state) { setChecked(state != BST_UNCHECKED); }
    int GetCheck() const { return isChecked() ? BST_CHECKED : BST_UNCHECKED; }
    std::function<void()> onClicked;
};

class CRadioButton : public QRadioButton {
  public:
    CRadioButton(const QString& text, QWidget* parent);
    void SetCheck(int state) { setChecked(state != BST_UNCHECKED); }
    int GetCheck() const { return isChecked() ? BST_CHECKED : BST_UNCHECKED; }
    std::function<void()> onClicked;
};

class CPushButton : public QPushButton {
  public:
    CPushButton(const QString& text, QWidget* parent);
    std::function<void()> onClicked;
};

class CEdit : public QLineEdit {
  public:
    explicit CEdit(QWidget* parent);

    void SetWindowText(const QString& text) { setText(text); }
    QString GetWindowText() const { return text(); }
    void SetSel(int start, int end);  // (0, -1) selects everything
    void SetLimitText(int chars) { setMaxLength(chars > 0 ? chars : 32767); }
    void SetNumbersOnly(bool on);
    void SetReadOnly(bool on) { setReadOnly(on); }

    std::function<void()> onChange;     // typed or spun by the user
    std::function<void()> onKillFocus;  // focus left the edit (not for a popup menu)

  protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// Up-down control beside an edit. With a buddy it writes its number into the buddy and reads
// the buddy's number before each step.
class CSpinButtonCtrl : public QWidget {
  public:
    explicit CSpinButtonCtrl(QWidget* parent);

    void SetRange32(int lo, int hi);
    int GetRangeMin() const { return lo_; }
    int GetRangeMax() const { return hi_; }
    void SetPos32(int pos);  // silent; also writes the buddy
    int GetPos32() const;
    void SetBuddy(CEdit* buddy);
    CEdit* GetBuddy() const { return buddy_; }
    void SetStep(int step) { step_ = step > 0 ? step : 1; }
    int GetStep() const { return step_; }

    // A user step (+1 up, -1 down), as the arrow buttons and the buddy's Up/Down keys do it.
    void Step(int direction);

    std::function<void()> onDeltaPos;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QToolButton* up_;
    QToolButton* down_;
    CEdit* buddy_ = nullptr;
    int lo_ = 0;
    int hi_ = 100;
    int pos_ = 0;
    int step_ = 1;
};

class CProgressCtrl : public QProgressBar {
  public:
    explicit CProgressCtrl(QWidget* parent);
    void SetRange32(int lo, int hi) { setRange(lo, hi); }
    void SetPos(int pos) { setValue(pos); }
    int GetPos() const { return value(); }
};

// Static text. Its '&' mnemonic focuses the next control, as the system's statics do; a text
// without a buddy shows "&&" as '&' and drops single '&'.
class CStatic : public QLabel {
  public:
    CStatic(const QString& text, QWidget* parent);
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return text_; }
    void SetMnemonicBuddy(QWidget* buddy);

    std::function<void()> onClicked;  // SS_NOTIFY statics

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QString text_;
};

// Text shown for a resource text: "&&" -> "&", other '&' removed.
QString StripMnemonic(const QString& text);

// Window text of any control (label, edit, button, combo's current text, group title).
QString WindowText(const QWidget* control);
void SetWindowText(QWidget* control, const QString& text);
