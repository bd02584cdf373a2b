#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace quorvix::platform {
class Beeper;
}

namespace quorvix::ui {

/// A small yellow notice, ">> Please Wait <<", that beeps when it opens and closes itself after three seconds,
/// on a character key or through Dismiss. Each opening is a new window, destroyed when it closes.
class frmPleaseWait : public QWidget {
    Q_OBJECT

public:
    /// Creates and shows a notice, centred on the screen. \p beeper must outlive it.
    static frmPleaseWait* open(platform::Beeper& beeper);

    frmPleaseWait(const frmPleaseWait&) = delete;
    frmPleaseWait& operator=(const frmPleaseWait&) = delete;
    ~frmPleaseWait() override;

    /// Closes the notice.
    void Dismiss();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit frmPleaseWait(platform::Beeper& beeper);

    QLabel* m_lblText = nullptr;
    QTimer* m_lifetimeTimer = nullptr; // Timer1
};

} // namespace quorvix::ui
