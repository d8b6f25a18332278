/*
 * Holds a label's colours, font and flash state in members and passes them on to the QLabel base.
 * Font setters change logFont and then apply it as a whole, so earlier font choices survive a
 * later one. One timer serves both kinds of flashing, and flashMode decides whether a tick swaps
 * the text or repaints the background. Painting fills the widget with the current brush first,
 * then QLabel draws on top.
 */
#include "app/maindlg/CLabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {

constexpr int kFlashPeriodMs = 500;
constexpr int kMaxFaceNameLength = 31;

}  // namespace

CLabel::CLabel(QWidget* parent)
    : QLabel(parent),
      textColor(palette().color(QPalette::WindowText)),
      backgroundBrush(palette().color(QPalette::Button)),
      flashBrush(palette().color(QPalette::Button)),
      logFont(QApplication::font()) {
    RecreateFont();
    flashTimer.setInterval(kFlashPeriodMs);
    // Passing this as the context ends the connection together with the label.
    QObject::connect(&flashTimer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CLabel::~CLabel() = default;

CLabel& CLabel::SetText(const QString& text) {
    setText(text);
    return *this;
}

CLabel& CLabel::SetTextColor(const QColor& colour) {
    textColor = colour;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
    Redraw();
    return *this;
}

CLabel& CLabel::SetBkColor(const QColor& colour) {
    backgroundBrush = QBrush(colour);
    return *this;
}

CLabel& CLabel::SetFontBold(bool bold) {
    logFont.setWeight(bold ? QFont::Bold : QFont::Normal);
    RecreateFont();
    Redraw();
    return *this;
}

CLabel& CLabel::SetFontUnderline(bool underline) {
    logFont.setUnderline(underline);
    RecreateFont();
    Redraw();
    return *this;
}

CLabel& CLabel::SetFontItalic(bool italic) {
    logFont.setItalic(italic);
    RecreateFont();
    Redraw();
    return *this;
}

CLabel& CLabel::SetFontSize(int pixels) {
    // Zero and negative sizes leave the previous size in place, since QFont accepts only positive
    // pixel sizes.
    if (pixels > 0)
        logFont.setPixelSize(pixels);
    RecreateFont();
    Redraw();
    return *this;
}

CLabel& CLabel::SetFontName(const QString& name) {
    // A longer family name is cut, so one of 40 characters loses its last 9.
    logFont.setFamily(name.left(kMaxFaceNameLength));
    RecreateFont();
    Redraw();
    return *this;
}

CLabel& CLabel::SetSunken(bool sunken) {
    // SetBorder writes the same frame style, so the later of the two calls decides the look.
    setFrameStyle(sunken ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
    return *this;
}

CLabel& CLabel::SetBorder(bool border) {
    setFrameStyle(border ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
    return *this;
}

CLabel& CLabel::SetLink(bool link) {
    isLink = link;
    // Clicks depend on notify alone; mousePressEvent does not look at isLink.
    notify = link;
    return *this;
}

CLabel& CLabel::SetLinkCursor(const QCursor& cursor) {
    setCursor(cursor);
    hasLinkCursor = true;
    return *this;
}

CLabel& CLabel::FlashText(bool on) {
    if (timerRunning) {
        setText(savedText);
        flashTimer.stop();
        timerRunning = false;
    }
    if (on) {
        // When a text flash is already running, the block above has put the words back, so a
        // restart during the blank phase saves them and not an empty string.
        savedText = text();
        flashToggle = false;
        timerRunning = true;
        flashTimer.start();
        flashMode = 1;
    }
    return *this;
}

CLabel& CLabel::FlashBackground(bool on) {
    if (timerRunning) {
        flashTimer.stop();
        timerRunning = false;
    }
    if (on) {
        flashToggle = false;
        timerRunning = true;
        flashTimer.start();
        flashMode = 2;
    }
    return *this;
}

void CLabel::OnTimer() {
    // The flag starts false, so the first tick, after 500 ms, blanks a flashing text and the
    // second, after 1000 ms, brings it back.
    flashToggle = !flashToggle;
    if (flashMode == 1) {
        setText(flashToggle ? QString() : savedText);
    } else if (flashMode == 2) {
        repaint();
    }
}

void CLabel::RecreateFont() {
    setFont(logFont);
}

void CLabel::Redraw() {
    update();
}

void CLabel::paintEvent(QPaintEvent* event) {
    {
        // The inner block destroys this painter before QLabel opens its own, because a widget can
        // have only one active painter at a time.
        QPainter painter(this);
        painter.fillRect(rect(), (flashMode == 2 && !flashToggle) ? flashBrush : backgroundBrush);
    }
    QLabel::paintEvent(event);
}

void CLabel::mousePressEvent(QMouseEvent* event) {
    if (notify && event->button() == Qt::LeftButton) {
        // Opening may fail (no browser, odd text): that is ignored.
        QDesktopServices::openUrl(QUrl::fromUserInput(text()));
    }
    QLabel::mousePressEvent(event);
}
