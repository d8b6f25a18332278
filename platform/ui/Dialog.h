#pragma once

// The dialog base with the class library's life cycle, built from a template table.
//
//   class CSelImgSizeDlg : public CDialog {
//   public:
//       explicit CSelImgSizeDlg(QWidget* parent) : CDialog(kSelImgSizeTemplate, parent) {
//           OnClicked(1016, [this] { OnBnClickedConnect(); });   // may be bound before creation
//       }
//       int area = 2;
//   protected:
//       void DoDataExchange(CDataExchange& dx) override { DDX_CBIndex(dx, 1077, area); }
//       bool OnInitDialog() override {
//           Item<CComboBox>(1077)->AddString("...");
//           return CDialog::OnInitDialog();                        // exchanges towards the controls
//       }
//   };
//   CSelImgSizeDlg dlg(parent);
//   if (dlg.DoModal() == IDOK) ...                                 // OK button: OnOK -> UpdateData(true)
//
// Create(parent) makes a modeless window (shown by ShowWindow), CreateChild(parent, pos) an
// embedded panel (shown by ShowWindow); both make the controls and run OnInitDialog once.
// Every DoModal makes the controls anew and runs OnInitDialog, as a new window would; after
// it returns the controls stay readable until the next run.
// Commands: a button click, Enter (the default button, else IDOK) and Escape or the close box
// (IDCANCEL) go to the handler bound to the id, else to OnOK / OnCancel. Every handler, timer
// and posted call runs guarded (EventLoop.h).

#include "platform/ui/Controls.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/MessageBox.h"

#include <QDialog>

#include <functional>
#include <map>
#include <vector>

class CDataExchange;
class QTimer;

class CDialog : public QDialog {
  public:
    explicit CDialog(const DialogTemplate& tpl, QWidget* parent = nullptr);
    ~CDialog() override;

    int DoModal();
    bool Create(QWidget* parent = nullptr);
    bool CreateChild(QWidget* parent, QPoint topLeft = {});
    bool IsCreated() const { return created_; }
    void EndDialog(int code);
    void ShowWindow(bool show) { setVisible(show); }
    const DialogTemplate& Template() const { return tpl_; }

    bool UpdateData(bool saveAndValidate = true);

    QWidget* GetDlgItem(int id) const;
    template <class T>
    T* Item(int id) const {
        return dynamic_cast<T*>(GetDlgItem(id));
    }
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    void SetDlgItemInt(int id, int value);
    void CheckDlgButton(int id, int state);
    int IsDlgButtonChecked(int id) const;
    void EnableItem(int id, bool enable);
    void ShowItem(int id, bool show);
    QRect ItemRect(int id) const;  // in client pixels
    void GotoDlgCtrl(int id);      // focus, and select an edit's whole text
    int DefaultButtonId() const;

    // Handlers of user actions on a control (one of each kind per control).
    void OnClicked(int id, std::function<void()> fn);     // buttons, check boxes, SS_NOTIFY statics
    void OnSelChange(int id, std::function<void()> fn);   // combo and list boxes
    void OnEditChange(int id, std::function<void()> fn);  // an edit typed into or spun
    void OnKillFocus(int id, std::function<void()> fn);   // an edit left

    // Runs the command of a control id as a click would.
    void SendCommand(int id);

    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);
    bool HasTimer(int id) const;

    // A posted call to this dialog.
    void Post(std::function<void()> fn) { PostCall(this, std::move(fn)); }

  protected:
    virtual bool OnInitDialog();  // exchanges towards the controls
    virtual void DoDataExchange(CDataExchange& dx);
    virtual void OnOK();  // UpdateData(true), then EndDialog(IDOK)
    virtual void OnCancel();
    virtual void OnTimer(int id);
    virtual void OnHScroll(CSliderCtrl* slider, int code);
    virtual void OnVScroll(CSliderCtrl* slider, int code);
    // Builds a Custom item of the template as a new widget the dialog then owns; nullptr
    // leaves a plain frame.
    virtual QWidget* CreateCustomControl(const DlgItem& item, QWidget* parent);

    void accept() override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct Handlers {
        std::function<void()> clicked;
        std::function<void()> selChange;
        std::function<void()> editChange;
        std::function<void()> killFocus;
    };

    bool EnsureCreated();
    void DestroyControls();
    void Attach(int id, QWidget* control);

    const DialogTemplate& tpl_;
    bool alive_ = true;
    bool created_ = false;
    bool child_ = false;
    bool ending_ = false;
    std::map<int, QWidget*> controls_;
    std::map<int, Handlers> handlers_;
    std::map<int, QTimer*> timers_;
    std::vector<QWidget*> built_;  // the template's controls, owned
};
