#include "platform/interproc/link_endpoint.h"

#include <QUrl>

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

EndpointState ClearStaleEndpoint(const QString& /*endpoint*/) {
    // A pipe goes with the last program that holds it; nothing is left behind to clear. Whether the name is in
    // use shows when listening.
    return EndpointState::Free;
}

bool PeerIsSameUser(qintptr /*descriptor*/) {
    // The pipe's access list admits this user only.
    return true;
}

} // namespace quorvix::platform::link
