#pragma once

#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QTimer>

// A static text with its own colours and font, optional flashing of its text or background
// (every 500 ms), and link behaviour: once SetLink(true) lets it take clicks, a click opens its
// own text as an address. The setters return the label, so that calls chain.
class CLabel : public QLabel {
  public:
    explicit CLabel(QWidget* parent = nullptr);
    ~CLabel() override;

    CLabel& SetText(const QString& text);
    CLabel& SetTextColor(const QColor& colour);
    CLabel& SetBkColor(const QColor& colour);
    CLabel& SetFontBold(bool bold);
    CLabel& SetFontUnderline(bool underline);
    CLabel& SetFontItalic(bool italic);
    CLabel& SetFontSize(int pixels);
    CLabel& SetFontName(const QString& name);
    CLabel& SetSunken(bool sunken);
    CLabel& SetBorder(bool border);
    // Link mode; without it the label takes no clicks.
    CLabel& SetLink(bool link);
    CLabel& SetLinkCursor(const QCursor& cursor);
    CLabel& FlashText(bool on);
    CLabel& FlashBackground(bool on);

    // One flash step (the 500 ms timer's tick).
    void OnTimer();

    bool IsLink() const { return isLink; }
    bool TakesClicks() const { return notify; }
    const QColor& TextColor() const { return textColor; }
    bool TimerRunning() const { return timerRunning; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void RecreateFont();
    void Redraw();

    QColor textColor;
    QBrush backgroundBrush;
    QBrush flashBrush;
    QFont logFont;
    QString savedText;
    bool flashToggle = false;
    bool timerRunning = false;
    bool isLink = true;
    int flashMode = 0;  // 0 none, 1 text, 2 background
    bool hasLinkCursor = false;
    bool notify = false;
    QTimer flashTimer;
};
