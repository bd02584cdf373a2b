// The Associate command, driven as a user drives it: the real icon chooser window under the offscreen platform, a
// registry of the test's own (registry_sandbox.h), scripted file dialog, message boxes and beep. What holds on every
// system; test_association_posix.cpp and test_association_win.cpp hold the rest, tests/icon the chooser on its own.

#include "association_test_support.h"
#include "gui_test_main.h"
#include "mainwindow/frm_main.h"
#include "registry_sandbox.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <memory>

using quorvix::icon::frmIcon;
using quorvix::platform::MessageAnswer;
using quorvix::test::FakeBeeper;
using quorvix::test::FakeFileDialog;
using quorvix::test::FakeMessageBoxes;
using quorvix::test::RegistrySandbox;
using quorvix::test::TempDir;
using namespace quorvix::test::association_test;

namespace {

// One run of the Associate command: its sandbox, its scripted seams, and what the icon chooser showed when it
// opened (nothing when it never opened).
struct AssociateRun {
    // The three references borrow locals of associate(), so a run is valid only while that
    // function is on the stack.
    const RegistrySandbox& registry;
    const TempDir& dir;
    Command& command;
    // The three optionals are filled when the chooser opens, before the user's action changes
    // anything. Checks read them with a fallback that fails the check, such as value_or(false)
    // where true is wanted or "unset" where an empty box is wanted, so a chooser that did not open
    // cannot pass for one with the right contents.
    std::optional<QString> shownInBox;
    std::optional<bool> okAtOpen;
    std::optional<bool> ownerless;
};

// A case of the Associate command: the folder's files and where the Sage search starts in it (empty: Sage is not
// found), the registry roots that refuse writes, the configuration folder in it when that is set, the answers to
// the message boxes, what the user does in the chooser, whether Associate is pressed in the main window, and what
// must follow.
struct AssociateCase {
    // The cases name these members in designated initialisers, which C++ accepts only in
    // declaration order, so moving a member here means reordering the cases too. The empty braces
    // let a case leave out what it does not need.
    std::vector<std::string> files{};
    std::string sageFolder{};
    std::string readOnlyRoots{};
    std::string configHome{};
    /// Whether the case is about a freedesktop.org desktop's own registration, which only this side's desktop has.
    bool freedesktop = false;
    QList<MessageAnswer> answers{};
    // associate() calls this and check without testing them, and an empty std::function throws
    // when called, so a case has to supply both.
    std::function<void(frmIcon*, const TempDir&)> inChooser{};
    bool fromMainWindow = false;
    std::function<void(const AssociateRun&)> check{};
};

} // namespace

// Needed for a test data column of this type and for fetching it in associate(). The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(AssociateCase)

class TestAssociationCommand : public QObject {
    Q_OBJECT

private slots:
    void findSageProgram();
    void findSageProgram_data();
    void associate_data();
    void associate();
};

// The rows pin down the search: what follows the last separator is dropped, the folder left is
// looked in first, then its parents. Within one folder sage.exe goes before sfw.exe, but a nearer
// sfw.exe goes before a sage.exe higher up. The rows that expect nothing also rely on there being
// neither program in the folders above the temporary one that the search reaches.
void TestAssociationCommand::findSageProgram_data() {
    // "{dir}" is a folder holding g/sage.exe, g/p/sfw.exe, both/sage.exe and both/sfw.exe, only-sfw/sfw.exe.
    QTest::addColumn<QString>("sageFolder");
    QTest::addColumn<QString>("found");
    QTest::newRow("sage.exe wins in one folder") << "{dir}/both/"
                                                 << "{dir}/both/sage.exe";
    QTest::newRow("a file in the folder") << "{dir}/both/ACCDATA.INI"
                                          << "{dir}/both/sage.exe";
    QTest::newRow("a sub-folder of it") << "{dir}/both/COMPANY.000"
                                        << "{dir}/both/sage.exe";
    QTest::newRow("nearest first: sfw.exe in the parent") << "{dir}/g/p/c/"
                                                          << "{dir}/g/p/sfw.exe";
    // The folders x, y and z are not created, so the search has to climb through folders that do
    // not exist until it reaches g.
    QTest::newRow("climbs further") << "{dir}/g/x/y/z/"
                                    << "{dir}/g/sage.exe";
    // Without a closing separator "only-sfw" counts as a name inside {dir}, so the search starts
    // in {dir} and passes by the sfw.exe one level down.
    QTest::newRow("the folder itself without a separator is not searched") << "{dir}/only-sfw"
                                                                           << "";
    QTest::newRow("nothing above") << "{dir}/none/"
                                   << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no separator") << "sage.exe"
                                  << "";
}

void TestAssociationCommand::findSageProgram() {
    QFETCH(QString, sageFolder);
    QFETCH(QString, found);
    const TempDir dir;
    for (const char* name : {"g/sage.exe", "g/p/sfw.exe", "g/p/c/readme.txt", "both/sage.exe", "both/sfw.exe",
                             "only-sfw/sfw.exe", "none/readme.txt"}) {
        touch(dir.file(name));
    }
    // The search puts the system's separator between a folder and a program's name.
    sageFolder = QDir::toNativeSeparators(sageFolder.replace(QLatin1String("{dir}"), qs(dir.path())));
    found = QDir::toNativeSeparators(found.replace(QLatin1String("{dir}"), qs(dir.path())));
    QCOMPARE(qs(quorvix::association::FindSageProgram(sageFolder.toStdString())), found);
}

// Each row pairs what the user does in the chooser with a check that associate() calls after the
// command has returned. A failed comparison inside a check leaves only that lambda, which is
// enough because associate() does nothing after it but clean up.
void TestAssociationCommand::associate_data() {
    QTest::addColumn<AssociateCase>("scenario");
    // Confirms whatever the Sage search has put into the box.
    const auto pressOk = [](frmIcon* chooser, const TempDir& /*dir*/) { click(chooser, "cmdOK"); };

    QTest::newRow("associate end to end") << AssociateCase{
        .files = {"Sage/sage.exe", "Sage/sfw.exe"},
        .sageFolder = "Sage/Accounts/",
        .answers = {MessageAnswer::Yes},
        .inChooser = pressOk,
        .check = [](const AssociateRun& run) {
            // The search starts in Sage/Accounts/, which is not created, finds both programs one
            // level up in Sage and takes sage.exe.
            const QString icon = qs(run.dir.file("Sage/sage.exe"));
            QCOMPARE(run.shownInBox.value_or(QString()), icon);
            QVERIFY(run.okAtOpen.value_or(false));
            QCOMPARE(run.command.beeper.beeps, 0);
            QCOMPARE(run.command.messages.shown.size(), std::size_t{1}); // the confirmation only
            const quorvix::platform::MessageRequest& confirmation = run.command.messages.shown.front();
            QCOMPARE(confirmation.title, QStringLiteral("File Association"));
            QCOMPARE(confirmation.buttons, quorvix::platform::MessageButtons::YesNo);
            QCOMPARE(confirmation.icon, quorvix::platform::MessageIcon::Exclamation);
            QCOMPARE(confirmation.text, expectedConfirmation(icon));
            QVERIFY(!confirmation.text.endsWith(QLatin1String("\n")));

            // The values form a chain: the extension names the class 001_ext, and the class
            // carries the description, the icon and the command. In the command %1 stands for the
            // file being opened; the quotes round it and round the program keep paths with spaces
            // in one piece.
            QCOMPARE(classesValue(".001"), std::optional<std::string>("001_ext"));
            QCOMPARE(classesValue("001_ext"), std::optional<std::string>("Sage Backup"));
            QCOMPARE(classesValue("001_ext\\DefaultIcon"), std::optional<std::string>(shownName(icon).toStdString()));
            QCOMPARE(classesValue("001_ext\\shell\\open\\command"),
                     std::optional<std::string>("\"" + quorvix::association::ProgFile().toStdString() + "\" \"%1\""));

            // The desktop of this side is told too: the program is the user's default for backups.
            // (Explorer reads the keys above; nothing else is written for it.)
            if (QSysInfo::kernelType() == QLatin1String("linux")) {
                // This row sets no configuration folder of its own, so XDG_CONFIG_HOME has to be
                // set for the test process already. The check looks for an entry for the backup
                // type, not for the program it names.
                QFile mimeApps(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"));
                QVERIFY(mimeApps.open(QIODevice::ReadOnly));
                QVERIFY(QString::fromUtf8(mimeApps.readAll()).contains(QStringLiteral("application/x-sage-backup=")));
            }
        }};

    QTest::newRow("a desktop that cannot be told gives one message") << AssociateCase{
        // A file where the configuration folder should be: mimeapps.list cannot be written.
        .files = {"Sage/sage.exe", "config-is-a-file"},
        .sageFolder = "Sage/Accounts/",
        .configHome = "config-is-a-file",
        .freedesktop = true,
        .answers = {MessageAnswer::Yes},
        .inChooser = pressOk,
        .check = [](const AssociateRun& run) {
            // The count guards against a second message for the same failure as much as against
            // silence.
            QCOMPARE(run.command.messages.texts().size(), 2); // the confirmation, then the one failure
            QVERIFY(run.command.messages.texts().at(1).startsWith(
                QStringLiteral("The desktop could not be set to open backup files with this program: ")));
            QCOMPARE(run.command.messages.shown.at(1).icon, quorvix::platform::MessageIcon::None);
            // A failure on the desktop's side does not undo the keys in the registry.
            QCOMPARE(classesValue(".001"), std::optional<std::string>("001_ext")); // the registry keys stay whole
        }};

    // With no files and no folder set, the search finds nothing, so the box opens empty with OK
    // disabled. Cancelling then gives one beep in place of the confirmation.
    QTest::newRow("cancel beeps and writes nothing")
        << AssociateCase{.sageFolder = "", // Sage not found
                         .inChooser = [](frmIcon* chooser, const TempDir& /*dir*/) { click(chooser, "cmdCancel"); },
                         .check =
                             [](const AssociateRun& run) {
                                 QCOMPARE(run.shownInBox.value_or(QStringLiteral("unset")), QString());
                                 QVERIFY(!run.okAtOpen.value_or(true));
                                 QCOMPARE(run.command.beeper.beeps, 1);
                                 QVERIFY(run.command.messages.shown.empty());
                                 QVERIFY(run.registry.snapshot().empty());
                             }};

    // Here the program lies in the very folder where the search starts, and it is sfw.exe, so the
    // row also covers the second choice of name.
    QTest::newRow("No writes nothing") << AssociateCase{
        .files = {"Sage/Accounts/sfw.exe"},
        .sageFolder = "Sage/Accounts/",
        .answers = {MessageAnswer::No},
        .inChooser = pressOk,
        .check = [](const AssociateRun& run) {
            QCOMPARE(run.command.messages.shown.size(), std::size_t{1});
            QCOMPARE(run.command.messages.shown.front().text,
                     expectedConfirmation(qs(run.dir.file("Sage/Accounts/sfw.exe"))));
            QCOMPARE(run.command.beeper.beeps, 0);
            QVERIFY(run.registry.snapshot().empty());
        }};

    QTest::newRow("a denied root shows the two messages") << AssociateCase{
        .files = {"Sage/sage.exe"},
        .sageFolder = "Sage/Accounts/",
        .readOnlyRoots = "HKCR,HKCU", // neither the machine's classes nor the user's own may be written
        .answers = {MessageAnswer::Yes},
        .inChooser = pressOk,
        .check = [](const AssociateRun& run) {
            QCOMPARE(run.command.messages.texts().size(), 3);
            // One pair of messages is expected after the confirmation, although a full association
            // sets four values, so the failure must not be reported again for each of them.
            QCOMPARE(run.command.messages.texts().mid(1),
                     (QStringList{"Error: Creating Key!", "Error Setting String Value!"}));
            QCOMPARE(classesValue(".001"), std::nullopt);
        }};

    // Closing the window is not cancelling: the typed other.ico is discarded, but the path found
    // by the search survives and the command goes on to ask about it, without a beep.
    QTest::newRow("a closed chooser keeps the search result")
        << AssociateCase{.files = {"Sage/sage.exe", "other.ico"},
                         .sageFolder = "Sage/Accounts/",
                         .answers = {MessageAnswer::No},
                         .inChooser =
                             [](frmIcon* chooser, const TempDir& dir) {
                                 txtPath(chooser)->setText(qs(dir.file("other.ico")));
                                 chooser->close();
                             },
                         .check =
                             [](const AssociateRun& run) {
                                 QCOMPARE(run.command.beeper.beeps, 0);
                                 QCOMPARE(run.command.messages.shown.size(), std::size_t{1});
                                 // The path is expected as the search gave it, without shownName,
                                 // because it did not pass through the chooser's OK.
                                 QVERIFY(run.command.messages.shown.front().text.endsWith(
                                     "Icon File: " + qs(run.dir.file("Sage/sage.exe"))));
                             }};

    // Takes the way through frmMain, which gets the same scripted dialog, messages and beeper, and
    // checks that the chooser it opens has no parent widget.
    QTest::newRow("the main window's Associate button") << AssociateCase{
        .files = {"Sage/sage.exe"},
        .sageFolder = "Sage/Accounts/",
        .answers = {MessageAnswer::Yes},
        .inChooser = pressOk,
        .fromMainWindow = true,
        .check = [](const AssociateRun& run) {
            QVERIFY(run.ownerless.value_or(false));
            QCOMPARE(run.command.messages.shown.size(), std::size_t{1});
            QCOMPARE(classesValue("001_ext\\DefaultIcon"),
                     std::optional<std::string>(shownName(qs(run.dir.file("Sage/sage.exe"))).toStdString()));
        }};
}

// Builds the scenario's surroundings, runs the command with the chooser scripted, then checks. The
// sandbox, the folder and the environment are locals that have to last until the check has run,
// since it reads the registry, paths and variables. They go in reverse order, so the variables are
// put back before the folder they point into is removed.
void TestAssociationCommand::associate() {
    QFETCH(AssociateCase, scenario);
    if (scenario.freedesktop && QSysInfo::kernelType() != QLatin1String("linux")) {
        QSKIP("this system's desktop reads the file types from the registry alone; it has no registration to fail");
    }
    const RegistrySandbox registry;
    if (!scenario.readOnlyRoots.empty()) {
        RegistrySandbox::setReadOnly(scenario.readOnlyRoots);
    }
    const TempDir dir;
    for (const std::string& name : scenario.files) {
        touch(dir.file(name));
    }
    Environment env;
    // An empty name is passed on as empty, which unsets the variable. Joining it to the folder
    // instead would make the search start from the temporary folder.
    useSageFolder(env, dir, scenario.sageFolder.empty() ? std::string() : dir.file(scenario.sageFolder));
    if (!scenario.configHome.empty()) {
        env.set("XDG_CONFIG_HOME", dir.file(scenario.configHome));
    }
    Command command;
    command.messages.answers = scenario.answers;
    AssociateRun run{registry, dir, command, std::nullopt, std::nullopt, std::nullopt};
    // Capturing by reference works because the chooser is modal: this runs while associate() waits
    // inside the command. The observations come first, because the scenario's action may change
    // the text or close the chooser.
    const auto inChooser = [&run, &scenario, &dir](frmIcon* chooser) {
        run.shownInBox = txtPath(chooser)->text();
        run.okAtOpen = okEnabled(chooser);
        run.ownerless = chooser->parentWidget() == nullptr;
        scenario.inChooser(chooser, dir);
    };

    // Declared after the command whose seams it is given, so it is destroyed before them, and
    // outside the branch, so the window is still there during the check.
    std::unique_ptr<quorvix::mainwindow::frmMain> window;
    if (scenario.fromMainWindow) {
        window = std::make_unique<quorvix::mainwindow::frmMain>(command.dialog, command.messages, command.beeper);
        window->load(QString());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Has to come before the click: the click returns only when the modal chooser has closed,
        // and the timer set here fires in the chooser's own event loop. Set afterwards, it would
        // come too late and the test would hang.
        onChooser(inChooser);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdAssoc")), Qt::LeftButton);
    } else {
        // The same order holds here, because run() blocks until the chooser is closed.
        onChooser(inChooser);
        command.run();
    }
    scenario.check(run);
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included after it for the slots to be found and linked.
QUORVIX_GUI_TEST_MAIN(TestAssociationCommand)
#include "test_association_command.moc"
