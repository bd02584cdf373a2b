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

bool CurrentUserIsAdmin() {
    return ::geteuid() == 0;
}

} // namespace quorvix::platform
