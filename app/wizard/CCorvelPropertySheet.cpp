/*
 * Runs a set of dialog pages as a wizard, with one page at a time in a stack above a shared button
 * row. Back, Next and SelectPage lead to SetActivePage, which lets the old page save itself before
 * the new one is created and activated. Finish, Cancel, Escape and the close box lead to End,
 * which records endCode and finishes the QDialog. All sheets share g_currentSheet: DoModal and
 * Open set it, and it is cleared when the run ends or the sheet is destroyed.
 */
#include "app/wizard/CCorvelPropertySheet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>

namespace {

CCorvelPropertySheet* g_currentSheet = nullptr;

// Button row in dialog units: 50 x 14 buttons, 4 units apart, 7 from the edges.
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 4;
constexpr int kMargin = 7;

}  // namespace

CCorvelPropertySheet* GetCurrentPropertySheet() {
    return g_currentSheet;
}

bool CPropertyPage::OnSetActive() {
    if (activatedOnce)
        UpdateData(false);
    activatedOnce = true;
    return true;
}

bool CPropertyPage::OnKillActive() {
    return UpdateData(true);
}

CCorvelPropertySheet::CCorvelPropertySheet(int hidden, QWidget* parent) : QDialog(parent) {
    if (hidden != 0) {
        hiddenMode = true;
        hiddenModeValue = hidden;
    }
    setFont(DialogFont());
    stack = new QStackedWidget(this);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("sheetLine"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    back = new QPushButton(QStringLiteral("< &Back"), this);
    next = new QPushButton(QStringLiteral("&Next >"), this);
    finish = new QPushButton(QStringLiteral("Finish"), this);
    cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // QDialog makes its push buttons auto-default, which would let the focused one take over as
    // default. With that off, the default moves only between Next and Finish, in ApplyButtons.
    for (QPushButton* b : {back, next, finish, cancel})
        b->setAutoDefault(false);
    next->setDefault(true);
    finish->hide();
    connect(back, &QPushButton::clicked, this, [this] { RunGuarded([this] { OnBack(); }); });
    connect(next, &QPushButton::clicked, this, [this] { RunGuarded([this] { OnNext(); }); });
    connect(finish, &QPushButton::clicked, this, [this] { RunGuarded([this] { OnFinish(); }); });
    connect(cancel, &QPushButton::clicked, this, [this] { RunGuarded([this] { OnCancelPressed(); }); });
}

CCorvelPropertySheet::~CCorvelPropertySheet() {
    if (g_currentSheet == this)
        g_currentSheet = nullptr;
    // The pages belong to their creator: take them out before the stack goes.
    for (CPropertyPage* page : pages) {
        // Only pages that were activated once sit in the stack, but every page is touched here, so
        // all of them must still exist when the sheet is destroyed.
        if (page->parentWidget() == stack)
            stack->removeWidget(page);
        page->hide();
        page->setParent(nullptr);
    }
}

void CCorvelPropertySheet::AddPage(CPropertyPage* page) {
    pages.push_back(page);
}

bool CCorvelPropertySheet::OnInitDialog() {
    if (hiddenMode)
        return false;
    QSize pageSize(0, 0);
    for (CPropertyPage* page : pages)
        pageSize = pageSize.expandedTo(DialogClientSize(page->Template()));
    stack->setGeometry(0, 0, pageSize.width(), pageSize.height());
    const QRect lineRect = DluToPixels(0, 0, 1, kMargin);
    const int lineY = pageSize.height() + lineRect.height() / 2;
    findChild<QFrame*>(QStringLiteral("sheetLine"))
        ->setGeometry(kMargin, lineY, pageSize.width() - 2 * kMargin, 2);
    const QRect b = DluToPixels(0, 0, kButtonWidth, kButtonHeight);
    const int gap = DluToPixels(0, 0, kButtonGap, 1).width();
    const int margin = DluToPixels(0, 0, kMargin, kMargin).width();
    const int y = lineY + margin;
    // The row is laid out from the right edge: Cancel, a gap, Next and Finish in one place, then
    // Back without a gap. With width 600, margin 10, gap 6 and buttons of 75 pixels, x runs 515,
    // 434, 359.
    int x = pageSize.width() - margin - b.width();
    cancel->setGeometry(x, y, b.width(), b.height());
    x -= gap + b.width();
    next->setGeometry(x, y, b.width(), b.height());
    finish->setGeometry(x, y, b.width(), b.height());
    x -= b.width();
    back->setGeometry(x, y, b.width(), b.height());
    setFixedSize(pageSize.width(), y + b.height() + margin);
    if (previousForeground)
        previousForeground->activateWindow();
    SetActivePage(0);
    return true;
}

int CCorvelPropertySheet::DoModal() {
    g_currentSheet = this;
    previousForeground = QApplication::activeWindow();
    endCode = 0;
    closeLocked = false;
    OnInitDialog();
    setModal(true);
    // Activating the first page runs page code that may already have ended the sheet; endCode is
    // then set and exec must not start.
    int result = endCode;
    if (result == 0)
        result = exec();
    if (result != ID_WIZFINISH)
        result = IDCANCEL;
    previousForeground = nullptr;
    g_currentSheet = nullptr;
    return result;
}

void CCorvelPropertySheet::Open() {
    g_currentSheet = this;
    endCode = 0;
    closeLocked = false;
    OnInitDialog();
    show();
}

// Fails with the old page still active if the index is out of range or the old page refuses to
// leave; Back on page 0 asks for -1 and so does nothing. The result of the new page's OnSetActive
// is not looked at.
bool CCorvelPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount())
        return false;
    if (CPropertyPage* old = GetActivePage()) {
        if (!old->OnKillActive())
            return false;
    }
    CPropertyPage* page = GetPage(index);
    if (!page->IsCreated()) {
        stack->addWidget(page);
        page->CreateChild(stack);
    }
    // Set before OnSetActive runs, so that page code calling GetActivePage already gets the new
    // page.
    active = index;
    stack->setCurrentWidget(page);
    setWindowTitle(page->windowTitle());
    RunGuarded([page] { page->OnSetActive(); });
    return true;
}

void CCorvelPropertySheet::SetWizardButtons(unsigned flags) {
    if (hiddenMode)
        return;
    PostWizardButtons(flags);
}

void CCorvelPropertySheet::PostWizardButtons(unsigned flags) {
    PostCall(this, [this, flags] { ApplyButtons(flags); });
}

// PSWIZB_FINISH swaps Next for Finish and moves the default with it. Flags 5 enable Back, show
// Finish and hide Next; flags 3 enable Back and Next.
void CCorvelPropertySheet::ApplyButtons(unsigned flags) {
    flagsApplied = flags;
    back->setEnabled((flags & PSWIZB_BACK) != 0);
    const bool showFinish = (flags & PSWIZB_FINISH) != 0;
    finish->setVisible(showFinish);
    next->setVisible(!showFinish);
    finish->setEnabled(showFinish);
    next->setEnabled((flags & PSWIZB_NEXT) != 0);
    finish->setDefault(showFinish);
    next->setDefault(!showFinish);
}

void CCorvelPropertySheet::PressButton(int button) {
    if (hiddenMode)
        return;
    // The button state is tested when the posted call runs, not when PressButton is called, so
    // changes made in between count.
    PostCall(this, [this, button] {
        switch (button) {
            case PSBTN_BACK:
                if (back->isEnabled())
                    OnBack();
                break;
            case PSBTN_NEXT:
                if (next->isEnabled() && next->isVisible())
                    OnNext();
                break;
            case PSBTN_FINISH:
                if (finish->isEnabled() && finish->isVisible())
                    OnFinish();
                break;
            case PSBTN_CANCEL:
                if (cancel->isEnabled())
                    OnCancelPressed();
                break;
            default:
                break;
        }
    });
}

void CCorvelPropertySheet::DisableCloseAndCancel() {
    if (hiddenMode)
        return;
    cancel->setEnabled(false);
    // Escape and the close box do not depend on the Cancel button; they reach OnCancelPressed,
    // which tests this flag.
    closeLocked = true;
}

void CCorvelPropertySheet::EnableCloseAndCancel() {
    if (hiddenMode)
        return;
    cancel->setEnabled(true);
    closeLocked = false;
}

void CCorvelPropertySheet::UpdateSheet() {
    if (!hiddenMode)
        repaint();
}

void CCorvelPropertySheet::RedrawSheet() {
    if (!hiddenMode)
        update();
}

void CCorvelPropertySheet::OnBack() {
    SetActivePage(active - 1);
}

void CCorvelPropertySheet::OnNext() {
    SetActivePage(active + 1);
}

void CCorvelPropertySheet::OnFinish() {
    CPropertyPage* page = GetActivePage();
    // OnKillActive is not called on this way out, so OnWizardFinish is the page's only chance to
    // keep the sheet open.
    if (page && !page->OnWizardFinish())
        return;
    End(ID_WIZFINISH);
}

void CCorvelPropertySheet::OnCancelPressed() {
    if (closeLocked)
        return;
    End(IDCANCEL);
}

void CCorvelPropertySheet::End(int code) {
    // Set before done, so that closeEvent accepts a close event arriving from here on instead of
    // taking it for a new Cancel.
    endCode = code;
    done(code);
    if (!isModal() && g_currentSheet == this)
        g_currentSheet = nullptr;
}

void CCorvelPropertySheet::reject() {
    // Escape and the close box are Cancel, and do nothing while a page is busy.
    OnCancelPressed();
}

void CCorvelPropertySheet::closeEvent(QCloseEvent* event) {
    if (endCode != 0) {
        event->accept();
        return;
    }
    // A running sheet is not closed directly: the event is refused and turned into Cancel, which
    // closeLocked can still block.
    event->ignore();
    OnCancelPressed();
}

void CCorvelPropertySheet::keyPressEvent(QKeyEvent* event) {
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        QPushButton* def = finish->isVisible() ? finish : next;
        // The key is used up even when the button is disabled, so QDialog never gets to pick a
        // default button itself.
        if (def->isEnabled())
            def->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
