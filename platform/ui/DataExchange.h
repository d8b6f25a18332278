#pragma once

// Data exchange and validation between a dialog's members and its controls, with the class
// library's prompts. Runs in declaration order: when a check fails, the members exchanged
// before it are already stored, the prompt has been shown (exclamation icon), the failing
// control has the focus (an edit with its text selected), and UpdateData returns false.
//
//   void DoDataExchange(CDataExchange& dx) override {
//       DDX_Text(dx, 1044, cropX);
//       DDV_MinMaxInt(dx, cropX, 0, 999);          // "Enter an integer between 0 and 999."
//       DDX_Check(dx, 1019, resample);
//       DDX_CBIndex(dx, 1077, sensorArea);
//       DDX_Slider(dx, 1136, backgroundNoise);
//   }
//
// Numbers are written and read in the C locale, whatever the user's locale.

#include <QString>

#include <string>

class CDialog;
class QWidget;

class CDataExchange {
  public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    // The control of id (throws std::logic_error when the template has none); remembered as the
    // control a failure focuses.
    QWidget* PrepareCtrl(int id);
    QWidget* PrepareEditCtrl(int id);
    // Focuses the last prepared control (selecting an edit's text) and throws CUserException.
    [[noreturn]] void Fail();

    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;
    int m_idLastControl = 0;
    bool m_bEditLastControl = false;
};

// The class library's prompts.
inline constexpr const char* kPromptParseInt = "Enter an integer.";
inline constexpr const char* kPromptParseUInt = "Enter a positive integer.";
inline constexpr const char* kPromptParseReal = "Enter a number.";
inline constexpr const char* kPromptIntRange = "Enter an integer between %1 and %2.";
inline constexpr const char* kPromptRealRange = "Enter a number between %1 and %2.";
inline constexpr const char* kPromptStringSize = "Enter no more than %1 characters.";

// Shows the prompt with %1 and %2 replaced (exclamation icon), then dx.Fail().
[[noreturn]] void FailWithPrompt(CDataExchange& dx, const QString& prompt, const QString& arg1 = {},
                                 const QString& arg2 = {});

void DDX_Check(CDataExchange& dx, int id, int& value);
void DDX_Check(CDataExchange& dx, int id, bool& value);
void DDX_CBIndex(CDataExchange& dx, int id, int& index);
void DDX_LBIndex(CDataExchange& dx, int id, int& index);
void DDX_Slider(CDataExchange& dx, int id, int& pos);
void DDX_Text(CDataExchange& dx, int id, int& value);
void DDX_Text(CDataExchange& dx, int id, unsigned& value);
void DDX_Text(CDataExchange& dx, int id, double& value);
void DDX_Text(CDataExchange& dx, int id, float& value);
void DDX_Text(CDataExchange& dx, int id, QString& value);
void DDX_Text(CDataExchange& dx, int id, std::string& value);

void DDV_MinMaxInt(CDataExchange& dx, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange& dx, unsigned value, unsigned minVal, unsigned maxVal);
void DDV_MinMaxDouble(CDataExchange& dx, double value, double minVal, double maxVal);
void DDV_MinMaxFloat(CDataExchange& dx, float value, float minVal, float maxVal);
// When saving, fails on a longer text; otherwise limits the last edit to maxChars.
void DDV_MaxChars(CDataExchange& dx, const QString& value, int maxChars);
void DDV_MaxChars(CDataExchange& dx, const std::string& value, int maxChars);

// C-locale number text as the exchange writes it: "%d", "%u", "%.15g", "%.6g".
QString FormatInt(long long value);
QString FormatDouble(double value, int digits);
