#pragma once

// Acts on modal windows as they come up, for tests that let a real modal loop run (a real
// message box, a dialog's DoModal inside a handler). Each step runs once, on the next new modal
// widget, in order.
//
//   CModalScript script;
//   script.Then([](QWidget* w) { QTest::mouseClick(static_cast<QMessageBox*>(w)->button(QMessageBox::Yes),
//   Qt::LeftButton); }); EXPECT_EQ(AfxMessageBox("Sure?", MB_YESNO), IDYES); EXPECT_TRUE(script.Done());

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

class CModalScript {
  public:
    CModalScript() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(10);
    }
    CModalScript& Then(std::function<void(QWidget*)> step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    bool Done() const { return steps_.empty(); }
    int Seen() const { return seen_; }

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_ || steps_.empty())
            return;
        last_ = modal;
        ++seen_;
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step(modal);
    }

    QTimer timer_;
    QPointer<QWidget> last_;
    std::deque<std::function<void(QWidget*)>> steps_;
    int seen_ = 0;
};
