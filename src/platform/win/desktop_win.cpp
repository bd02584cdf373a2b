/*
 * Opens URLs through Qt, starts programs detached with their first window minimized, and tells
 * whether the process runs with administrator rights.
 */
#include "platform/desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <shlobj.h>
#include <windows.h>

namespace quorvix::platform {
namespace {

class WinDesktop final : public Desktop {
public:
    bool openUrl(QWidget* /*owner*/, const QUrl& url) override { return QDesktopServices::openUrl(url); }
    bool startProcess(const QString& program, const QStringList& arguments) override {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        // Windows reads wShowWindow only when STARTF_USESHOWWINDOW is set, so both fields change
        // together.
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
            args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
            args->startupInfo->wShowWindow = SW_SHOWMINIMIZED;
        });
        return process.startDetached();
    }
};

} // namespace

std::unique_ptr<Desktop> MakeDesktop() {
    return std::make_unique<WinDesktop>();
}

// False for an administrator whose process is not elevated.
bool CurrentUserIsAdmin() {
    return ::IsUserAnAdmin() != FALSE;
}

} // namespace quorvix::platform
