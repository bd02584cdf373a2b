#include "platform/interproc/link_endpoint.h"

#include <QByteArray>
#include <QFile>
#include <QLocalSocket>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvix::platform::link {
namespace {

const QString kFolderName = QStringLiteral("quorvix-link");
constexpr int kProbeTimeoutMs = 500;
// A server made for this user only is bound in a temporary folder beside its name ("-XXXXXX/s") and then moved
// into place: the longer of the two paths must fit the socket address too.
constexpr qsizetype kListenPathExtra = 10;

// A folder only this user can enter: a real directory (not a link to one), owned by the user, with no rights
// for group or others.
bool IsPrivateFolder(const QByteArray& path, QString& reason) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        reason = QStringLiteral("%1: %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        reason = QStringLiteral("%1 is not a folder private to this user").arg(QFile::decodeName(path));
        return false;
    }
    return true;
}

} // namespace

QString EndpointFolder(QString& reason) {
    // The user's runtime folder is private to the user and emptied at log-out; a guessable name in /tmp could
    // be taken over by another user first.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !runtime.startsWith(QLatin1Char('/'))) {
        reason = QStringLiteral("XDG_RUNTIME_DIR is not set to a folder");
        return {};
    }
    if (!IsPrivateFolder(QFile::encodeName(runtime), reason)) {
        return {};
    }
    QString folder = runtime + QLatin1Char('/') + kFolderName;
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        reason = QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (!IsPrivateFolder(encoded, reason)) {
        return {};
    }
    return folder;
}

QString EndpointName(const QString& folder, const QString& linkName) {
    // Percent-encoding keeps "/" and every other special byte out of the file name; the prefix keeps "." and
    // ".." from naming folders.
    QString name = folder + QStringLiteral("/link-") + QString::fromLatin1(QUrl::toPercentEncoding(linkName, " "));
    const QByteArray bytes = QFile::encodeName(name);
    if (bytes.size() + kListenPathExtra >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path))) {
        return {};
    }
    return name;
}

EndpointState ClearStaleEndpoint(const QString& endpoint) {
    const QByteArray path = QFile::encodeName(endpoint);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        return errno == ENOENT ? EndpointState::Free : EndpointState::Taken;
    }
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
        return EndpointState::Taken;
    }
    QLocalSocket probe;
    probe.connectToServer(endpoint, QIODevice::WriteOnly);
    if (probe.waitForConnected(kProbeTimeoutMs)) {
        probe.abort();
        return EndpointState::InUse;
    }
    if (probe.error() != QLocalSocket::ConnectionRefusedError) {
        // Busy or timed out: a live program that is slow to accept is not to be pushed aside.
        return EndpointState::InUse;
    }
    return ::unlink(path.constData()) == 0 || errno == ENOENT ? EndpointState::Free : EndpointState::Taken;
}

bool PeerIsSameUser(qintptr descriptor) {
#if defined(SO_PEERCRED)
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    return credentials.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(static_cast<int>(descriptor), &uid, &gid) == 0 && uid == ::getuid();
#endif
}

bool WaitUntilWritten(QLocalSocket& socket, const QDeadlineTimer& deadline) {
    // A socket's buffer takes a frame whether or not the other end reads yet.
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
    }
    return true;
}

} // namespace quorvix::platform::link
