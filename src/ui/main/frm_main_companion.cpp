// The main window's link to the companion program: the announcement, the Load command and the companion's
// messages, which show in the companion row at the bottom of the window.

#include "platform/interproc/interproc.h"
#include "ui/common/text_convert.h"
#include "ui/main/companion_link.h"
#include "ui/main/frm_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>

namespace quorvix::ui {
namespace {

// A message may be handled whole while another one waits; one that comes while that one waits in turn is kept
// for later. However many come, the waits never nest deeper than this.
constexpr int kMaxMessagesInHand = 2;

} // namespace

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
    if (m_closed) {
        return;
    }
    // Behind those already kept, so that messages are handled in the order they came.
    if (m_messagesInHand >= kMaxMessagesInHand || !m_laterMessages.empty()) {
        m_laterMessages.push_back({code, text});
        return;
    }
    const QPointer<frmMain> self(this);
    handleCompanionMessage(code, text);
    // The outermost handler takes the kept messages one after another.
    while (self != nullptr && m_messagesInHand == 0 && !m_closed && !m_laterMessages.empty()) {
        const CompanionMessage next = std::move(m_laterMessages.front());
        m_laterMessages.pop_front();
        handleCompanionMessage(next.code, next.text);
    }
    if (self != nullptr && m_closed) {
        m_laterMessages.clear(); // a closed window takes no further notice
    }
}

void frmMain::handleCompanionMessage(std::int32_t code, const QString& text) {
    const QPointer<frmMain> self(this);
    ++m_messagesInHand;
    const auto handled = qScopeGuard([&self] {
        if (self != nullptr) {
            --self->m_messagesInHand;
        }
    });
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

} // namespace quorvix::ui
