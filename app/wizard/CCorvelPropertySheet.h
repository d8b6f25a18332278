#pragma once

// The wizard sheet: a stack of pages with Back, Next, Finish and Cancel. Pages are set up on
// their first activation; every activation, forward or back, runs the page's OnSetActive.
// Button states change only through posted requests (SetWizardButtons), and while a page is
// busy DisableCloseAndCancel locks Cancel, Escape and the close box.
//
//   CCorvelPropertySheet sheet(0);
//   sheet.AddPage(&page1);                 // not owned; page1 outlives the sheet's run
//   sheet.AddPage(&page2);
//   if (sheet.DoModal() == ID_WIZFINISH) ...
//
// Tests may call Open() instead of DoModal and drive the sheet with PressButton.

#include "platform/ui/Dialog.h"

#include <QDialog>

#include <vector>

class QPushButton;
class QStackedWidget;

inline constexpr unsigned PSWIZB_BACK = 1;
inline constexpr unsigned PSWIZB_NEXT = 2;
inline constexpr unsigned PSWIZB_FINISH = 4;

inline constexpr int PSBTN_BACK = 0;
inline constexpr int PSBTN_NEXT = 1;
inline constexpr int PSBTN_FINISH = 2;
inline constexpr int PSBTN_CANCEL = 5;

inline constexpr int ID_WIZBACK = 12323;
inline constexpr int ID_WIZNEXT = 12324;
inline constexpr int ID_WIZFINISH = 12325;

// A page of the sheet: a child dialog made from its template on first activation.
class CPropertyPage : public CDialog {
  public:
    explicit CPropertyPage(const DialogTemplate& tpl) : CDialog(tpl) {}

    // Activation: exchanges towards the controls, except on the first activation (set-up
    // has just done it). Returns true.
    virtual bool OnSetActive();
    // Leaving the page: saves the data; false keeps the page.
    virtual bool OnKillActive();
    // Finish: true lets the sheet end.
    virtual bool OnWizardFinish() { return true; }

  private:
    friend class CCorvelPropertySheet;
    bool activatedOnce = false;
};

class CCorvelPropertySheet : public QDialog {
  public:
    explicit CCorvelPropertySheet(int hidden = 0, QWidget* parent = nullptr);
    ~CCorvelPropertySheet() override;

    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(pages.size()); }
    CPropertyPage* GetPage(int index) const { return pages.at(static_cast<size_t>(index)); }
    CPropertyPage* GetActivePage() const { return active < 0 ? nullptr : GetPage(active); }
    int GetActiveIndex() const { return active; }

    // The modal run; the current sheet while it lasts. Returns ID_WIZFINISH or IDCANCEL.
    int DoModal();
    // Shows the sheet without a modal loop and activates the first page; the sheet is the
    // current sheet until it ends or is destroyed.
    void Open();
    // The result after the sheet ended: ID_WIZFINISH or IDCANCEL, 0 while it runs.
    int Result() const { return endCode; }

    void SetWizardButtons(unsigned flags);
    void PostWizardButtons(unsigned flags);
    void PressButton(int button);
    void SelectPage(int index) { SetActivePage(index); }
    void DisableCloseAndCancel();
    void EnableCloseAndCancel();
    void UpdateSheet();
    void RedrawSheet();

    // The state the posted requests left (for the pages' tests).
    unsigned WizardButtons() const { return flagsApplied; }
    bool CloseLocked() const { return closeLocked; }
    QPushButton* BackButton() const { return back; }
    QPushButton* NextButton() const { return next; }
    QPushButton* FinishButton() const { return finish; }
    QPushButton* CancelButton() const { return cancel; }

    bool hiddenMode = false;
    int hiddenModeValue = 0;
    QWidget* previousForeground = nullptr;

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool OnInitDialog();
    void ApplyButtons(unsigned flags);
    bool SetActivePage(int index);
    void OnBack();
    void OnNext();
    void OnFinish();
    void OnCancelPressed();
    void End(int code);

    std::vector<CPropertyPage*> pages;
    int active = -1;
    int endCode = 0;
    unsigned flagsApplied = PSWIZB_BACK | PSWIZB_NEXT;
    bool closeLocked = false;
    bool current = false;
    QStackedWidget* stack = nullptr;
    QPushButton* back = nullptr;
    QPushButton* next = nullptr;
    QPushButton* finish = nullptr;
    QPushButton* cancel = nullptr;
};

// The sheet inside DoModal (or opened), else null.
CCorvelPropertySheet* GetCurrentPropertySheet();
