#include "batch/dbdialog/SpinDocking.h"

#include "platform/ui/Dialog.h"

void DockSpinButtons(CDialog& dialog) {
    // The control classes have no meta-object of their own, so findChildren cannot tell them.
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        auto* spin = dynamic_cast<CSpinButtonCtrl*>(child);
        CEdit* buddy = spin != nullptr ? spin->GetBuddy() : nullptr;
        if (buddy == nullptr) {
            continue;
        }
        const QRect edit = buddy->geometry();
        const int width = spin->width();
        buddy->setGeometry(edit.x(), edit.y(), edit.width() - width, edit.height());
        spin->setGeometry(edit.x() + edit.width() - width, edit.y(), width, edit.height());
    }
}
