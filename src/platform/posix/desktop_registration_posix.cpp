#include "platform/posix/desktop_registration_posix.h"

#include "app_identity.h"
#include "fs/file_transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringDecoder>
#include <array>
#include <string_view>
#include <tuple>
#include <vector>

namespace quorvix::platform {
namespace {

QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const QString kDesktopId = FromView(identity::kDesktopId);
const QString kLauncherName = kDesktopId + QStringLiteral(".desktop");
const QString kMimeAccounts = FromView(identity::kMimeAccounts);
const QString kMimePayroll = FromView(identity::kMimePayroll);
// The per-user package has its own name, so that a copy of the system package installed under the user's
// prefix (cmake --install --prefix ~/.local) and this one never replace each other.
const QString kUserMimePackage = QStringLiteral("quorvix-association.xml");
constexpr std::array kIconSizes = {16, 32, 48, 64, 128, 256};
constexpr int kToolTimeoutMs = 60000;

QString ResolvedPath(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// A folder from the environment, or the default when the variable is unset, empty or not absolute.
QString BaseFolder(const QProcessEnvironment& env, const QString& name, const QString& fallback) {
    const QString value = env.value(name);
    return !value.isEmpty() && QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : fallback;
}

bool ReadFile(const QString& path, QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    content = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// Replaces \p path with \p content as one step of \p files, creating its folder; false with \p error on failure.
// A link is written through, to the file it names, as saving a file does.
bool WriteFile(fs::FileTransaction& files, const QString& path, const QByteArray& content, QString& error) {
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
    fs::FileTransaction::Failure failure;
    if (!target.isEmpty() &&
        files.write(QFile::encodeName(target).toStdString(),
                    std::string_view(content.constData(), static_cast<std::size_t>(content.size())), &failure)) {
        return true;
    }
    if (target.isEmpty() || failure.step == fs::FileTransaction::Step::ReadPrevious) {
        error = QStringLiteral("Cannot read %1").arg(QDir::toNativeSeparators(path));
    } else if (failure.step == fs::FileTransaction::Step::CreateFolder) {
        error = QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(info.absolutePath()));
    } else {
        error = QStringLiteral("Cannot write %1: %2")
                    .arg(QDir::toNativeSeparators(path), QString::fromStdString(failure.reason));
    }
    return false;
}

// Runs one of the desktop's database tools on \p folder when it is installed; false with \p error when it
// fails. A missing tool is not a failure: desktops without it read the folders directly.
bool RunDatabaseTool(const QString& tool, const QStringList& arguments, QString& error) {
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        return true;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        error = QStringLiteral("%1 did not finish: %2").arg(tool, process.errorString());
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString message = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        error =
            QStringLiteral("%1 failed (exit code %2)%3")
                .arg(tool)
                .arg(process.exitCode())
                .arg(message.isEmpty() ? QString() : QStringLiteral(": ") + message.section(QLatin1Char('\n'), 0, 0));
        return false;
    }
    return true;
}

// The first word of a launcher's Exec value with the desktop's quoting removed.
QString ExecProgram(const QString& execValue) {
    QString value = execValue;
    value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    QString program;
    if (value.startsWith(QLatin1Char('"'))) {
        for (qsizetype i = 1; i < value.size(); ++i) {
            if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
                program += value[++i];
            } else if (value[i] == QLatin1Char('"')) {
                break;
            } else {
                program += value[i];
            }
        }
    } else {
        program = value.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    }
    return program;
}

// Whether a launcher with our id in the system's data folders already starts \p programPath. The first one
// found is the one the desktop uses.
bool SystemLauncherStarts(const QStringList& dataDirs, const QString& programPath) {
    for (const QString& dir : dataDirs) {
        QByteArray content;
        if (!ReadFile(dir + QStringLiteral("/applications/") + kLauncherName, content)) {
            continue;
        }
        bool inEntry = false;
        for (const QString& line : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1Char('['))) {
                inEntry = line.trimmed() == QStringLiteral("[Desktop Entry]");
            }
            if (!inEntry || !line.startsWith(QStringLiteral("Exec="))) {
                continue;
            }
            QString program = ExecProgram(line.mid(5).trimmed());
            if (!program.isEmpty() && !QDir::isAbsolutePath(program)) {
                program = QStandardPaths::findExecutable(program);
            }
            return !program.isEmpty() && ResolvedPath(program) == ResolvedPath(programPath);
        }
        return false;
    }
    return false;
}

bool ReadResource(const QString& name, QByteArray& content, QString& error) {
    if (!ReadFile(QStringLiteral(":/desktop/") + name, content)) {
        error = QStringLiteral("The program's built-in %1 is missing").arg(name);
        return false;
    }
    return true;
}

// The system MIME package with *.001 added to the accounts type.
bool UserMimePackage(QByteArray& package, QString& error) {
    if (!ReadResource(QStringLiteral("quorvix.xml"), package, error)) {
        return false;
    }
    const QByteArray anchor = QStringLiteral("<mime-type type=\"%1\">").arg(kMimeAccounts).toUtf8();
    const qsizetype at = package.indexOf(anchor);
    if (at < 0) {
        error = QStringLiteral("The program's built-in MIME package does not define %1").arg(kMimeAccounts);
        return false;
    }
    package.insert(at + anchor.size(), "\n    <glob pattern=\"*.001\"/>");
    return true;
}

// The system launcher with its Exec naming \p programPath.
bool UserLauncher(const QString& programPath, QByteArray& launcher, QString& error) {
    QByteArray system;
    if (!ReadResource(QStringLiteral("launcher.desktop"), system, error)) {
        return false;
    }
    QStringList lines = QString::fromUtf8(system).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.startsWith(QStringLiteral("Exec="))) {
            line = QStringLiteral("Exec=") + ExecArgument(programPath) + QStringLiteral(" %f");
        }
    }
    launcher = lines.join(QLatin1Char('\n')).toUtf8();
    return true;
}

// Splits a desktop-entry list value ("a;b;") into its non-empty items.
QStringList ListItems(const QString& value) {
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QString JoinList(const QStringList& items) {
    return items.isEmpty() ? QString() : items.join(QLatin1Char(';')) + QLatin1Char(';');
}

// The merge of a mimeapps.list, line by line: our keys of the default and added applications replaced in place, our
// launcher taken out of the removed associations, every other line kept as it is.
class MimeAppsMerge {
public:
    MimeAppsMerge(const QString& desktopId, const QStringList& mimeTypes)
        : m_desktopId(desktopId), m_mimeTypes(mimeTypes) {}

    void take(const QString& line) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            startGroup(trimmed);
            m_out.append(line);
            return;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? QString() : line.left(equals).trimmed();
        if (m_group == Group::Other || trimmed.startsWith(QLatin1Char('#')) || !m_mimeTypes.contains(key)) {
            m_out.append(line);
            return;
        }
        const QStringList items = ListItems(line.mid(equals + 1).trimmed());
        if (m_group == Group::Removed) {
            QStringList kept = items;
            kept.removeAll(m_desktopId);
            if (!kept.isEmpty()) {
                m_out.append(key + QLatin1Char('=') + JoinList(kept));
            }
            return;
        }
        if (m_written.contains(key)) {
            return; // a repeated key: the first one is the one that counts, and it has been replaced
        }
        m_written.append(key);
        m_out.append(entry(key, items));
    }

    // The merged text, with the groups of ours the list did not have added at its end.
    QString finish() {
        closeGroup();
        for (const auto& [seen, header, kind] :
             {std::tuple{m_seenDefaults, kDefaults, Group::Defaults}, std::tuple{m_seenAdded, kAdded, Group::Added}}) {
            if (seen) {
                continue;
            }
            if (!m_out.isEmpty() && !m_out.last().trimmed().isEmpty()) {
                m_out.append(QString());
            }
            m_out.append(header);
            m_group = kind;
            m_written.clear();
            closeGroup();
        }
        return m_out.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

private:
    enum class Group { Other, Defaults, Added, Removed };
    static inline const QString kDefaults = QStringLiteral("[Default Applications]");
    static inline const QString kAdded = QStringLiteral("[Added Associations]");
    static inline const QString kRemoved = QStringLiteral("[Removed Associations]");

    void startGroup(const QString& header) {
        closeGroup();
        m_written.clear();
        m_group = header == kDefaults  ? Group::Defaults
                  : header == kAdded   ? Group::Added
                  : header == kRemoved ? Group::Removed
                                       : Group::Other;
        m_seenDefaults = m_seenDefaults || m_group == Group::Defaults;
        m_seenAdded = m_seenAdded || m_group == Group::Added;
    }

    // Our key in the current group: the launcher alone as the default, first before the others as an addition.
    [[nodiscard]] QString entry(const QString& mimeType, const QStringList& others) const {
        QStringList items{m_desktopId};
        for (const QString& item : others) {
            if (item != m_desktopId && !items.contains(item)) {
                items.append(item);
            }
        }
        return mimeType + QLatin1Char('=') + JoinList(m_group == Group::Defaults ? QStringList{m_desktopId} : items);
    }

    // Our keys the group did not have go at its end, before any blank lines that separate it from the next.
    void closeGroup() {
        if (m_group != Group::Defaults && m_group != Group::Added) {
            return;
        }
        qsizetype at = m_out.size();
        while (at > 0 && m_out[at - 1].trimmed().isEmpty()) {
            --at;
        }
        for (const QString& mimeType : m_mimeTypes) {
            if (!m_written.contains(mimeType)) {
                m_out.insert(at++, entry(mimeType, {}));
            }
        }
    }

    const QString& m_desktopId;
    const QStringList& m_mimeTypes;
    QStringList m_out;
    Group m_group = Group::Other;
    bool m_seenDefaults = false;
    bool m_seenAdded = false;
    QStringList m_written; // our keys already written in the current group
};

// What a registration writes, made before anything is written.
struct Registration {
    QByteArray mimePackage;
    QString mimeDir;
    QString applicationsDir;
    bool needLauncher = false;
    QByteArray launcher;
    std::vector<std::pair<QString, QByteArray>> icons; ///< path, content
    QString mimeAppsPath;
    QByteArray mimeApps; ///< the merged mimeapps.list
};

// Whether the folders are known and \p programPath is a program a launcher can name; \p error says why not.
bool CheckRegistration(const DesktopFolders& folders, const QString& programPath, QString& error) {
    if (folders.dataHome.isEmpty() || !QDir::isAbsolutePath(folders.dataHome) || folders.configHome.isEmpty() ||
        !QDir::isAbsolutePath(folders.configHome)) {
        error = QStringLiteral("The user's data and configuration folders are not known");
        return false;
    }
    const QFileInfo program(programPath);
    if (!program.isAbsolute() || !program.isFile() || !program.isExecutable()) {
        error = QStringLiteral("%1 is not an executable program").arg(QDir::toNativeSeparators(programPath));
        return false;
    }
    if (ExecArgument(programPath).isEmpty()) {
        error = QStringLiteral("The program's path holds a control character or a per cent sign, which a launcher "
                               "cannot name");
        return false;
    }
    return true;
}

// The launcher and its icons, when the registration needs its own launcher.
bool PrepareLauncher(const DesktopFolders& folders, const QString& programPath, Registration& registration,
                     QString& error) {
    // A launcher of ours in the user's folder hides the system's, so one left by an earlier registration
    // is always brought up to date.
    registration.needLauncher = QFileInfo::exists(registration.applicationsDir + QLatin1Char('/') + kLauncherName) ||
                                !SystemLauncherStarts(folders.dataDirs, programPath);
    if (!registration.needLauncher) {
        return true;
    }
    if (!UserLauncher(programPath, registration.launcher, error)) {
        return false;
    }
    for (const int size : kIconSizes) {
        QByteArray icon;
        if (!ReadResource(QStringLiteral("icons/%1.png").arg(size), icon, error)) {
            return false;
        }
        registration.icons.emplace_back(
            QStringLiteral("%1/icons/hicolor/%2x%2/apps/%3.png").arg(folders.dataHome).arg(size).arg(kDesktopId), icon);
    }
    return true;
}

// The user's mimeapps.list with our launcher the default of both types.
bool PrepareMimeApps(const DesktopFolders& folders, Registration& registration, QString& error) {
    registration.mimeAppsPath = folders.configHome + QStringLiteral("/mimeapps.list");
    QByteArray mimeApps;
    if (QFileInfo::exists(registration.mimeAppsPath) && !ReadFile(registration.mimeAppsPath, mimeApps)) {
        error = QStringLiteral("Cannot read %1").arg(QDir::toNativeSeparators(registration.mimeAppsPath));
        return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString mimeAppsText = utf8(mimeApps);
    if (utf8.hasError()) {
        error = QStringLiteral("%1 is not UTF-8 text").arg(QDir::toNativeSeparators(registration.mimeAppsPath));
        return false;
    }
    registration.mimeApps = MergeMimeAppsList(mimeAppsText, kLauncherName, {kMimeAccounts, kMimePayroll}).toUtf8();
    return true;
}

// Everything the registration writes, read and made first.
bool PrepareRegistration(const DesktopFolders& folders, const QString& programPath, Registration& registration,
                         QString& error) {
    registration.mimeDir = folders.dataHome + QStringLiteral("/mime");
    registration.applicationsDir = folders.dataHome + QStringLiteral("/applications");
    return UserMimePackage(registration.mimePackage, error) &&
           PrepareLauncher(folders, programPath, registration, error) && PrepareMimeApps(folders, registration, error);
}

// Writes the registration's files and refreshes the desktop's databases; on failure puts every file back and
// brings the databases into line with them again.
bool WriteRegistration(const Registration& registration, QString& error) {
    const QStringList mimeToolArgs{registration.mimeDir};
    const QStringList desktopToolArgs{QStringLiteral("-q"), registration.applicationsDir};
    fs::FileTransaction files;
    bool toolsRan = false;
    const auto undo = [&] {
        files.rollBack();
        if (toolsRan) {
            QString ignored;
            RunDatabaseTool(QStringLiteral("update-mime-database"), mimeToolArgs, ignored);
            if (registration.needLauncher) {
                RunDatabaseTool(QStringLiteral("update-desktop-database"), desktopToolArgs, ignored);
            }
        }
        return false;
    };

    if (!WriteFile(files, registration.mimeDir + QStringLiteral("/packages/") + kUserMimePackage,
                   registration.mimePackage, error)) {
        return undo();
    }
    if (registration.needLauncher) {
        if (!WriteFile(files, registration.applicationsDir + QLatin1Char('/') + kLauncherName, registration.launcher,
                       error)) {
            return undo();
        }
        for (const auto& [path, icon] : registration.icons) {
            if (!WriteFile(files, path, icon, error)) {
                return undo();
            }
        }
    }
    toolsRan = true;
    if (!RunDatabaseTool(QStringLiteral("update-mime-database"), mimeToolArgs, error)) {
        return undo();
    }
    if (registration.needLauncher &&
        !RunDatabaseTool(QStringLiteral("update-desktop-database"), desktopToolArgs, error)) {
        return undo();
    }
    if (!WriteFile(files, registration.mimeAppsPath, registration.mimeApps, error)) {
        return undo();
    }
    files.commit();
    return true;
}

} // namespace

DesktopFolders DesktopFoldersFromEnvironment() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = QDir::homePath();
    DesktopFolders folders;
    folders.dataHome = BaseFolder(env, QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    folders.configHome = BaseFolder(env, QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    for (const QString& dir : env.value(QStringLiteral("XDG_DATA_DIRS")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir)) {
            folders.dataDirs.append(QDir::cleanPath(dir));
        }
    }
    if (folders.dataDirs.isEmpty()) {
        folders.dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    }
    return folders;
}

QString ExecArgument(const QString& program) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        // A per cent sign would have to be written %%, which GLib does not undo before it looks for the
        // program, so such a launcher would not start under GNOME.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('%')) {
            return {};
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The Exec value is itself a string value, whose own escape character is the backslash.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return quoted;
}

QString MergeMimeAppsList(const QString& existing, const QString& desktopId, const QStringList& mimeTypes) {
    MimeAppsMerge merge(desktopId, mimeTypes);
    QStringList lines = existing.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    for (const QString& line : lines) {
        merge.take(line);
    }
    return merge.finish();
}

DesktopRegistrationResult RegisterDesktopHandler(const DesktopFolders& folders, const QString& programPath) {
    DesktopRegistrationResult result;
    Registration registration;
    if (!CheckRegistration(folders, programPath, result.errorText) ||
        !PrepareRegistration(folders, programPath, registration, result.errorText) ||
        !WriteRegistration(registration, result.errorText)) {
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace quorvix::platform
