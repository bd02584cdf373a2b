// Registration with the desktop, against temporary XDG folders, checked with the desktop's own tools: gio
// for the file type and default application and for starting the launcher, desktop-file-validate for the
// launcher.

#include "child_process.h"
#include "platform/posix/desktop_registration_posix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>
#include <utility>
#include <vector>

using quorvix::platform::DesktopFolders;
using quorvix::platform::DesktopFoldersFromEnvironment;
using quorvix::platform::ExecArgument;
using quorvix::platform::MergeMimeAppsList;
using quorvix::platform::RegisterDesktopHandler;

namespace {

// The id names both the launcher file and the icons, which are saved as kId + ".png". It stands
// before kLauncher because that constant is built from it when the program starts.
const QString kId = QStringLiteral("example.velmor.quorvix");
const QString kLauncher = kId + QStringLiteral(".desktop");
// The two MIME types that registration has to cover. The merge tests pass them in the order
// accounts, payroll, and keys missing from a group are added in that order.
const QString kAccounts = QStringLiteral("application/x-sage-backup");
const QString kPayroll = QStringLiteral("application/x-sage-payroll-backup");

// A file that is missing, empty or cannot be opened, a folder for example, gives an empty array.
// The tests rely on this: a launcher that was not written contains nothing, and polling may begin
// before the file exists.
QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, so callers can name any path below the temporary root. It
// returns void because QVERIFY and QCOMPARE leave the enclosing function with a plain return.
void Write(const QString& path, const QByteArray& content, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    // Closing flushes the buffered bytes, so a script is complete on disk before it becomes
    // executable and can be started.
    file.close();
    if (executable) {
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser));
    }
}

// A set of empty XDG folders and a program to register; the system data folder is /usr/share, which holds
// the base MIME types and, on a machine without the Quorvix package, no launcher of ours.
class Desktop {
public:
    // The program's path is built from root, so root has to exist by then. Nothing is made under
    // the data and config folders here; a test that needs earlier files there writes them itself.
    Desktop() : program(root.filePath(QStringLiteral("bin/quorvix"))) {
        folders.dataHome = root.filePath(QStringLiteral("data"));
        folders.configHome = root.filePath(QStringLiteral("config"));
        // Order matters: the temporary system folder is searched before /usr/share, so a launcher
        // that a test puts there is found ahead of one installed on the machine.
        folders.dataDirs = {root.filePath(QStringLiteral("system")), QStringLiteral("/usr/share")};
        // The shell script does nothing, but it exists and has its execute bits, because
        // registration refuses a program that is not executable.
        Write(program, "#!/bin/sh\n", true);
    }

    [[nodiscard]] QString data(const QString& name) const { return folders.dataHome + QLatin1Char('/') + name; }
    [[nodiscard]] QString config(const QString& name) const { return folders.configHome + QLatin1Char('/') + name; }
    [[nodiscard]] QString file(const QString& name) const { return root.filePath(name); }

    // Runs a desktop tool with this desktop's folders; its standard output, trimmed.
    [[nodiscard]] QString run(const QString& tool, const QStringList& arguments) const {
        // The tool and its arguments go over as separate strings with no shell between, so spaces,
        // quotes and dollar signs in paths need no escaping here.
        std::vector<std::string> argv{tool.toStdString()};
        for (const QString& argument : arguments) {
            argv.push_back(argument.toStdString());
        }
        quorvix::test::ChildOptions options;
        // The tools must see the same folders that registration is given, or they would answer
        // from the real user's settings. XDG_CONFIG_DIRS points to a folder that is not created,
        // which keeps the machine's own default applications out of the answers.
        options.addedEnvironment = {
            {"XDG_DATA_HOME", folders.dataHome.toStdString()},
            {"XDG_DATA_DIRS", folders.dataDirs.join(QLatin1Char(':')).toStdString()},
            {"XDG_CONFIG_HOME", folders.configHome.toStdString()},
            {"XDG_CONFIG_DIRS", root.filePath(QStringLiteral("config-system")).toStdString()},
        };
        // With a current desktop set, gio would also consult that desktop's own mimeapps.list
        // variant. Without it the result does not depend on the session the tests run in.
        options.removedEnvironment = {"XDG_CURRENT_DESKTOP"};
        options.timeout = std::chrono::seconds(60);
        const quorvix::test::ChildRun run = quorvix::test::RunChild(argv, options);
        // The text in angle brackets equals no expected value, so a tool that hangs fails the
        // caller's comparison with a readable reason.
        if (!run.exited) {
            return QStringLiteral("<%1 did not finish>").arg(tool);
        }
        // Errors are appended to the output, so an empty result means that the tool was silent on
        // both streams. The checks on desktop-file-validate and gio launch depend on this.
        return QString::fromStdString(run.out).trimmed() + QString::fromStdString(run.err).trimmed();
    }

    // The content type gio gives \p path.
    [[nodiscard]] QString fileType(const QString& path) const {
        const QString info = run(QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("-a"),
                                                         QStringLiteral("standard::content-type"), path});
        const qsizetype at = info.indexOf(QStringLiteral("standard::content-type: "));
        // The label is 24 characters long, so mid(at + 24) starts at the value, and section keeps
        // the rest of that line. If the label is missing the whole output is returned, so a failed
        // comparison shows what gio said.
        return at < 0 ? info : info.mid(at + 24).section(QLatin1Char('\n'), 0, 0).trimmed();
    }

    // The default application gio names for \p mimeType.
    [[nodiscard]] QString defaultApp(const QString& mimeType) const {
        const QString out = run(QStringLiteral("gio"), {QStringLiteral("mime"), mimeType});
        const qsizetype at = out.indexOf(QStringLiteral("Default application for"));
        // Takes the line that begins with the marker and keeps what follows its first ": ", which
        // is the launcher's file name. Without such a line the whole output comes back, as in
        // fileType.
        return at < 0 ? out : out.mid(at).section(QLatin1Char('\n'), 0, 0).section(QStringLiteral(": "), 1).trimmed();
    }

    // Members are constructed in the order of declaration and the constructor computes program
    // from root, so root must stay first. Its destructor removes the whole folder, with everything
    // a test wrote below it.
    QTemporaryDir root;
    DesktopFolders folders;
    QString program;
};

// Puts environment variables back as they were, unset ones unset.
class EnvironmentGuard {
public:
    // The names are kept as bare pointers, so they must outlive the guard; string literals do.
    explicit EnvironmentGuard(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            // qgetenv gives an empty array both for an unset variable and for an empty one. The
            // separate test keeps them apart: unset is saved as nullopt, empty as an empty value.
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        }
    }
    ~EnvironmentGuard() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    // A copy would restore the same variables a second time, perhaps after later code had changed
    // them.
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

// Builds a header of 273 bytes: the signature, a zero byte to end it, then filler. For
// "SAGEBACKUP" that is 10 + 1 + 262 bytes, for "SAGEPAY" 7 + 1 + 265.
QByteArray BackupHeader(const QByteArray& signature) {
    QByteArray header = signature;
    header.append('\0');
    header.append(QByteArray(273 - header.size(), '\x01'));
    return header;
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data fills
// the table for the slot of the same name, which then runs once per row. Each test that touches
// files makes its own Desktop, so no files pass from one test or row to the next.
class TestDesktopRegistration : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots, and a failure here keeps them from running. A
    // missing tool is thus reported once by name instead of as many puzzling mismatches.
    void initTestCase() {
        for (const char* tool : {"gio", "update-mime-database", "update-desktop-database", "desktop-file-validate"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                QFAIL(qPrintable(QStringLiteral("%1 is not installed (scripts/bootstrap.sh installs it)").arg(tool)));
            }
        }
    }

    void mergeMimeApps_data() {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("expected");
        // The full result for one launcher and two types: each type appears under both groups,
        // each list ends with a semicolon, and a blank line parts the groups.
        const QString ours = QStringLiteral("[Default Applications]\n"
                                            "application/x-sage-backup=q.desktop;\n"
                                            "application/x-sage-payroll-backup=q.desktop;\n"
                                            "\n"
                                            "[Added Associations]\n"
                                            "application/x-sage-backup=q.desktop;\n"
                                            "application/x-sage-payroll-backup=q.desktop;\n");
        QTest::newRow("no file yet") << QString() << ours;
        // Merging must be stable: its own output as input comes back unchanged, so repeated
        // registration does not make the file grow.
        QTest::newRow("already registered") << ours << ours;
        // The payroll key under [X-Other] must not count as present: it stays untouched, and the
        // missing key goes into [Default Applications], before the blank line that ends the group.
        // [Added Associations] does not exist yet, so it is added at the end of the file.
        QTest::newRow("other entries, comments and groups kept; ours replaced; missing keys at the group's end")
            << QStringLiteral("# mine\n"
                              "[Default Applications]\n"
                              "text/plain=gedit.desktop;\n"
                              "application/x-sage-backup=old.desktop;\n"
                              "\n"
                              "[X-Other]\n"
                              "application/x-sage-payroll-backup=untouched\n")
            << QStringLiteral("# mine\n"
                              "[Default Applications]\n"
                              "text/plain=gedit.desktop;\n"
                              "application/x-sage-backup=q.desktop;\n"
                              "application/x-sage-payroll-backup=q.desktop;\n"
                              "\n"
                              "[X-Other]\n"
                              "application/x-sage-payroll-backup=untouched\n"
                              "\n"
                              "[Added Associations]\n"
                              "application/x-sage-backup=q.desktop;\n"
                              "application/x-sage-payroll-backup=q.desktop;\n");
        // The list "hex;q;;view" becomes "q;hex;view;": ours moves to the front, the empty entry
        // goes, and so does the second line with the same key. Under [Removed Associations] the
        // accounts line held nothing but ours and disappears, while the payroll line keeps hex.
        // The default "a;b" is replaced outright, and the last line, which had no line end, gets
        // one.
        QTest::newRow("added associations keep the others after ours; repeated keys go; removals of ours undone")
            << QStringLiteral("[Added Associations]\n"
                              "application/x-sage-backup = hex.desktop;q.desktop;;view.desktop\n"
                              "application/x-sage-backup=later.desktop;\n"
                              "[Removed Associations]\n"
                              "application/x-sage-backup=q.desktop;\n"
                              "application/x-sage-payroll-backup=q.desktop;hex.desktop;\n"
                              "[Default Applications]\n"
                              "application/x-sage-payroll-backup=a.desktop;b.desktop;")
            << QStringLiteral("[Added Associations]\n"
                              "application/x-sage-backup=q.desktop;hex.desktop;view.desktop;\n"
                              "application/x-sage-payroll-backup=q.desktop;\n"
                              "[Removed Associations]\n"
                              "application/x-sage-payroll-backup=hex.desktop;\n"
                              "[Default Applications]\n"
                              "application/x-sage-payroll-backup=q.desktop;\n"
                              "application/x-sage-backup=q.desktop;\n");
    }

    void mergeMimeApps() {
        QFETCH(QString, existing);
        QFETCH(QString, expected);
        QCOMPARE(MergeMimeAppsList(existing, QStringLiteral("q.desktop"), {kAccounts, kPayroll}), expected);
    }

    void execArgument_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/quorvix") << QStringLiteral("\"/usr/bin/quorvix\"");
        QTest::newRow("space") << QStringLiteral("/opt/my apps/quorvix") << QStringLiteral("\"/opt/my apps/quorvix\"");
        // Quoting escapes " ` $ \ with a backslash; the string value then doubles every backslash.
        QTest::newRow("quote, dollar, backtick, backslash")
            << QStringLiteral("/a\"b$c`d\\e") << QStringLiteral("\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\"");
        // An empty result means that the path cannot be written in an Exec line. A per cent sign
        // starts a field code there, such as %f, and the two rows below refuse control characters.
        QTest::newRow("per cent") << QStringLiteral("/50%/quorvix") << QString();
        QTest::newRow("new line") << QStringLiteral("/a\nb") << QString();
        QTest::newRow("tab") << QStringLiteral("/a\tb") << QString();
    }

    void execArgument() {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QCOMPARE(ExecArgument(program), expected);
    }

    void environmentFolders() {
        // The variables belong to the whole process, so they are put back when the test ends, even
        // if a comparison returns early.
        const EnvironmentGuard guard({"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"});
        qputenv("XDG_DATA_HOME", "/x/data");
        // The XDG specification accepts absolute paths alone, so a relative one counts as not set
        // and the default ~/.config is expected below.
        qputenv("XDG_CONFIG_HOME", "relative/config");
        // Four entries go in and two come out: "/s1" is kept, "relative" and the empty entry are
        // dropped, and "/s2/" loses its trailing slash.
        qputenv("XDG_DATA_DIRS", "/s1:relative::/s2/");
        const DesktopFolders set = DesktopFoldersFromEnvironment();
        QCOMPARE(set.dataHome, QStringLiteral("/x/data"));
        QCOMPARE(set.configHome, QDir::homePath() + QStringLiteral("/.config"));
        QCOMPARE(set.dataDirs, QStringList({QStringLiteral("/s1"), QStringLiteral("/s2")}));
        qunsetenv("XDG_DATA_HOME");
        // A variable that is set but empty must give the same defaults as one that is not set.
        qputenv("XDG_DATA_DIRS", "");
        const DesktopFolders unset = DesktopFoldersFromEnvironment();
        QCOMPARE(unset.dataHome, QDir::homePath() + QStringLiteral("/.local/share"));
        QCOMPARE(unset.dataDirs, QStringList({QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}));
    }

    // A user without the system package: afterwards every .001 file, a backup or not, is a Sage backup to
    // the desktop, payroll backups under another name are known by their signature, Quorvix is the default
    // application of both types, and the user's other choices are still there.
    void registersTypeLauncherAndDefault() {
        Desktop desktop;
        // A choice the user made earlier for an unrelated type; the check on text/plain further
        // down shows that registration kept it.
        Write(desktop.config(QStringLiteral("mimeapps.list")), "[Default Applications]\ntext/plain=gedit.desktop;\n");
        const auto result = RegisterDesktopHandler(desktop.folders, desktop.program);
        QVERIFY2(result.ok, qPrintable(result.errorText));
        QVERIFY(result.errorText.isEmpty());

        const QString launcher = desktop.data(QStringLiteral("applications/") + kLauncher);
        // The path is quoted but %f stands outside the quotes, since field codes must not be used
        // inside a quoted argument. The launcher replaces it with the file to open.
        QVERIFY(Read(launcher).contains("\nExec=\"" + desktop.program.toUtf8() + "\" %f\n"));
        QCOMPARE(desktop.run(QStringLiteral("desktop-file-validate"), {launcher}), QString());
        for (const int size : {16, 32, 48, 64, 128, 256}) {
            // Both %1 marks take the size, giving for example
            // icons/hicolor/16x16/apps/example.velmor.quorvix.png.
            const QString icon = desktop.data(QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kId));
            QVERIFY2(Read(icon).startsWith("\x89PNG"), qPrintable(icon));
        }

        // The three files separate the two ways of recognition: this one has both the name and the
        // signature, archive.001 has the name with unrelated content, and payroll-backup has a
        // signature but no telling name.
        Write(desktop.file(QStringLiteral("files/SAGEBACK.001")), BackupHeader("SAGEBACKUP"));
        Write(desktop.file(QStringLiteral("files/archive.001")), QByteArray(4096, '\x5a'));
        Write(desktop.file(QStringLiteral("files/payroll-backup")), BackupHeader("SAGEPAY"));
        QCOMPARE(desktop.fileType(desktop.file(QStringLiteral("files/SAGEBACK.001"))), kAccounts);
        QCOMPARE(desktop.fileType(desktop.file(QStringLiteral("files/archive.001"))), kAccounts);
        QCOMPARE(desktop.fileType(desktop.file(QStringLiteral("files/payroll-backup"))), kPayroll);
        QCOMPARE(desktop.defaultApp(kAccounts), kLauncher);
        QCOMPARE(desktop.defaultApp(kPayroll), kLauncher);
        QVERIFY(Read(desktop.config(QStringLiteral("mimeapps.list"))).contains("text/plain=gedit.desktop;\n"));

        // Registering again changes nothing.
        const QByteArray mimeApps = Read(desktop.config(QStringLiteral("mimeapps.list")));
        QVERIFY(RegisterDesktopHandler(desktop.folders, desktop.program).ok);
        // The whole file is compared byte for byte, so a reordered list or an added blank line
        // would show as well.
        QCOMPARE(Read(desktop.config(QStringLiteral("mimeapps.list"))), mimeApps);
    }

    // The launcher written for the user hands a file to the program exactly, whatever the program's path
    // holds.
    void launcherStartsProgramWithFile() {
        Desktop desktop;
        // The folder name holds spaces and the characters that quoting must escape: dollar,
        // backtick, double quote and backslash. The apostrophe needs no escape inside double
        // quotes. A per cent sign is left out because registration refuses it.
        const QString program = desktop.file(QStringLiteral("odd $dir `x` \"q\" \'s back\\slash/quorvix"));
        const QString received = desktop.file(QStringLiteral("received"));
        // The script writes each argument on a line of its own. If the launcher split the backup's
        // path at its spaces, the file would hold several lines and the comparison would fail.
        Write(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + received.toUtf8() + "'\n", true);
        QVERIFY2(RegisterDesktopHandler(desktop.folders, program).ok, "registration failed");
        const QString backup = desktop.file(QStringLiteral("my backups/SAGE BACK.001"));
        Write(backup, BackupHeader("SAGEBACKUP"));
        const QString launched =
            desktop.run(QStringLiteral("gio"),
                        {QStringLiteral("launch"), desktop.data(QStringLiteral("applications/") + kLauncher), backup});
        QCOMPARE(launched, QString());
        // gio can return before the started program has written its file, so the content is polled
        // for up to ten seconds. Until then Read gives an empty array, which does not match.
        QTRY_COMPARE_WITH_TIMEOUT(Read(received), backup.toUtf8() + '\n', 10000);
    }

    // A system launcher of ours that starts this program is used as it is; one that starts another program
    // is overridden for the user.
    void systemLauncherTable_data() {
        QTest::addColumn<bool>("sameProgram");
        QTest::addColumn<bool>("staleUserLauncher");
        QTest::addColumn<bool>("userLauncherWritten");
        QTest::newRow("system launcher starts this program") << true << false << false;
        QTest::newRow("system launcher starts another program") << false << false << true;
        // The user's data folder takes precedence over the system ones, so the stale launcher with
        // the same id would win. It must be rewritten although the system launcher already starts
        // the right program.
        QTest::newRow("an earlier user launcher hides the system one") << true << true << true;
    }

    void systemLauncherTable() {
        QFETCH(bool, sameProgram);
        QFETCH(bool, staleUserLauncher);
        QFETCH(bool, userLauncherWritten);
        Desktop desktop;
        if (staleUserLauncher) {
            Write(desktop.data(QStringLiteral("applications/") + kLauncher),
                  "[Desktop Entry]\nType=Application\nName=Quorvix\nExec=/moved/quorvix %f\n");
        }
        // /usr/bin/true stands for some other program: its path differs from desktop.program,
        // which is what should make registration write a launcher for the user.
        const QString exec = sameProgram ? desktop.program : QStringLiteral("/usr/bin/true");
        Write(desktop.file(QStringLiteral("system/applications/") + kLauncher),
              "[Desktop Entry]\nType=Application\nName=Quorvix\nExec=" + exec.toUtf8() +
                  " %f\nMimeType=application/x-sage-backup;application/x-sage-payroll-backup;\n");
        const auto result = RegisterDesktopHandler(desktop.folders, desktop.program);
        QVERIFY2(result.ok, qPrintable(result.errorText));
        // One check serves all rows. With no user launcher Read gives an empty array, which
        // contains no path; a stale one would still name /moved/quorvix.
        QCOMPARE(Read(desktop.data(QStringLiteral("applications/") + kLauncher)).contains(desktop.program.toUtf8()),
                 userLauncherWritten);
        // Icons go with the launcher: they are written for the user when the launcher is, and
        // otherwise left to the system. One size is enough to tell.
        QCOMPARE(QFileInfo::exists(desktop.data(QStringLiteral("icons/hicolor/48x48/apps/") + kId + ".png")),
                 userLauncherWritten);
        // The file type and the default application are registered for the user in every row,
        // whichever launcher is used.
        QVERIFY(QFileInfo::exists(desktop.data(QStringLiteral("mime/packages/quorvix-association.xml"))));
        QCOMPARE(desktop.defaultApp(kAccounts), kLauncher);
    }

    // Whatever step fails, the user's files are as they were before, and the error says what failed.
    void failureLeavesFilesAsTheyWere_data() {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("errorContains");
        QTest::newRow("mimeapps.list cannot be written")
            << QStringLiteral("config is a file") << QStringLiteral("config");
        QTest::newRow("mimeapps.list cannot be read")
            << QStringLiteral("mimeapps.list is a folder") << QStringLiteral("Cannot read");
        // The byte 0xE9 opens a three-byte UTF-8 sequence, but a semicolon follows it, so the text
        // cannot be decoded.
        QTest::newRow("mimeapps.list is not UTF-8")
            << QStringLiteral("mimeapps.list not UTF-8") << QStringLiteral("is not UTF-8 text");
        QTest::newRow("update-mime-database fails")
            << QStringLiteral("mime.cache is a folder") << QStringLiteral("update-mime-database failed");
        QTest::newRow("program is not executable")
            << QStringLiteral("program not executable") << QStringLiteral("is not an executable program");
        QTest::newRow("program's path cannot be named by a launcher")
            << QStringLiteral("per cent in program path") << QStringLiteral("per cent sign");
    }

    void failureLeavesFilesAsTheyWere() {
        QFETCH(QString, breakage);
        QFETCH(QString, errorContains);
        Desktop desktop;
        // An earlier registration for a program that has since moved.
        const QString launcher = desktop.data(QStringLiteral("applications/") + kLauncher);
        const QByteArray oldLauncher = "[Desktop Entry]\nType=Application\nName=Quorvix\nExec=/old/quorvix %f\n";
        // With an old launcher in place, undoing a registration means restoring its former
        // content; merely deleting what was written would fail the comparison below.
        Write(launcher, oldLauncher);
        if (breakage == QStringLiteral("config is a file")) {
            // A plain file takes the place of the config folder, so no mimeapps.list can be
            // created beneath it.
            Write(desktop.folders.configHome, "not a folder");
        } else if (breakage == QStringLiteral("mimeapps.list is a folder")) {
            QVERIFY(QDir().mkpath(desktop.config(QStringLiteral("mimeapps.list"))));
        } else if (breakage == QStringLiteral("mimeapps.list not UTF-8")) {
            Write(desktop.config(QStringLiteral("mimeapps.list")), "[Default Applications]\ntext/plain=caf\xe9;\n");
        } else if (breakage == QStringLiteral("mime.cache is a folder")) {
            // The folder sits where update-mime-database puts its cache file, and the subfolder
            // keeps it from being empty, so a file cannot be renamed over it.
            QVERIFY(QDir().mkpath(desktop.data(QStringLiteral("mime/mime.cache/in-the-way"))));
        } else if (breakage == QStringLiteral("per cent in program path")) {
            desktop.program = desktop.file(QStringLiteral("100%/quorvix"));
            // The program exists and is executable, so the per cent sign in its path is the one
            // thing left to refuse.
            Write(desktop.program, "#!/bin/sh\n", true);
        } else {
            // Reached by the "program not executable" row, which takes away the execute bits set
            // by the constructor. A new row needs a branch of its own above, or it would end up
            // here.
            QVERIFY(QFile::setPermissions(desktop.program, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }

        const auto result = RegisterDesktopHandler(desktop.folders, desktop.program);
        QVERIFY(!result.ok);
        QVERIFY2(result.errorText.contains(errorContains), qPrintable(result.errorText));
        // The error text must fit on one line, even when it reports the failure of an external
        // tool.
        QVERIFY(!result.errorText.contains(QLatin1Char('\n')));
        QCOMPARE(Read(launcher), oldLauncher);
        QVERIFY(!QFileInfo::exists(desktop.data(QStringLiteral("mime/packages/quorvix-association.xml"))));
        // Empty icon folders may stay behind after a failure, but no icon file may.
        QVERIFY(!QFileInfo::exists(desktop.data(QStringLiteral("icons"))) ||
                QDir(desktop.data(QStringLiteral("icons/hicolor/48x48/apps"))).isEmpty());
        const QByteArray mimeApps = Read(desktop.config(QStringLiteral("mimeapps.list")));
        // The launcher's id contains "quorvix", so any entry of ours would be found. Read gives an
        // empty array where the list is missing or is a folder, which also passes.
        QVERIFY(mimeApps.isEmpty() || !mimeApps.contains("quorvix"));
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The moc file is
// included after it because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestDesktopRegistration)
#include "test_desktop_registration.moc"
