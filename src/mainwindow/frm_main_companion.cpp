// The main window's link to the companion program: the announcement, the Load command and the companion's
// messages, which show in the companion row at the bottom of the window.

#include "mainwindow/companion_link.h"
#include "mainwindow/frm_main.h"
#include "platform/interproc/interproc.h"
#include "ui/text_convert.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace quorvix::mainwindow {

using ui::TrimmedSpaces;

void frmMain::SendToCompanion(std::int16_t code) {
    m_interProc->MessageCode = code;
    m_interProc->MessageText = TrimmedSpaces(m_txtFile->text());
    m_interProc->LinkName = companion::kLinkName;
    m_interProc->SendOption = companion::kSendOption;
    // A companion that is not running takes nothing; the window goes on as before.
    m_interProc->Send();
    letEventsRun();
}

void frmMain::cmdLoadClick() {
    SendToCompanion(companion::kLoad);
}

void frmMain::interProcMessageArrived(std::int32_t code, const QString& text) {
    // The link hands over one message at a time, and one more at most while this one lets events run; the rest
    // wait in its backlog, in the order they came.
    if (m_closed) {
        return;
    }
    if (m_companionState == 0 || m_companionState == companion::kGone) {
        endClientAreaBelow(m_lblVaultrix); // the companion row comes into view
    }
    m_companionState = code;
    m_lblVaultrix->setText(QString::number(code) + QLatin1Char(' ') + text);
    enableLoadButton();
    if (code == companion::kGone) {
        endClientAreaBelow(m_txtDesc);
    }

    // Another message may be handled in full here; what follows works on this message's code and text.
    if (!letEventsRun()) {
        return;
    }
    if (code == companion::kClose) {
        if (text == TrimmedSpaces(m_txtFile->text())) {
            close();
            return;
        }
        m_companionState = companion::kReady;
        m_lblVaultrix->setText(QStringLiteral("10 Vaultrix OK"));
        enableLoadButton();
    }
}

} // namespace quorvix::mainwindow
