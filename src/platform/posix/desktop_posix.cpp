#include "platform/desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <unistd.h>

namespace quorvix::platform {
namespace {

class QtDesktop final : public Desktop {
public:
    bool openUrl(QWidget* /*owner*/, const QUrl& url) override { return QDesktopServices::openUrl(url); }
    bool startProcess(const QString& program, const QStringList& arguments) override {
        // No window to minimise here; the process runs on its own.
        return QProcess::startDetached(program, arguments);
    }
};

} // namespace

std::unique_ptr<Desktop> MakeDesktop() {
    return std::make_unique<QtDesktop>();
}

QString GetSystemFolder() {
    const QString configured = qEnvironmentVariable("QUORVIX_SYSTEM_FOLDER");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) {
        QString folder = QDir::cleanPath(configured);
        if (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) {
            folder.chop(1);
        }
        return folder;
    }
    return QStringLiteral("/usr/sbin");
}

bool CurrentUserIsAdmin() {
    return ::geteuid() == 0;
}

} // namespace quorvix::platform
