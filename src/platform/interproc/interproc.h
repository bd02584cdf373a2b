#pragma once

// Short messages between programs of the same user: a code and a text, sent to the program registered under a
// link name and delivered as a signal on the receiving program's interface thread. Every program instance
// listens under a name of its own and puts that name into each message it sends, so that the receiver can
// answer it. Messages are handled in the order they came; a receiver that lets events run while it handles one
// may be given one more meanwhile, never more. A sender that floods the receiver (more than a few dozen messages
// on one connection, or more than fit in the backlog of messages not yet handled to the end, from all senders
// together) is cut off. One implementation serves both systems (local sockets); the backend
// compiled by CMake only says where the endpoints live.

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

namespace quorvix::platform {

class InterProc : public QObject {
    Q_OBJECT

public:
    // What the next Send sends: set these first.
    /// The name the receiver is registered under.
    QString LinkName;
    /// The message text.
    QString MessageText;
    /// The message code.
    std::int32_t MessageCode = 0;
    /// Carried to the receiver unchanged.
    std::int32_t SendOption = 0;

    /// Sends the message held above to the program registered under LinkName and returns at once, or after a
    /// short time-out when that program does not take it. False when it could not be delivered: no such
    /// program, no usable link folder, a text too long for one message.
    virtual bool Send() = 0;

    /// The name this instance listens under: the one it was registered with, or a name of its own.
    [[nodiscard]] virtual QString OwnLinkName() const = 0;
    /// Whether messages can reach this instance.
    [[nodiscard]] virtual bool isListening() const = 0;
    /// Why this instance does not listen; empty while it does.
    [[nodiscard]] virtual QString failureReason() const = 0;

signals:
    /// A message arrived. \p senderId is the sender's process id and \p senderLinkName the name it listens
    /// under (to answer it); both come from the sender and are not checked beyond being the same user's.
    void MessageArrived(qint64 senderId, const QString& senderLinkName, qint32 code, const QString& text);

protected:
    explicit InterProc(QObject* parent) : QObject(parent) {}
};

/// An instance that listens at once. Registered under \p registeredName when it is not empty (the name must be
/// free: a second program under one name is refused); under a unique name of its own otherwise.
std::unique_ptr<InterProc> MakeInterProc(const QString& registeredName = QString(), QObject* parent = nullptr);

} // namespace quorvix::platform
