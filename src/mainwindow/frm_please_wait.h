#pragma once

#include <QWidget>
#include <chrono>

class QLabel;
class QTimer;

namespace quorvix::platform {
class Beeper;
}

namespace quorvix::mainwindow {

/// A small yellow notice, ">> Please Wait <<", that beeps when it opens and closes itself after three seconds,
/// on a character key or through Dismiss. Each opening is a new window, destroyed when it closes.
class frmPleaseWait : public QWidget {
    Q_OBJECT

public:
    /// How long a notice stays open unless a key or Dismiss closes it first.
    static constexpr std::chrono::milliseconds kLifetime{3000};

    /// Creates and shows a notice, centred on the screen, that closes itself after \p lifetime. \p beeper must
    /// outlive it.
    static frmPleaseWait* open(platform::Beeper& beeper, std::chrono::milliseconds lifetime = kLifetime);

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

} // namespace quorvix::mainwindow
