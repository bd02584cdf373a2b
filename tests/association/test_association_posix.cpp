// The Associate command's cases that belong to this side: letter case on a file system that tells it apart, the
// Sage folder inside Wine prefixes, the running program found through /proc, and an ordinary user's association in
// their own SQLite registry and desktop, in a process run as the user nobody.

#include "app_identity.h"
#include "association_test_support.h"
#include "child_process.h"
#include "gui_test_main.h"
#include "platform/sage_folder.h"
#include "registry_sandbox.h"

#include <QFileInfo>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using quorvix::icon::frmIcon;
using quorvix::platform::MessageAnswer;
using quorvix::test::FakeBeeper;
using quorvix::test::FakeFileDialog;
using quorvix::test::FakeMessageBoxes;
using quorvix::test::RegistrySandbox;
using quorvix::test::TempDir;
using namespace quorvix::test::association_test;

class TestAssociationPosix : public QObject {
    Q_OBJECT

private slots:
    void sageFolder();
    void progFileIsTheRunningExecutable();
    void ordinaryUserAssociatesInTheirOwnClasses();
    void typedCapitalsAreKeptWhereTheyNameTheFile();
};

void TestAssociationPosix::sageFolder() {
    const TempDir home;
    Environment env;
    useSageFolder(env, home, "");
    QCOMPARE(qs(quorvix::platform::GetSageFolder()), QString()); // no Wine prefix at all

    std::filesystem::create_directories(home.file(".wine/drive_c/Program Files/Sage/Accounts"));
    QCOMPARE(qs(quorvix::platform::GetSageFolder()), qs(home.file(".wine/drive_c/Program Files/Sage/Accounts/")));
    std::filesystem::create_directories(home.file(".wine/drive_c/Program Files (x86)/Sage/Accounts"));
    QCOMPARE(qs(quorvix::platform::GetSageFolder()), qs(home.file(".wine/drive_c/Program Files (x86)/Sage/Accounts/")));

    std::filesystem::create_directories(home.file("prefix/drive_c/Program Files/Sage/Accounts"));
    env.set("WINEPREFIX", home.file("prefix"));
    QCOMPARE(qs(quorvix::platform::GetSageFolder()), qs(home.file("prefix/drive_c/Program Files/Sage/Accounts/")));

    // A configured location wins; a folder gets its separator so the search starts inside it.
    env.set("QUORVIX_SAGE_FOLDER", home.file("prefix"));
    QCOMPARE(qs(quorvix::platform::GetSageFolder()), qs(home.file("prefix/")));
    env.set("QUORVIX_SAGE_FOLDER", home.file("somewhere/sage.ini"));
    QCOMPARE(qs(quorvix::platform::GetSageFolder()), qs(home.file("somewhere/sage.ini")));
}

void TestAssociationPosix::progFileIsTheRunningExecutable() {
    const QString progFile = quorvix::association::ProgFile();
    QCOMPARE(progFile, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    QVERIFY(progFile.endsWith(QLatin1String("/test_association_posix")));
}

namespace {

// Runs \p program as the user nobody, in \p env (NAME=VALUE settings) alone, in \p home; its standard output, or a
// line saying why it failed.
QString runAsNobody(const QString& program, const QStringList& arguments, const std::vector<std::string>& env,
                    const std::string& home) {
    std::vector<std::string> argv{program.toStdString()};
    for (const QString& argument : arguments) {
        argv.push_back(argument.toStdString());
    }
    constexpr unsigned kNobody = 65534;
    quorvix::test::ChildOptions options;
    options.environment = env;
    options.useOnlyEnvironment = true;
    options.workingFolder = home;
    options.asUser = kNobody;
    options.timeout = std::chrono::seconds(120);
    const quorvix::test::ChildRun run = quorvix::test::RunChild(argv, options);
    if (!run.exited || run.signal != 0 || run.exitCode != 0) {
        return QStringLiteral("<%1 failed (%2): %3>")
            .arg(program)
            .arg(run.exitCode)
            .arg(QString::fromLocal8Bit(run.err.data(), static_cast<qsizetype>(run.err.size())));
    }
    return QString::fromLocal8Bit(run.out.data(), static_cast<qsizetype>(run.out.size())).trimmed();
}

} // namespace

void TestAssociationPosix::ordinaryUserAssociatesInTheirOwnClasses() {
    if (::geteuid() != 0) {
        QSKIP("needs root to act as an ordinary user");
    }
    // Nobody's own home, with a Sage program to find and a backup to open.
    const TempDir home;
    touch(home.file("Sage/sage.exe"));
    std::filesystem::create_directories(home.file("Backups"));
    const std::string backup = quorvix::test::WriteBackup(home.file("Backups/SAGEBACK.001"), {}, "");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        QCOMPARE(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    QCOMPARE(::chown(home.path().c_str(), 65534, 65534), 0);
    std::filesystem::create_directories(home.file("run"));
    QCOMPARE(::chown(home.file("run").c_str(), 65534, 65534), 0);
    QCOMPARE(::chmod(home.file("run").c_str(), 0700), 0);

    // The default layout: no registry folder of the test's, the XDG folders under the home.
    const std::vector<std::string> env{
        "HOME=" + home.path(),
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "LANG=C.UTF-8",
        "QT_QPA_PLATFORM=offscreen",
        "XDG_RUNTIME_DIR=" + home.file("run"),
        "XDG_CURRENT_DESKTOP=GNOME",
        "QUORVIX_SAGE_FOLDER=" + home.file("Sage/Accounts/"),
    };
    const QString accounts = QString::fromUtf8(quorvix::identity::kMimeAccounts.data(),
                                               static_cast<qsizetype>(quorvix::identity::kMimeAccounts.size()));
    const auto fileType = [&] {
        return runAsNobody(QStringLiteral("xdg-mime"),
                           {QStringLiteral("query"), QStringLiteral("filetype"), qs(backup)}, env, home.path());
    };
    QVERIFY(fileType() != accounts); // nothing registered yet

    const QString program = QStringLiteral(PRESS_ASSOCIATE_PATH);
    const QString pressed = runAsNobody(program, {}, env, home.path());
    // The confirmation, and no error box after it.
    QCOMPARE(pressed, QStringLiteral("File Association\tDo you want to associate file type .001 with this program ?\n"
                                     "beeps: 0"));

    // The keys are in nobody's own classes, in nobody's own registry, read back as nobody: root is not let into
    // another user's registry.
    Environment here;
    here.set("HOME", home.path());
    here.unset("XDG_CONFIG_HOME");
    here.unset("QUORVIX_REGISTRY_DIR");
    const std::unique_ptr<quorvix::platform::Registry> nobodys = quorvix::platform::MakeRegistry();
    const auto userClass = [&nobodys](const std::string& path) {
        if (::seteuid(65534) != 0) {
            return std::optional<std::string>("(cannot act as nobody)");
        }
        auto value = defaultValue(*nobodys, quorvix::platform::RegistryRoot::CurrentUser, "Software\\Classes\\" + path);
        if (::seteuid(0) != 0) {
            std::abort();
        }
        return value;
    };
    // As root, the same store is not taken for root's own.
    QCOMPARE(defaultValue(*nobodys, quorvix::platform::RegistryRoot::CurrentUser, "Software\\Classes\\.001"),
             std::optional<std::string>());
    QCOMPARE(userClass(".001"), std::optional<std::string>("001_ext"));
    QCOMPARE(userClass("001_ext"), std::optional<std::string>("Sage Backup"));
    QCOMPARE(userClass("001_ext\\DefaultIcon"), std::optional<std::string>(home.file("Sage/sage.exe")));
    QCOMPARE(userClass("001_ext\\shell\\open\\command"),
             std::optional<std::string>("\"" + program.toStdString() + "\" \"%1\""));
    struct stat st {};
    QCOMPARE(::stat(home.file(".config/quorvix/registry/HKEY_CURRENT_USER.db").c_str(), &st), 0);
    QCOMPARE(st.st_uid, uid_t{65534});

    // And the desktop knows: every .001 file is a Sage backup, opened by the program's launcher.
    QCOMPARE(fileType(), accounts);
    const QString launcher = QString::fromUtf8(quorvix::identity::kDesktopId.data(),
                                               static_cast<qsizetype>(quorvix::identity::kDesktopId.size())) +
                             QStringLiteral(".desktop");
    QCOMPARE(runAsNobody(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), accounts},
                         env, home.path()),
             launcher);
}

void TestAssociationPosix::typedCapitalsAreKeptWhereTheyNameTheFile() {
    const LowerCaseFolder dir;
    touch(dir.file("icons/SAGE.ICO"));
    dir.addWithLowerCaseTwin("twin/Sage.Ico");
    const TempDir home;
    Environment env;
    useSageFolder(env, home, "");
    struct Case {
        std::string typed;
        std::string stored;
    };
    // On this file system capitals name only their own file and stay; where the lower-case path is the same
    // file, the whole path is lower-cased, as it is where letter case does not count.
    const Case cases[] = {
        {dir.file("icons/SAGE.ICO"), dir.file("icons/SAGE.ICO")},
        {dir.file("twin/Sage.Ico"), QString::fromStdString(dir.file("twin/Sage.Ico")).toLower().toStdString()},
    };
    for (const Case& c : cases) {
        const RegistrySandbox registry;
        Command command;
        command.messages.answers = {MessageAnswer::Yes};
        bool enabled = false;
        onChooser([&](frmIcon* chooser) {
            txtPath(chooser)->setText(qs(c.typed));
            enabled = okEnabled(chooser);
            click(chooser, "cmdOK");
        });
        command.run();
        QVERIFY(enabled);
        QCOMPARE(command.messages.shown.size(), std::size_t{1});
        QVERIFY(command.messages.shown.front().text.endsWith("Icon File: " + qs(c.stored)));
        QCOMPARE(classesValue("001_ext\\DefaultIcon"), std::optional<std::string>(c.stored));
    }
}

QUORVIX_GUI_TEST_MAIN(TestAssociationPosix)
#include "test_association_posix.moc"
