#pragma once

// Registration of the program with a freedesktop.org desktop for one user: the file types of Sage backups,
// a launcher, and the user's default-application choice, written into the user's XDG folders.

#include <QString>
#include <QStringList>

namespace quorvix::platform {

/// The XDG base folders the registration reads and writes.
struct DesktopFolders {
    QString dataHome;     ///< the user's data folder ($XDG_DATA_HOME): launchers, MIME packages, icons
    QStringList dataDirs; ///< the system's data folders ($XDG_DATA_DIRS), searched for an installed launcher
    QString configHome;   ///< the user's configuration folder ($XDG_CONFIG_HOME): mimeapps.list
};

/// The folders the environment names, with the XDG defaults where a variable is unset, empty or relative.
DesktopFolders DesktopFoldersFromEnvironment();

struct DesktopRegistrationResult {
    bool ok = false;
    QString errorText; ///< one line saying what failed; empty on success
};

/// Makes \p programPath the user's handler of Sage backups. Writes a per-user MIME package that defines
/// the accounts and payroll backup types and claims every *.001 file for the accounts type; writes a
/// launcher for \p programPath (with its icons) unless a system launcher of the same id already starts that
/// program; makes the launcher the default application of both types in mimeapps.list, keeping every other
/// entry; and refreshes the user's MIME and launcher databases with update-mime-database and
/// update-desktop-database where those are installed. Every file is replaced atomically, and on failure
/// every file written so far is put back as it was.
DesktopRegistrationResult RegisterDesktopHandler(const DesktopFolders& folders, const QString& programPath);

/// \p program as one argument of a launcher's Exec key: quoted and escaped so the desktop hands it over
/// unchanged. Empty when it cannot be written there (a control character or a per cent sign in the path).
QString ExecArgument(const QString& program);

/// \p existing (the text of a mimeapps.list, possibly empty) with \p desktopId the default application
/// and the first added association of each of \p mimeTypes, and no longer among their removed
/// associations. Every other group, key, comment and line is kept as it was.
QString MergeMimeAppsList(const QString& existing, const QString& desktopId, const QStringList& mimeTypes);

} // namespace quorvix::platform
