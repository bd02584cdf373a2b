#include "mainwindow/frm_please_wait.h"

#include "platform/beeper.h"
#include "ui/form_style.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace quorvix::mainwindow {

using ui::FixedFrame;
using ui::FixedFrameFlags;
using ui::kNoticeBackground;
using ui::kNoticeText;
using ui::MsSansSerif;
using ui::SetColour;
using ui::SetFixedFrame;
using ui::TwipsRect;
namespace {

constexpr int kBorder = 1; // the thin fixed border around the client area

} // namespace

frmPleaseWait* frmPleaseWait::open(platform::Beeper& beeper, std::chrono::milliseconds lifetime) {
    auto* notice = new frmPleaseWait(beeper);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = notice->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        notice->move(frame.topLeft());
    }
    notice->show();
    notice->activateWindow();
    // Replaces the kLifetime interval set in the constructor, so the caller's lifetime counts from
    // when the notice is shown.
    notice->m_lifetimeTimer->start(lifetime);
    return notice;
}

frmPleaseWait::frmPleaseWait(platform::Beeper& beeper) : QWidget(nullptr, FixedFrameFlags(FixedFrame::Bare)) {
    setObjectName(QStringLiteral("frmPleaseWait"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    SetColour(this, QPalette::Window, kNoticeBackground);
    const QRect client = TwipsRect(0, 0, 4230, 540);
    SetFixedFrame(this, FixedFrame::Bare, QSize(client.width() + 2 * kBorder, client.height() + 2 * kBorder));

    m_lblText = new QLabel(QStringLiteral(">> Please Wait <<"), this);
    m_lblText->setObjectName(QStringLiteral("lblText"));
    m_lblText->setFont(MsSansSerif(24, true));
    SetColour(m_lblText, QPalette::WindowText, kNoticeText);
    m_lblText->setGeometry(TwipsRect(0, 0, 4230, 555).translated(kBorder, kBorder));
    m_lblText->setAlignment(Qt::AlignCenter);

    m_lifetimeTimer = new QTimer(this);
    m_lifetimeTimer->setObjectName(QStringLiteral("Timer1"));
    m_lifetimeTimer->setInterval(kLifetime);
    m_lifetimeTimer->setSingleShot(true);
    connect(m_lifetimeTimer, &QTimer::timeout, this, &QWidget::close);

    beeper.beep();
}

frmPleaseWait::~frmPleaseWait() = default;

void frmPleaseWait::Dismiss() {
    close();
}

void frmPleaseWait::keyPressEvent(QKeyEvent* event) {
    // Keys that give a character (letters, digits, Enter, Esc, Backspace) close the notice; Shift, the arrows
    // and the like do not.
    if (!event->text().isEmpty()) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmPleaseWait::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Shadow));
    // A one-pixel pen draws one pixel beyond the rectangle's size, so a window 100 wide needs 99
    // here to get its right edge on the last column.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace quorvix::mainwindow
