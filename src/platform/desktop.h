#pragma once

// What the windows ask of the desktop: a page in the default browser, a message in the default mail program,
// a program started on its own. Behind a small interface so that tests can watch what was asked. Exactly one
// backend (posix/ or win/) is compiled.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

class QWidget;

namespace quorvix::platform {

class Desktop {
public:
    virtual ~Desktop() = default;
    /// Opens \p url with the desktop's handler for its scheme (the browser for https, the mail program for
    /// mailto). False when no handler took it.
    virtual bool openUrl(QWidget* owner, const QUrl& url) = 0;
    /// Starts \p program with \p arguments as a process of its own, minimised where the system knows that, and
    /// does not wait for it. False when it could not be started.
    virtual bool startProcess(const QString& program, const QStringList& arguments) = 0;
};

/// The desktop's own handlers.
std::unique_ptr<Desktop> MakeDesktop();

/// Whether the current user has administrator rights (root on Linux).
bool CurrentUserIsAdmin();

} // namespace quorvix::platform
