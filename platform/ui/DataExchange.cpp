/*
 * Copies values between a dialog's members and its controls, in the direction m_bSaveAndValidate
 * gives: true reads the controls, false fills them. Each DDX function prepares its control through
 * the CDataExchange, which remembers the id, and the DDV checks rely on that memory, so a check
 * must directly follow the exchange of its value. Bad user input goes through FailWithPrompt to
 * Fail, which throws CUserException and so ends the whole exchange. A missing control or one of
 * the wrong type throws std::logic_error instead.
 */
#include "platform/ui/DataExchange.h"

#include "platform/ui/Dialog.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text between leading and trailing blanks; an optional '+' is dropped.
std::string NumberCore(const QString& text, bool& negative) {
    const std::string s = text.toStdString();
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsBlank(s[begin]))
        ++begin;
    while (end > begin && IsBlank(s[end - 1]))
        --end;
    negative = begin < end && s[begin] == '-';
    // std::from_chars accepts a leading '-' but no '+', so the plus is removed here and the minus
    // stays in the text.
    if (begin < end && s[begin] == '+')
        ++begin;
    return s.substr(begin, end - begin);
}

bool ParseInteger(const QString& text, long long lo, long long hi, long long& value) {
    bool negative = false;
    const std::string core = NumberCore(text, negative);
    if (core.empty())
        return false;
    long long parsed = 0;
    const auto [ptr, ec] = std::from_chars(core.data(), core.data() + core.size(), parsed);
    // The whole text must be used up: "12abc" and "12.5" both stop early and fail. On failure
    // value keeps what it had.
    if (ec != std::errc() || ptr != core.data() + core.size())
        return false;
    // Parsing in 64 bits lets one function serve int and unsigned: 4294967295 fits, and "-1" is
    // refused by a lower limit of 0.
    if (parsed < lo || parsed > hi)
        return false;
    value = parsed;
    return true;
}

bool ParseReal(const QString& text, double& value) {
    bool negative = false;
    const std::string core = NumberCore(text, negative);
    if (core.empty())
        return false;
    double parsed = 0;
    const auto [ptr, ec] = std::from_chars(core.data(), core.data() + core.size(), parsed);
    // std::from_chars also reads "inf" and "nan", which the finite test rejects. The decimal
    // separator is a point in any locale, so "1,5" fails at the comma.
    if (ec != std::errc() || ptr != core.data() + core.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

QString Substitute(const QString& prompt, const QString& arg1, const QString& arg2) {
    QString out;
    for (qsizetype i = 0; i < prompt.size(); ++i) {
        // Works in one pass over the prompt, so a "%2" inside arg1 is copied as it stands and not
        // replaced in turn. A '%' before any other character is kept.
        if (prompt[i] == '%' && i + 1 < prompt.size() && (prompt[i + 1] == '1' || prompt[i + 1] == '2')) {
            out += prompt[i + 1] == '1' ? arg1 : arg2;
            ++i;
        } else {
            out += prompt[i];
        }
    }
    return out;
}

template <class Control>
Control* ControlOf(CDataExchange& dx, int id, const char* kind) {
    auto* control = dynamic_cast<Control*>(dx.PrepareCtrl(id));
    if (!control)
        throw std::logic_error("control " + std::to_string(id) + " is not a " + kind);
    return control;
}

}  // namespace

QWidget* CDataExchange::PrepareCtrl(int id) {
    QWidget* control = m_pDlgWnd->GetDlgItem(id);
    if (!control)
        throw std::logic_error("the dialog has no control " + std::to_string(id));
    // Stored after the lookup, so a failed lookup leaves the previous control remembered. The edit
    // flag is cleared here, which is why PrepareEditCtrl sets it after this call.
    m_idLastControl = id;
    m_bEditLastControl = false;
    return control;
}

QWidget* CDataExchange::PrepareEditCtrl(int id) {
    QWidget* control = PrepareCtrl(id);
    m_bEditLastControl = true;
    return control;
}

void CDataExchange::Fail() {
    // An id of 0 means that no control has been prepared; then nothing is focused, but the
    // exception is still thrown.
    if (QWidget* control = m_idLastControl ? m_pDlgWnd->GetDlgItem(m_idLastControl) : nullptr) {
        control->setFocus(Qt::OtherFocusReason);
        // The flag limits the selection to controls prepared as edits; others just receive the
        // focus.
        if (auto* edit = dynamic_cast<QLineEdit*>(control); edit && m_bEditLastControl)
            edit->selectAll();
        if (auto* multi = dynamic_cast<QPlainTextEdit*>(control); multi && m_bEditLastControl)
            multi->selectAll();
    }
    throw CUserException();
}

void FailWithPrompt(CDataExchange& dx, const QString& prompt, const QString& arg1, const QString& arg2) {
    AfxMessageBox(Substitute(prompt, arg1, arg2), MB_ICONEXCLAMATION);
    dx.Fail();
}

QString FormatInt(long long value) {
    return QString::number(value);
}

QString FormatDouble(double value, int digits) {
    char buffer[64];
    // std::to_chars ignores the locale and, like "%g", drops trailing zeros: 0.5 gives "0.5". With
    // 6 digits, 1234567 becomes "1.23457e+06", so a value shown and read back can lose precision.
    const auto [ptr, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return ec == std::errc() ? QString::fromLatin1(buffer, ptr - buffer) : QString();
}

void DDX_Check(CDataExchange& dx, int id, int& value) {
    auto* button = ControlOf<QAbstractButton>(dx, id, "button");
    if (dx.m_bSaveAndValidate) {
        value = button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    } else {
        button->setChecked(value != BST_UNCHECKED);
    }
}

void DDX_Check(CDataExchange& dx, int id, bool& value) {
    // Goes through the int overload in both directions; when filling the control, value is simply
    // assigned the state it already had.
    int state = value ? BST_CHECKED : BST_UNCHECKED;
    DDX_Check(dx, id, state);
    value = state != BST_UNCHECKED;
}

void DDX_CBIndex(CDataExchange& dx, int id, int& index) {
    auto* combo = ControlOf<CComboBox>(dx, id, "combo box");
    if (dx.m_bSaveAndValidate) {
        // Stores -1 when nothing is selected, and the same -1 clears the selection on the way
        // back.
        index = combo->GetCurSel();
    } else {
        combo->SetCurSel(index);
    }
}

void DDX_LBIndex(CDataExchange& dx, int id, int& index) {
    auto* list = ControlOf<CListBox>(dx, id, "list box");
    if (dx.m_bSaveAndValidate) {
        index = list->GetCurSel();
    } else {
        list->SetCurSel(index);
    }
}

void DDX_Slider(CDataExchange& dx, int id, int& pos) {
    auto* slider = ControlOf<CSliderCtrl>(dx, id, "slider");
    if (dx.m_bSaveAndValidate) {
        pos = slider->GetPos();
    } else {
        slider->SetPos(pos);
    }
}

void DDX_Text(CDataExchange& dx, int id, int& value) {
    QWidget* control = dx.PrepareEditCtrl(id);
    if (dx.m_bSaveAndValidate) {
        long long parsed = 0;
        if (!ParseInteger(WindowText(control), std::numeric_limits<int>::min(),
                          std::numeric_limits<int>::max(), parsed)) {
            // Does not return, so value is assigned from a successful parse or left alone.
            FailWithPrompt(dx, kPromptParseInt);
        }
        value = static_cast<int>(parsed);
    } else {
        SetWindowText(control, FormatInt(value));
    }
}

void DDX_Text(CDataExchange& dx, int id, unsigned& value) {
    QWidget* control = dx.PrepareEditCtrl(id);
    if (dx.m_bSaveAndValidate) {
        long long parsed = 0;
        if (!ParseInteger(WindowText(control), 0, std::numeric_limits<unsigned>::max(), parsed)) {
            FailWithPrompt(dx, kPromptParseUInt);
        }
        value = static_cast<unsigned>(parsed);
    } else {
        SetWindowText(control, FormatInt(value));
    }
}

void DDX_Text(CDataExchange& dx, int id, double& value) {
    QWidget* control = dx.PrepareEditCtrl(id);
    if (dx.m_bSaveAndValidate) {
        // ParseReal writes to value on success only, so the member can be passed directly.
        if (!ParseReal(WindowText(control), value))
            FailWithPrompt(dx, kPromptParseReal);
    } else {
        SetWindowText(control, FormatDouble(value, std::numeric_limits<double>::digits10));
    }
}

void DDX_Text(CDataExchange& dx, int id, float& value) {
    QWidget* control = dx.PrepareEditCtrl(id);
    if (dx.m_bSaveAndValidate) {
        double parsed = 0;
        if (!ParseReal(WindowText(control), parsed))
            FailWithPrompt(dx, kPromptParseReal);
        value = static_cast<float>(parsed);
    } else {
        // Uses the 6 digits a float can hold. With the 15 of a double, 0.1f would appear as
        // 0.100000001490116.
        SetWindowText(control, FormatDouble(value, std::numeric_limits<float>::digits10));
    }
}

void DDX_Text(CDataExchange& dx, int id, QString& value) {
    QWidget* control = dx.PrepareEditCtrl(id);
    if (dx.m_bSaveAndValidate) {
        value = WindowText(control);
    } else {
        SetWindowText(control, value);
    }
}

void DDX_Text(CDataExchange& dx, int id, std::string& value) {
    QString text = QString::fromStdString(value);
    DDX_Text(dx, id, text);
    // Written back on saving only, so filling the control leaves the member's bytes untouched by
    // the conversion.
    if (dx.m_bSaveAndValidate)
        value = text.toStdString();
}

void DDV_MinMaxInt(CDataExchange& dx, int value, int minVal, int maxVal) {
    if (!dx.m_bSaveAndValidate)
        return;
    // Both limits are allowed values. The preceding DDX has already stored the number, so the
    // member keeps the rejected value after a failure.
    if (value < minVal || value > maxVal)
        FailWithPrompt(dx, kPromptIntRange, FormatInt(minVal), FormatInt(maxVal));
}

void DDV_MinMaxUInt(CDataExchange& dx, unsigned value, unsigned minVal, unsigned maxVal) {
    if (!dx.m_bSaveAndValidate)
        return;
    if (value < minVal || value > maxVal)
        FailWithPrompt(dx, kPromptIntRange, FormatInt(minVal), FormatInt(maxVal));
}

void DDV_MinMaxDouble(CDataExchange& dx, double value, double minVal, double maxVal) {
    if (!dx.m_bSaveAndValidate)
        return;
    const int digits = std::numeric_limits<double>::digits10;
    if (value < minVal || value > maxVal) {
        FailWithPrompt(dx, kPromptRealRange, FormatDouble(minVal, digits), FormatDouble(maxVal, digits));
    }
}

void DDV_MinMaxFloat(CDataExchange& dx, float value, float minVal, float maxVal) {
    if (!dx.m_bSaveAndValidate)
        return;
    // The limits are printed with float digits, so that 0.1f reads "0.1" in the prompt.
    const int digits = std::numeric_limits<float>::digits10;
    if (value < minVal || value > maxVal) {
        FailWithPrompt(dx, kPromptRealRange, FormatDouble(minVal, digits), FormatDouble(maxVal, digits));
    }
}

void DDV_MaxChars(CDataExchange& dx, const QString& value, int maxChars) {
    if (dx.m_bSaveAndValidate) {
        // Counts UTF-16 units, as QString::size does.
        if (value.size() > maxChars)
            FailWithPrompt(dx, kPromptStringSize, FormatInt(maxChars));
    } else if (dx.m_idLastControl != 0 && dx.m_bEditLastControl) {
        // While filling, the limit goes to the edit prepared last. A QPlainTextEdit fails the cast
        // and gets no limit, so its text is checked on saving alone.
        if (auto* edit = dynamic_cast<QLineEdit*>(dx.m_pDlgWnd->GetDlgItem(dx.m_idLastControl))) {
            edit->setMaxLength(maxChars);
        }
    }
}

void DDV_MaxChars(CDataExchange& dx, const std::string& value, int maxChars) {
    // Converting first makes the limit count QString units instead of UTF-8 bytes: "é" takes two
    // bytes but counts as one.
    DDV_MaxChars(dx, QString::fromStdString(value), maxChars);
}
