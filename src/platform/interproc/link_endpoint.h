#pragma once

// Where the link's endpoints live: the part of the link that differs between systems. Exactly one backend
// (posix/ or win/) is compiled.

#include <QDeadlineTimer>
#include <QString>
#include <QtGlobal>

class QLocalSocket;

namespace quorvix::platform::link {

/// The folder (or name space) the endpoints of this user live in, made private to the user when needed.
/// Empty, with \p reason set, when there is none that is safe to use.
QString EndpointFolder(QString& reason);

/// The server name of \p linkName's endpoint inside \p folder, as QLocalServer and QLocalSocket take it. Any
/// text may be a link name: it is encoded, so it can never name a place outside the folder. Empty when the
/// encoded name is too long for the system.
QString EndpointName(const QString& folder, const QString& linkName);

enum class EndpointState {
    Free,  ///< nothing there, or a stale endpoint left by a program that ended (now removed)
    InUse, ///< a program listens there
    Taken, ///< something else is in the way, which is left alone
};

/// Makes \p endpoint ready to listen on: an endpoint left behind by a crash is removed, but only after a
/// connection to it has failed.
EndpointState ClearStaleEndpoint(const QString& endpoint);

/// Whether the program at the other end of the connected socket \p descriptor runs as this user.
bool PeerIsSameUser(qintptr descriptor);

/// Waits until everything written to the connected \p socket has gone to the system, or \p deadline passes.
/// False when it did not.
bool WaitUntilWritten(QLocalSocket& socket, const QDeadlineTimer& deadline);

} // namespace quorvix::platform::link
