#pragma once

// One file of an update as a check finds it, the error codes every step of an update ends with (update_error.h),
// and the updater service's program.

#include "update/update_error.h"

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

/// The updater service's program, which lives in the system folder. Its name is matched in any case, as Windows
/// matches file names.
inline constexpr const char* kServiceProgramName = "wodUpdS2.exe";

/// The service program's name without its extension, in capitals.
inline QString ServiceBaseName() {
    const QString name = QLatin1String(kServiceProgramName);
    return name.left(name.lastIndexOf(QLatin1Char('.'))).toUpper();
}

/// Whether \p item is a program file: an .EXE (any case), or a file the release marks as a program (programs have
/// no extension on Linux). Program files are never replaced by an older version.
inline bool IsProgramFile(const UpdateFileItem& item) {
    return item.executable || item.FileName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

/// The one rule for "the same file name", used for a manifest's duplicates and for matching installed files
/// alike: names are compared letters' case aside, by simple case folding (as Windows matches file names, and as
/// a case-insensitive comparison does: "aß" and "aẞ" are one name, "ass" another).
inline QString FileNameKey(const QString& name) {
    return name.toCaseFolded();
}
inline bool SameFileName(const QString& a, const QString& b) {
    return FileNameKey(a) == FileNameKey(b);
}

/// Whether \p fileName names the service program.
inline bool IsServiceProgram(const QString& fileName) {
    return SameFileName(fileName, QLatin1String(kServiceProgramName));
}

} // namespace quorvix::update
