#pragma once

// One file of an update as a check finds it, the error codes every step of an update ends with, and the updater
// service's program.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

namespace quorvix::update {

/// One file of the last check.
struct UpdateFileItem {
    QString FileName;       ///< bare file name
    QString CurrentVersion; ///< version of the installed copy, as far as known
    QString NewVersion;     ///< version of the server's copy
    bool NeedsReplacing = false;
    QString LocalPath;  ///< where it is installed
    qint32 NewSize = 0; ///< bytes of the server's copy
    QDateTime NewDate;  ///< time stamp of the server's copy (local time)

    // What the component itself keeps of the manifest.
    QByteArray sha256;
    QUrl location;
    bool executable = false;
};

/// Error codes of the events (0 is success).
enum UpdateError : qint32 {
    kUpdateOk = 0,
    kUpdateNetwork = 1,
    kUpdateServer = 2,
    kUpdateSignature = 3,
    kUpdateManifest = 4,
    kUpdateOlderRelease = 5,
    kUpdateExpired = 6,
    kUpdateRefusedPath = 7,
    kUpdateSizeMismatch = 8,
    kUpdateHashMismatch = 9,
    kUpdateStaging = 10,
    kUpdateInstall = 11,
    kUpdateNothingToDo = 12,
};

/// The updater service's program, which lives in the system folder. Its name is matched in any case, as Windows
/// matches file names.
inline constexpr const char* kServiceProgramName = "wodUpdS2.exe";

/// The service program's name without its extension, in capitals.
inline QString ServiceBaseName() {
    const QString name = QLatin1String(kServiceProgramName);
    return name.left(name.lastIndexOf(QLatin1Char('.'))).toUpper();
}

/// Whether \p fileName names the service program.
inline bool IsServiceProgram(const QString& fileName) {
    return fileName.compare(QLatin1String(kServiceProgramName), Qt::CaseInsensitive) == 0;
}

} // namespace quorvix::update
