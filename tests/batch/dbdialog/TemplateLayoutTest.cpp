// Every text of the dialog templates fits its control in the dialog font, and no two controls
// overlap except those drawn inside a group box.
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>

#include "batch/dbdialog/DialogTemplates.h"
#include "platform/ui/Controls.h"
#include "tests/batch/dbdialog/DbDialogFixture.h"

namespace {

using namespace dbtest;

// Pixels a text needs beside it in its control.
int Decoration(CtlKind kind) {
    const QStyle* style = QApplication::style();
    switch (kind) {
        case CtlKind::CheckBox:
            return style->pixelMetric(QStyle::PM_IndicatorWidth) +
                   style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) + 2;
        case CtlKind::PushButton:
        case CtlKind::DefPushButton:
            return 2 * style->pixelMetric(QStyle::PM_ButtonMargin);
        default:
            return 0;
    }
}

TEST_F(DbDialogTest, TextsFitTheirControls) {
    const QFontMetrics metrics(DialogFont());
    for (const DialogTemplate* tpl : {&kCreateFingerprintDbTemplate, &kDistributionPanelTemplate,
                                      &kSetAllDistributionsTemplate, &kAdvancedOptionsTemplate}) {
        for (const DlgItem& item : tpl->items) {
            const QString text = StripMnemonic(QString::fromUtf8(item.text));
            if (text.isEmpty() || item.kind == CtlKind::Custom || item.kind == CtlKind::GroupBox) {
                continue;
            }
            if (item.kind != CtlKind::Static && item.kind != CtlKind::CheckBox &&
                item.kind != CtlKind::PushButton && item.kind != CtlKind::DefPushButton) {
                continue;
            }
            const QRect r = DluToPixels(item);
            const int available = r.width() - Decoration(item.kind);
            const QRect needed = metrics.boundingRect(QRect(0, 0, available, 10000), Qt::TextWordWrap, text);
            const bool multiLine = r.height() >= 2 * metrics.height();
            // A static may wrap onto the lines its height holds; other texts keep one line, with
            // a pixel to spare (a text that fills its label exactly wraps).
            const bool fits = multiLine && item.kind == CtlKind::Static
                                  ? needed.height() <= r.height() + 2
                                  : metrics.horizontalAdvance(text) + 2 <= available;
            EXPECT_TRUE(fits) << tpl->id << " \"" << text.toStdString() << "\" needs "
                              << metrics.horizontalAdvance(text) << " of " << available << " px";
        }
    }
}

}  // namespace

namespace {

// Spin buttons sit inside their edits and group boxes surround controls; nothing else may
// cover another control.
TEST_F(DbDialogTest, ControlsDoNotOverlap) {
    for (const DialogTemplate* tpl : {&kCreateFingerprintDbTemplate, &kDistributionPanelTemplate,
                                      &kSetAllDistributionsTemplate, &kAdvancedOptionsTemplate}) {
        const auto counts = [](const DlgItem& item) {
            return item.kind != CtlKind::GroupBox && item.kind != CtlKind::Spin && !(item.style & WS_HIDDEN);
        };
        for (size_t i = 0; i < tpl->items.size(); ++i) {
            for (size_t j = i + 1; j < tpl->items.size(); ++j) {
                const DlgItem& a = tpl->items[i];
                const DlgItem& b = tpl->items[j];
                if (!counts(a) || !counts(b)) {
                    continue;
                }
                QRect ra = DluToPixels(a);
                QRect rb = DluToPixels(b);
                // A drop-down list covers its closed height only.
                if (a.kind == CtlKind::ComboBox)
                    ra.setHeight(kComboClosedHeight);
                if (b.kind == CtlKind::ComboBox)
                    rb.setHeight(kComboClosedHeight);
                EXPECT_FALSE(ra.intersects(rb)) << tpl->id << ": \"" << a.text << "\" (" << a.id << ") and \""
                                                << b.text << "\" (" << b.id << ")";
            }
        }
    }
}

}  // namespace
