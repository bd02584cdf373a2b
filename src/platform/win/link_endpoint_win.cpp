#include "platform/interproc/link_endpoint.h"

#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <windows.h>

namespace quorvix::platform::link {
namespace {

// Pipe names are shared by every session on the machine: the user's name keeps one user's links apart from
// another's, and the pipes themselves admit only their owner (QLocalServer::UserAccessOption).
constexpr qsizetype kMaxPipeName = 240;

} // namespace

QString EndpointFolder(QString& reason) {
    const QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty()) {
        reason = QStringLiteral("USERNAME is not set");
        return {};
    }
    return QStringLiteral("quorvix-link-") + QString::fromLatin1(QUrl::toPercentEncoding(user));
}

QString EndpointName(const QString& folder, const QString& linkName) {
    const QString name = folder + QLatin1Char('-') + QString::fromLatin1(QUrl::toPercentEncoding(linkName, " "));
    return name.size() > kMaxPipeName ? QString() : name;
}

EndpointState ClearStaleEndpoint(const QString& endpoint) {
    // A pipe goes with the last program that holds it; nothing is left behind to clear. But a second server may
    // open further instances of a pipe in use, so a name is in use while any instance of it exists: one waiting
    // for a connection, or all of them busy.
    const std::wstring pipe = (QStringLiteral("\\\\.\\pipe\\") + endpoint).toStdWString();
    const HANDLE probe = CreateFileW(pipe.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return EndpointState::InUse;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND ? EndpointState::Free : EndpointState::InUse;
}

bool PeerIsSameUser(qintptr /*descriptor*/) {
    // The pipe's access list admits this user only.
    return true;
}

bool WaitUntilWritten(QLocalSocket& socket, const QDeadlineTimer& deadline) {
    // A pipe hands bytes over only as the other end reads them, and that end may be in this very thread (a
    // program linked to itself): the wait lets the thread's events run, though not the user's input.
    if (socket.bytesToWrite() == 0) {
        return true;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::bytesWritten, &loop, [&] {
        if (socket.bytesToWrite() == 0) {
            loop.quit();
        }
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 60000)));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return socket.bytesToWrite() == 0 && socket.state() == QLocalSocket::ConnectedState;
}

} // namespace quorvix::platform::link
