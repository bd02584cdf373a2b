// The link on local sockets (Unix-domain sockets, or named pipes on Windows): each instance listens on an
// endpoint of its own; a message is one frame on a connection of its own, delivered as a queued call so that it
// reaches the receiver as an ordinary event of its interface thread.

#include "platform/interproc/interproc.h"
#include "platform/interproc/link_endpoint.h"
#include "platform/interproc/link_frame.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <optional>

namespace quorvix::platform {
namespace {

// A receiver that does not take a message within this time is given up on, so the sender's interface thread
// never waits long.
constexpr int kSendTimeoutMs = 1000;
// A connection that has not finished its frames by then is closed.
constexpr int kIdleTimeoutMs = 5000;
// Connections served at once; more are not taken from the system until one ends: they wait in its queue, holding
// nothing of this program's, and a sender that finds that queue full waits to connect, or gives up after its own
// time limit.
constexpr int kMaxConnections = 16;
// A sender puts one message on a connection, a few at most; one that sends more is flooding and is cut off.
constexpr int kMaxMessagesPerConnection = 64;
// The backlog: messages read and not yet handled to the end, from all connections together, those in hand
// included. A message that would take it past either bound waits on its connection, which is read no further until
// there is room: the bytes behind it stay with the system and the sender, so that however fast they come and
// however long the receiver takes over one message, the receiver's memory stays flat and nothing is lost.
constexpr int kMaxBacklog = 256;
constexpr qsizetype kMaxBacklogBytes = qsizetype{1024} * 1024;
// A receiver may let events run while it handles a message, and so take the next one before it returns; it is
// given one more at most, the rest wait in the backlog until one of those returns.
constexpr int kMaxInHand = 2;
constexpr int kUniqueNameAttempts = 8;

class LocalInterProc;

// The server, which judges each connection's peer the moment it is accepted: a connection waiting to be taken
// may have been closed by its sender meanwhile, and a closed one no longer says who was at the other end.
class Listener final : public QLocalServer {
public:
    using QLocalServer::QLocalServer;
    /// Takes connections from the system, or leaves them waiting there.
    void setAccepting(bool accepting) {
        // The server's own watch on its listening socket; where it has none (named pipes), it always takes them.
        if (auto* watch = findChild<QSocketNotifier*>()) {
            watch->setEnabled(accepting);
        }
    }
    /// Whether the next connection taken (nextPendingConnection) comes from a program of this user.
    bool takeVerdict() {
        if (m_verdicts.empty()) {
            return false;
        }
        const bool sameUser = m_verdicts.front();
        m_verdicts.pop_front();
        return sameUser;
    }

protected:
    void incomingConnection(quintptr descriptor) override {
        m_verdicts.push_back(link::PeerIsSameUser(static_cast<qintptr>(descriptor)));
        QLocalServer::incomingConnection(descriptor);
    }

private:
    std::deque<bool> m_verdicts; ///< of the pending connections, in their order
};

// One connection from a sender: its bytes until they make whole frames.
class Incoming final : public QObject {
public:
    Incoming(QLocalSocket* socket, LocalInterProc& owner);
    /// Reads what came with the connection, which may have ended already (it waited to be taken).
    void start();
    void read();
    /// Puts the message that waited for room into the backlog and reads on. False while there is still no room.
    bool resume();

private:
    void drop();
    /// The sender has closed its end: what it wrote is still read, then the connection goes.
    void senderDone();
    void endWhenRead();

    struct Held {
        link::LinkMessage message;
        qsizetype bytes = 0;
    };

    QLocalSocket* m_socket;
    LocalInterProc& m_owner;
    QByteArray m_buffer;
    QTimer m_idle;
    int m_messages = 0;
    std::optional<Held> m_held; ///< a message read when the backlog had no room for it
    bool m_senderDone = false;
};

class LocalInterProc final : public InterProc {
public:
    LocalInterProc(const QString& registeredName, QObject* parent);

    bool Send() override;
    [[nodiscard]] QString OwnLinkName() const override { return m_ownName; }
    [[nodiscard]] bool isListening() const override { return m_server.isListening(); }
    [[nodiscard]] QString failureReason() const override { return m_reason; }

    /// Puts \p message (of \p bytes in its frame), read from \p from, into the backlog; it arrives as an event of
    /// the interface thread in its turn. False when there is no room, or connections wait for room before \p from:
    /// \p from then keeps the message and is resumed in its turn.
    bool deliverLater(link::LinkMessage& message, qsizetype bytes, const Incoming* from);
    /// Resumes \p from once there is room, after those that waited before it.
    void waitForRoom(Incoming* from);

private:
    /// Resumes the connections that wait for room, in the order they began to wait, while there is room.
    void resumeWaiting();
    bool listenAt(const QString& name);
    void acceptConnections();
    // Asks the interface thread for the next delivery when one is due and none is asked for yet.
    void scheduleDelivery();
    void deliverNext();

    struct Waiting {
        link::LinkMessage message;
        qsizetype bytes = 0;
    };

    QString m_folder;
    QString m_ownName;
    QString m_reason;
    Listener m_server;
    std::deque<Waiting> m_backlog;
    std::deque<QPointer<Incoming>> m_waitingForRoom;
    qsizetype m_backlogBytes = 0; ///< of the waiting messages and those in hand
    int m_inHand = 0;             ///< messages whose signal has not returned
    bool m_deliveryAsked = false;
};

Incoming::Incoming(QLocalSocket* socket, LocalInterProc& owner) : QObject(&owner), m_socket(socket), m_owner(owner) {
    socket->setParent(this);
    // Qt then never holds more of the stream than one frame.
    socket->setReadBufferSize(link::kMaxFrame);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &Incoming::drop);
    connect(socket, &QLocalSocket::readyRead, this, &Incoming::read);
    connect(socket, &QLocalSocket::disconnected, this, &Incoming::senderDone);
    m_idle.start(kIdleTimeoutMs);
}

void Incoming::start() {
    m_senderDone = m_socket->state() == QLocalSocket::UnconnectedState;
    read();
    endWhenRead();
}

void Incoming::senderDone() {
    m_senderDone = true;
    read();
    endWhenRead();
}

void Incoming::endWhenRead() {
    if (m_senderDone && !m_held && m_socket->bytesAvailable() == 0) {
        m_idle.stop();
        deleteLater();
    }
}

bool Incoming::resume() {
    if (m_held) {
        if (!m_owner.deliverLater(m_held->message, m_held->bytes, this)) {
            return false;
        }
        m_held.reset();
        m_idle.start(kIdleTimeoutMs);
    }
    read();
    endWhenRead();
    return !m_held;
}

void Incoming::read() {
    if (m_held) {
        return; // read no further until the backlog has room for it
    }
    for (;;) {
        const QByteArray bytes = m_socket->read(link::kMaxFrame - m_buffer.size());
        m_buffer += bytes;
        QByteArray payload;
        link::FrameStatus status = link::FrameStatus::Incomplete;
        while ((status = link::TakeFrame(m_buffer, payload)) == link::FrameStatus::Complete) {
            std::optional<link::LinkMessage> message = link::DecodePayload(payload);
            // A malformed frame, or one meant for another name: nothing more from this sender is trusted.
            if (!message || message->linkName != m_owner.OwnLinkName()) {
                drop();
                return;
            }
            if (++m_messages > kMaxMessagesPerConnection) {
                drop();
                return;
            }
            if (!m_owner.deliverLater(*message, payload.size(), this)) {
                // The sender is neither cut off nor hurried: the time it waits is not its idling.
                m_held = Held{std::move(*message), payload.size()};
                m_idle.stop();
                m_owner.waitForRoom(this);
                return;
            }
        }
        if (status == link::FrameStatus::Oversized) {
            drop();
            return;
        }
        if (bytes.isEmpty()) {
            return;
        }
    }
}

void Incoming::drop() {
    m_idle.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    deleteLater();
}

LocalInterProc::LocalInterProc(const QString& registeredName, QObject* parent) : InterProc(parent) {
    m_folder = link::EndpointFolder(m_reason);
    if (m_folder.isEmpty()) {
        return;
    }
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &LocalInterProc::acceptConnections);
    if (!registeredName.isEmpty()) {
        m_ownName = registeredName;
        listenAt(registeredName);
        return;
    }
    const QString program = QCoreApplication::applicationName();
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
        const QString name = QStringLiteral("%1-%2-%3")
                                 .arg(program)
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        if (listenAt(name)) {
            m_ownName = name;
            return;
        }
    }
}

bool LocalInterProc::listenAt(const QString& name) {
    const QString endpoint = link::EndpointName(m_folder, name);
    if (endpoint.isEmpty()) {
        m_reason = QStringLiteral("the link name \"%1\" is too long").arg(name);
        return false;
    }
    switch (link::ClearStaleEndpoint(endpoint)) {
    case link::EndpointState::Free:
        break;
    case link::EndpointState::InUse:
        m_reason = QStringLiteral("another program is registered as \"%1\"").arg(name);
        return false;
    case link::EndpointState::Taken:
        m_reason = QStringLiteral("%1 is in the way").arg(endpoint);
        return false;
    }
    if (!m_server.listen(endpoint)) {
        m_reason = QStringLiteral("%1: %2").arg(endpoint, m_server.errorString());
        return false;
    }
    m_reason.clear();
    return true;
}

void LocalInterProc::acceptConnections() {
    const auto served = [this] { return findChildren<Incoming*>(Qt::FindDirectChildrenOnly).size(); };
    while (m_server.hasPendingConnections() && served() < kMaxConnections) {
        QLocalSocket* socket = m_server.nextPendingConnection();
        if (!m_server.takeVerdict()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* incoming = new Incoming(socket, *this);
        connect(incoming, &QObject::destroyed, this, &LocalInterProc::acceptConnections, Qt::QueuedConnection);
        incoming->start();
    }
    // Beyond the bound the connections wait, in order, for one served now to end.
    m_server.setAccepting(served() < kMaxConnections);
}

bool LocalInterProc::deliverLater(link::LinkMessage& message, qsizetype bytes, const Incoming* from) {
    const bool othersFirst = !m_waitingForRoom.empty() && m_waitingForRoom.front() != from;
    if (othersFirst || static_cast<qsizetype>(m_backlog.size()) + m_inHand >= kMaxBacklog ||
        m_backlogBytes + bytes > kMaxBacklogBytes) {
        return false;
    }
    m_backlogBytes += bytes;
    m_backlog.push_back({std::move(message), bytes});
    scheduleDelivery();
    return true;
}

void LocalInterProc::waitForRoom(Incoming* from) {
    if (std::find(m_waitingForRoom.begin(), m_waitingForRoom.end(), from) == m_waitingForRoom.end()) {
        m_waitingForRoom.emplace_back(from);
    }
}

void LocalInterProc::resumeWaiting() {
    while (!m_waitingForRoom.empty()) {
        const QPointer<Incoming> front = m_waitingForRoom.front();
        if (front != nullptr && !front->resume()) {
            return; // still no room: it stays first
        }
        if (!m_waitingForRoom.empty() && m_waitingForRoom.front() == front) {
            m_waitingForRoom.pop_front();
        }
    }
}

void LocalInterProc::scheduleDelivery() {
    if (m_deliveryAsked || m_backlog.empty() || m_inHand >= kMaxInHand) {
        return;
    }
    m_deliveryAsked = true;
    QMetaObject::invokeMethod(this, &LocalInterProc::deliverNext, Qt::QueuedConnection);
}

void LocalInterProc::deliverNext() {
    m_deliveryAsked = false;
    // The outermost delivery takes the backlog one message after another; one inside a receiver's wait takes a
    // single message, so that the wait it runs in goes on with its own message after it.
    const bool outermost = m_inHand == 0;
    const QPointer<LocalInterProc> self(this);
    do {
        if (m_backlog.empty() || m_inHand >= kMaxInHand) {
            return;
        }
        const Waiting next = std::move(m_backlog.front());
        m_backlog.pop_front();
        ++m_inHand;
        // The next one may be taken while the receiver lets events run over this one.
        scheduleDelivery();
        emit MessageArrived(next.message.senderId, next.message.senderLinkName, next.message.code, next.message.text);
        if (self == nullptr) {
            return; // the receiver ended the link while it handled the message
        }
        --m_inHand;
        m_backlogBytes -= next.bytes;
        resumeWaiting();
    } while (outermost);
    scheduleDelivery();
}

bool LocalInterProc::Send() {
    if (m_folder.isEmpty()) {
        return false;
    }
    const QString endpoint = link::EndpointName(m_folder, LinkName);
    if (endpoint.isEmpty()) {
        return false;
    }
    link::LinkMessage message;
    message.senderId = QCoreApplication::applicationPid();
    message.linkName = LinkName;
    message.senderLinkName = m_ownName;
    message.code = MessageCode;
    message.sendOption = SendOption;
    message.text = MessageText;
    const QByteArray frame = link::EncodeFrame(message);
    if (frame.isEmpty()) {
        return false;
    }

    const QDeadlineTimer deadline(kSendTimeoutMs);
    const auto remaining = [&deadline] { return static_cast<int>(std::max<qint64>(0, deadline.remainingTime())); };
    QLocalSocket socket;
    socket.connectToServer(endpoint, QIODevice::WriteOnly);
    if (!socket.waitForConnected(remaining()) || !link::PeerIsSameUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    socket.write(frame);
    if (!link::WaitUntilWritten(socket, deadline)) {
        socket.abort();
        return false;
    }
    socket.disconnectFromServer();
    return true;
}

} // namespace

std::unique_ptr<InterProc> MakeInterProc(const QString& registeredName, QObject* parent) {
    return std::make_unique<LocalInterProc>(registeredName, parent);
}

} // namespace quorvix::platform
