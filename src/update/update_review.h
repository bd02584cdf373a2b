#pragma once

// The update client's own rules: the check request, the review of the component's file list (documents by the
// version marker inside them, other data files by size and time stamp, the service program and the component's
// library), and the report. Plain functions over the file list, without windows or network.

#include "update/update_file.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace quorvix::update {

/// Major with at least two digits, minor with two, revision with four, zero-filled: 1.5.2 gives "01050002".
std::string VersionCode(int major, int minor, int revision);

/// "http://" host "/updates/l50upd.asp?mode=check&region=" country "&ver=" version code, nothing encoded further.
std::string CheckUrl(std::string_view host, std::string_view countryCode, int major, int minor, int revision);

/// The version written after "end of document" (any case) near the end of \p text: the characters after the
/// next "v" up to a space within the next 20 characters; empty when any of these is missing.
std::string RtfVersionInText(std::string_view text);

/// RtfVersionInText of the file at \p path (empty for a missing or unreadable file).
std::string GetRtfVersion(const std::string& path);

/// The file's last-modified time (local) as "yyyymmddhhnnss"; empty when there is no such file.
std::string GetFileDateText(const std::string& path);

/// The file's length as decimal text; empty when there is no such file.
std::string GetFileSizeText(const std::string& path);

/// First line of the report: "WOD v" version, " Service is Running" when it is, " - ", "Admin User" or
/// "Normal User".
QString ReportHeader(const QString& componentVersion, bool serviceRunning, bool adminUser);

struct ReviewResult {
    QStringList lines; ///< one report line per file
    qint32 count = 0;  ///< files to replace after the review
    bool serviceInstallPending = false;
    bool updaterReplaced = false;
};

/// Reviews \p files in order, changing NeedsReplacing, CurrentVersion and LocalPath as the rules say, starting
/// from the component's \p newFileCount.
ReviewResult ReviewFileList(QList<UpdateFileItem>& files, qint32 newFileCount, const QString& programFolder,
                            bool userIsAdmin, bool serviceWasRunning);

} // namespace quorvix::update
