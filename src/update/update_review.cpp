/*
 * Decides which files of a check really need replacing and builds the report text about them.
 * ReviewFileList walks the list once, in order: the extension picks a rule, the rule may change
 * the replace mark, a report line is added, and a file still marked may get a new install path.
 * Marks and count must move together, which is why the rules change them through Mark. The helpers
 * that read a version, size or time return an empty string when they find nothing, and the
 * review's comparisons build on that. The request helpers stand apart and share no state with the
 * review.
 */
#include "update/update_review.h"

#include "platform/file_names.h"
#include "shared/file_helpers.h"
#include "shared/path_helpers.h"
#include "shared/text_helpers.h"
#include "update/manifest_review.h"

#include <QDateTime>
#include <QFileInfo>

namespace quorvix::update {
namespace {

/// Applies a rule's verdict to the file and the count.
void Mark(UpdateFileItem& item, bool replace, qint32& count) {
    // The count moves only when the mark really changes. With a count of 2 that includes this
    // item, a verdict of "replace" leaves 2, and "keep" gives 1.
    if (replace && !item.NeedsReplacing) {
        item.NeedsReplacing = true;
        ++count;
    } else if (!replace && item.NeedsReplacing) {
        item.NeedsReplacing = false;
        --count;
    }
}

QString Flag(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString VersionLine(const UpdateFileItem& item) {
    return QStringLiteral("File: ") + item.FileName + QStringLiteral("  Current Version: ") + item.CurrentVersion +
           QStringLiteral("  New Version: ") + item.NewVersion + QStringLiteral("  Needs Replacing: ") +
           Flag(item.NeedsReplacing);
}

} // namespace

std::string VersionCode(int major, int minor, int revision) {
    return PadNumber(major, 2) + PadNumber(minor, 2) + PadNumber(revision, 4);
}

std::string CheckUrl(std::string_view host, std::string_view countryCode, int major, int minor, int revision) {
    return "http://" + std::string(host) + "/updates/l50upd.asp?mode=check" + "&region=" + std::string(countryCode) +
           "&ver=" + VersionCode(major, minor, revision);
}

std::string RtfVersionInText(std::string_view text) {
    // Only the last 200 bytes are searched, so a marker further up is not found. Lowering the case
    // here lets one spelling match all, and also means letters in the returned version come back
    // small.
    const std::string tail = AsciiLower(text.size() > 200 ? text.substr(text.size() - 200) : text);
    const std::size_t marker = tail.find("end of document");
    if (marker == std::string::npos) {
        return {};
    }
    // Starting at the marker itself is enough, since "end of document" holds no "v". "End of
    // Document V1.4 " gives "1.4".
    const std::size_t v = tail.find('v', marker);
    if (v == std::string::npos) {
        return {};
    }
    const std::string following = tail.substr(v + 1, 20);
    // The closing space is required: text that ends right after the version yields nothing.
    const std::size_t space = following.find(' ');
    if (space == std::string::npos) {
        return {};
    }
    return following.substr(0, space);
}

std::string GetRtfVersion(const std::string& path) {
    return RtfVersionInText(ReadTextFile(path));
}

std::string GetFileDateText(const std::string& path) {
    if (!FileExists(path)) {
        return {};
    }
    // Fixed-width digits from year down to second, so comparing two such texts as strings orders
    // them by time.
    const QDateTime modified = QFileInfo(platform::FromFileLayer(path)).lastModified();
    return modified.isValid() ? modified.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() : std::string();
}

std::string GetFileSizeText(const std::string& path) {
    if (!FileExists(path)) {
        return {};
    }
    const QFileInfo info(platform::FromFileLayer(path));
    return info.exists() ? std::to_string(info.size()) : std::string();
}

QString ReportHeader(const QString& componentVersion, bool serviceRunning, bool adminUser) {
    return QStringLiteral("WOD v") + componentVersion +
           (serviceRunning ? QStringLiteral(" Service is Running") : QString()) + QStringLiteral(" - ") +
           (adminUser ? QStringLiteral("Admin User") : QStringLiteral("Normal User"));
}

ReviewResult ReviewFileList(QList<UpdateFileItem>& files, qint32 newFileCount, const QString& programFolder,
                            bool userIsAdmin, bool serviceWasRunning) {
    ReviewResult result;
    result.count = newFileCount;
    const std::string folder = platform::ToFileLayer(programFolder);
    for (UpdateFileItem& item : files) {
        const std::string name = platform::ToFileLayer(item.FileName);
        const QString base = platform::FromFileLayer(PathPart(name, PathComponent::BaseName)).toUpper();
        const QString extension = platform::FromFileLayer(PathPart(name, PathComponent::Extension)).toUpper();
        const QString installPath = platform::FromFileLayer(AddTrailingBackslash(folder) + name);
        // The installed copy, matched without regard to case as Windows does.
        const std::string localPath = platform::ToFileLayer(ExistingPathIgnoringCase(programFolder, item.FileName));
        // A program file is an .EXE, or a file the release marks as a program (programs have no extension on
        // Linux): the component's version verdict stands for it.
        const bool programFile = extension == QLatin1String("EXE") || item.executable;

        if (programFile) {
            result.lines << VersionLine(item);
            if (base == ServiceBaseName()) {
                result.serviceInstallPending = userIsAdmin && !serviceWasRunning;
            }
        } else if (extension == QLatin1String("DLL") || extension == QLatin1String("OCX")) {
            result.lines << VersionLine(item);
            if (base == QLatin1String("WODAPPUP")) {
                // No rule changes a library's mark, so this is the component's own verdict.
                result.updaterReplaced = item.NeedsReplacing;
            }
        } else if (extension == QLatin1String("RTF")) {
            // Empty when the document is missing or has no marker. The report then keeps the
            // component's current version, while the comparison below still uses the empty one.
            const std::string current = GetRtfVersion(localPath);
            if (!TrimSpaces(current).empty()) {
                item.CurrentVersion = QString::fromStdString(current);
            }
            // Number by number: a field of 100000 or more still counts as the larger.
            Mark(item, CompareVersions(item.NewVersion.toStdString(), current, 4) > 0, result.count);
            result.lines << VersionLine(item);
        } else {
            const std::string localSize = GetFileSizeText(localPath);
            const std::string localDate = GetFileDateText(localPath);
            const std::string newDate = item.NewDate.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
            // Either reason is enough: a later time, or a different size even when the server's
            // copy is older. A missing file gives two empty texts, so its size differs from any
            // number and it is marked.
            Mark(item, newDate > localDate || localSize != std::to_string(item.NewSize), result.count);
            result.lines << QStringLiteral("File: ") + item.FileName + QStringLiteral("  Current Size/Date: ") +
                                QString::fromStdString(localSize) + QStringLiteral("/") +
                                QString::fromStdString(localDate) + QStringLiteral("  New Size/Date: ") +
                                QString::number(item.NewSize) + QStringLiteral("/") + QString::fromStdString(newDate) +
                                QStringLiteral("  Needs Replacing: ") + Flag(item.NeedsReplacing);
        }

        // Libraries and the service program keep the path the component chose. Comparing without
        // case leaves an installed "Readme.Txt" its own spelling when the release says
        // "README.TXT".
        if (item.NeedsReplacing && extension != QLatin1String("DLL") && extension != QLatin1String("OCX") &&
            base != ServiceBaseName() && item.LocalPath.toUpper() != installPath.toUpper()) {
            item.LocalPath = installPath;
        }
    }
    return result;
}

} // namespace quorvix::update
