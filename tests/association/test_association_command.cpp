// The Associate command and the icon chooser, driven as a user drives them: the real chooser window under the
// offscreen platform, a real SQLite registry in a temporary folder, scripted file dialog, message boxes and beep.

#include "app_identity.h"
#include "association/association_command.h"
#include "association/frm_icon.h"
#include "backup_builder.h"
#include "fake_platform.h"
#include "gui_test_main.h"
#include "platform/registry.h"
#include "platform/sage_folder.h"
#include "registry_sandbox.h"
#include "ui/main/frm_main.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using quorvix::association::frmIcon;
using quorvix::association::IconFile;
using quorvix::platform::MessageAnswer;
using quorvix::test::FakeBeeper;
using quorvix::test::FakeFileDialog;
using quorvix::test::FakeMessageBoxes;
using quorvix::test::RegistrySandbox;
using quorvix::test::TempDir;

namespace {

constexpr int kTwipsPerPixel = 15;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

void touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "MZ";
}

// A temporary folder whose whole path, lower-cased, names the same folder (through a link where the path has
// capitals), as on a file system that ignores letter case.
class LowerCaseFolder {
public:
    LowerCaseFolder() : m_lower(QString::fromStdString(m_dir.path()).toLower().toStdString()) {
        if (m_lower != m_dir.path()) {
            std::filesystem::create_directory_symlink(m_dir.path(), m_lower);
        }
    }
    ~LowerCaseFolder() {
        if (m_lower != m_dir.path()) {
            std::error_code ignored;
            std::filesystem::remove(m_lower, ignored);
        }
    }
    LowerCaseFolder(const LowerCaseFolder&) = delete;
    LowerCaseFolder& operator=(const LowerCaseFolder&) = delete;

    /// \p name inside the folder, by the folder's own path.
    [[nodiscard]] std::string file(std::string_view name) const { return m_dir.file(name); }
    /// A file \p name with capitals, and a link under its lower-case name to it.
    void addWithLowerCaseTwin(const std::string& name) const {
        touch(file(name));
        const std::string lower = QString::fromStdString(name).toLower().toStdString();
        std::filesystem::create_symlink(file(name), file(lower));
    }

private:
    TempDir m_dir;
    std::string m_lower;
};

// Sets environment variables for the life of the object and puts them back afterwards.
class Environment {
public:
    Environment() = default;
    ~Environment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second) {
                qputenv(it->first.c_str(), QByteArray::fromStdString(*it->second));
            } else {
                qunsetenv(it->first.c_str());
            }
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void set(const char* name, const std::string& value) {
        save(name);
        qputenv(name, QByteArray::fromStdString(value));
    }
    void unset(const char* name) {
        save(name);
        qunsetenv(name);
    }

private:
    void save(const char* name) {
        const QByteArray value = qgetenv(name);
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional<std::string>(value.toStdString())
                                                                   : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Where the Sage folder search starts: exactly \p sageFolder, and no Wine prefix to fall back on.
void useSageFolder(Environment& env, const TempDir& home, const std::string& sageFolder) {
    env.set("HOME", home.path());
    env.unset("WINEPREFIX");
    if (sageFolder.empty()) {
        env.unset("QUORVIX_SAGE_FOLDER");
    } else {
        env.set("QUORVIX_SAGE_FOLDER", sageFolder);
    }
}

// Runs \p act on the icon chooser as soon as the command shows it modally. Whatever \p act leaves open is
// cancelled, so a failed check cannot hang the test.
void onChooser(std::function<void(frmIcon*)> act) {
    QTimer::singleShot(0, [act]() {
        auto* chooser = qobject_cast<frmIcon*>(QApplication::activeModalWidget());
        if (chooser == nullptr) {
            onChooser(act); // not shown yet
            return;
        }
        act(chooser);
        if (chooser->isVisible()) {
            chooser->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
        }
    });
}

template <typename T = QWidget> T* child(const QWidget* parent, const char* name) {
    auto* w = parent->findChild<T*>(QLatin1String(name));
    if (w == nullptr) {
        qFatal("no control %s", name);
    }
    return w;
}

QLineEdit* txtPath(const frmIcon* chooser) {
    return child<QLineEdit>(chooser, "txtPath");
}
bool okEnabled(const frmIcon* chooser) {
    return child<QPushButton>(chooser, "cmdOK")->isEnabled();
}
void click(const frmIcon* chooser, const char* name) {
    QTest::mouseClick(child<QPushButton>(chooser, name), Qt::LeftButton);
}

std::optional<std::string> classesValue(const std::string& path) {
    using namespace quorvix::platform;
    RegistryKeyPtr key;
    if (SystemRegistry().openKey(RegistryRoot::ClassesRoot, path, kKeyRead, key) != kErrorSuccess) {
        return std::nullopt;
    }
    std::uint32_t size = 0;
    if (key->queryValue("", nullptr, nullptr, &size) != kErrorSuccess) {
        return std::nullopt;
    }
    std::string data(size, '\0');
    if (key->queryValue("", nullptr, reinterpret_cast<std::uint8_t*>(data.data()), &size) != kErrorSuccess) {
        return std::nullopt;
    }
    data.resize(size);
    if (!data.empty() && data.back() == '\0') {
        data.pop_back();
    }
    return data;
}

// The command with its scripted seams.
struct Command {
    FakeFileDialog dialog;
    FakeMessageBoxes messages;
    FakeBeeper beeper;
    void run() { quorvix::association::RunAssociationCommand(dialog, messages, beeper); }
};

QString expectedConfirmation(const QString& icon) {
    return QStringLiteral("Do you want to associate file type .001 with this program ?\r\n"
                          "\r\n"
                          "Doing this will have the following effects:\r\n"
                          "\r\n"
                          "1. When you double click a Sage Backup file in Windows Explorer this program\r\n"
                          "      will automatically start up and analyse the Backup for you.\r\n"
                          "\r\n"
                          "2. Sage Backup files will be displayed with a Sage icon\r\n"
                          "\r\n"
                          "Prog File: ") +
           quorvix::association::ProgFile() + QStringLiteral("\r\nIcon File: ") + icon;
}

// One run of the Associate command: its sandbox, its scripted seams, and what the icon chooser showed when it
// opened (nothing when it never opened).
struct AssociateRun {
    const RegistrySandbox& registry;
    const TempDir& dir;
    Command& command;
    std::optional<QString> shownInBox;
    std::optional<bool> okAtOpen;
    std::optional<bool> ownerless;
};

// A case of the Associate command: the folder's files and where the Sage search starts in it (empty: Sage is not
// found), the registry roots that refuse writes, the configuration folder in it when that is set, the answers to
// the message boxes, what the user does in the chooser, whether Associate is pressed in the main window, and what
// must follow.
struct AssociateCase {
    std::vector<std::string> files{};
    std::string sageFolder{};
    std::string readOnlyRoots{};
    std::string configHome{};
    QList<MessageAnswer> answers{};
    std::function<void(frmIcon*, const TempDir&)> inChooser{};
    bool fromMainWindow = false;
    std::function<void(const AssociateRun&)> check{};
};

} // namespace

Q_DECLARE_METATYPE(AssociateCase)

class TestAssociationCommand : public QObject {
    Q_OBJECT

private slots:
    void chooserLayout();
    void updateOkButton();
    void updateOkButton_data();
    void browseRules();
    void closingRules();
    void findSageProgram();
    void findSageProgram_data();
    void sageFolder();
    void progFileIsTheRunningExecutable();
    void associate_data();
    void associate();
    void ordinaryUserAssociatesInTheirOwnClasses();
    void typedCapitalsAreKeptWhereTheyNameTheFile();
};

void TestAssociationCommand::chooserLayout() {
    IconFile().clear();
    FakeFileDialog dialog;
    frmIcon chooser(dialog);
    QCOMPARE(chooser.windowTitle(), QStringLiteral("File containing the Icon to be used for Sage Backup files"));
    QCOMPARE(chooser.size(), QSize(6180 / kTwipsPerPixel, 1755 / kTwipsPerPixel));
    QCOMPARE(chooser.minimumSize(), chooser.maximumSize());
    QVERIFY(!(chooser.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(chooser.windowFlags() & Qt::WindowMaximizeButtonHint));

    struct Control {
        const char* name;
        const char* text;
        int left, top, width, height;
        const char* toolTip;
    };
    const Control controls[] = {
        {"Label2", "Please enter the path and filename of your Sage Line 50 program file", 135, 120, 5865, 195, ""},
        {"Label3", "for example: C:\\Program Files\\Sage\\Accounts\\sage.exe", 675, 360, 4785, 195, ""},
        {"txtPath", "", 120, 720, 5895, 285,
         "Enter the path and filename of the program file whose icon you want to use for Sage backup files."},
        {"cmdBrowse", "Browse", 2160, 1200, 1215, 375,
         "Press this button to browse for your Sage Line 50 program file."},
        {"cmdOK", "OK", 3480, 1200, 1215, 375, "Press this button to carry out the association."},
        {"cmdCancel", "Cancel", 4800, 1200, 1215, 375, "Press this button to cancel the association operation."},
    };
    for (const Control& c : controls) {
        QWidget* w = child(&chooser, c.name);
        QVERIFY2(w->geometry() == QRect((c.left + 7) / kTwipsPerPixel, (c.top + 7) / kTwipsPerPixel,
                                        (c.width + 7) / kTwipsPerPixel, (c.height + 7) / kTwipsPerPixel),
                 c.name);
        QVERIFY2(w->toolTip() == QLatin1String(c.toolTip), c.name);
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            QVERIFY2(b->text() == QLatin1String(c.text), c.name);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            QVERIFY2(l->text() == QLatin1String(c.text), c.name);
            QVERIFY2(l->font().bold() && l->focusPolicy() == Qt::NoFocus, c.name);
        }
    }
    QVERIFY(child<QPushButton>(&chooser, "cmdOK")->isDefault());

    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    QTRY_COMPARE(chooser.focusWidget(), child(&chooser, "cmdBrowse"));
    const char* const tabOrder[] = {"cmdBrowse", "cmdOK", "cmdCancel", "txtPath"};
    QWidget* at = child(&chooser, "cmdBrowse");
    for (const char* name : tabOrder) {
        QVERIFY2(at == child(&chooser, name), name);
        at = at->nextInFocusChain();
        while (!(at->focusPolicy() & Qt::TabFocus)) {
            at = at->nextInFocusChain();
        }
    }
    QVERIFY(!okEnabled(&chooser)); // an empty box
}

void TestAssociationCommand::updateOkButton_data() {
    // "{dir}" stands for a folder holding sage.exe, SFW.EXE, icons.dll, app.ico, notes.txt and a folder dir.exe.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("an existing .exe") << "{dir}/sage.exe" << true;
    QTest::newRow("capitals, extension included") << "{dir}/SFW.EXE" << true;
    QTest::newRow("a .dll") << "{dir}/icons.dll" << true;
    QTest::newRow("an .ico") << "{dir}/app.ico" << true;
    QTest::newRow("another extension") << "{dir}/notes.txt" << false;
    QTest::newRow("a missing file with an accepted extension") << "{dir}/missing.exe" << false;
    QTest::newRow("a folder named like a program") << "{dir}/dir.exe" << false;
    QTest::newRow("spaces after the name") << "{dir}/sage.exe  " << false;
    QTest::newRow("partly typed") << "{dir}/sage.ex" << false;
}

void TestAssociationCommand::updateOkButton() {
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    const TempDir dir;
    for (const char* name : {"sage.exe", "SFW.EXE", "icons.dll", "app.ico", "notes.txt"}) {
        touch(dir.file(name));
    }
    std::filesystem::create_directories(dir.file("dir.exe"));
    text.replace(QLatin1String("{dir}"), qs(dir.path()));

    IconFile() = text;
    FakeFileDialog dialog;
    frmIcon loaded(dialog);
    QCOMPARE(txtPath(&loaded)->text(), text);
    QCOMPARE(okEnabled(&loaded), enabled); // on load

    IconFile().clear();
    frmIcon typed(dialog);
    typed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&typed));
    txtPath(&typed)->setFocus();
    QTest::keyClicks(txtPath(&typed), text);
    QCOMPARE(okEnabled(&typed), enabled); // at every change
}

void TestAssociationCommand::browseRules() {
    const LowerCaseFolder dir;
    dir.addWithLowerCaseTwin("sage/Sage.EXE");
    touch(dir.file("other/SFW.EXE")); // capitals that name the file only as they are

    IconFile() = qs(dir.file("start/here.exe"));
    FakeFileDialog dialog;
    dialog.answers = {QString(), "  " + qs(dir.file("sage/Sage.EXE")) + " ", QString(), qs(dir.file("other/SFW.EXE"))};
    frmIcon chooser(dialog);
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));

    // Cancelled at once: the box empties.
    click(&chooser, "cmdBrowse");
    QCOMPARE(dialog.requests.size(), std::size_t{1});
    const quorvix::platform::OpenFileRequest first = dialog.requests.front();
    QCOMPARE(first.filter, QStringLiteral("Icon Files (sage.exe,sfw.exe)|sage.exe;sfw.exe"));
    QCOMPARE(first.initialFolder, qs(dir.file("start/here.exe")));
    QVERIFY(first.fileName.isEmpty());
    QVERIFY(first.fileMustExist);
    QCOMPARE(txtPath(&chooser)->text(), QString());
    QVERIFY(!okEnabled(&chooser));

    // Chosen: trimmed, and lower-cased because the lower-case path is the same file.
    click(&chooser, "cmdBrowse");
    QCOMPARE(dialog.requests.back().initialFolder, QString());
    const QString lowered = qs(dir.file("sage/Sage.EXE")).toLower();
    QCOMPARE(txtPath(&chooser)->text(), lowered);
    QVERIFY(okEnabled(&chooser));

    // Cancelled later: the name chosen before comes back.
    txtPath(&chooser)->clear();
    click(&chooser, "cmdBrowse");
    QCOMPARE(dialog.requests.back().fileName, "  " + qs(dir.file("sage/Sage.EXE")) + " ");
    QCOMPARE(txtPath(&chooser)->text(), lowered);

    // Capitals that name the file only as they are stay.
    click(&chooser, "cmdBrowse");
    QCOMPARE(dialog.requests.back().initialFolder, lowered);
    QCOMPARE(txtPath(&chooser)->text(), qs(dir.file("other/SFW.EXE")));
    QVERIFY(okEnabled(&chooser));
}

void TestAssociationCommand::closingRules() {
    const TempDir dir;
    touch(dir.file("sage.exe"));
    touch(dir.file("sfw.exe"));
    FakeFileDialog dialog;
    struct Case {
        const char* how;
        QString expected;
        QDialog::DialogCode result;
    };
    const Case cases[] = {
        {"ok", qs(dir.file("sfw.exe")), QDialog::Accepted},
        {"cancel", QString(), QDialog::Rejected},
        {"escape", QString(), QDialog::Rejected},
        {"enter", qs(dir.file("sfw.exe")), QDialog::Accepted},
        {"close", qs(dir.file("sage.exe")), QDialog::Rejected}, // the value it had when it opened
    };
    for (const Case& c : cases) {
        IconFile() = qs(dir.file("sage.exe"));
        frmIcon chooser(dialog);
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        txtPath(&chooser)->setFocus();
        txtPath(&chooser)->setText(" " + qs(dir.file("sfw.exe")));
        txtPath(&chooser)->end(false);
        QTest::keyClicks(txtPath(&chooser), "  "); // trailing spaces: OK's file test fails on them
        QVERIFY(!okEnabled(&chooser));
        txtPath(&chooser)->setText(qs(dir.file("sfw.exe")) + "  ");
        txtPath(&chooser)->setText(qs(dir.file("sfw.exe")));
        QVERIFY(okEnabled(&chooser));
        const QString how = QLatin1String(c.how);
        if (how == "ok") {
            click(&chooser, "cmdOK");
        } else if (how == "cancel") {
            click(&chooser, "cmdCancel");
        } else if (how == "escape") {
            QTest::keyClick(txtPath(&chooser), Qt::Key_Escape);
        } else if (how == "enter") {
            QTest::keyClick(txtPath(&chooser), Qt::Key_Return);
        } else {
            chooser.close();
        }
        QVERIFY2(!chooser.isVisible(), c.how);
        QVERIFY2(IconFile() == c.expected, c.how);
        QVERIFY2(chooser.result() == c.result, c.how);
    }
}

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
    QTest::newRow("climbs further") << "{dir}/g/x/y/z/"
                                    << "{dir}/g/sage.exe";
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
    sageFolder.replace(QLatin1String("{dir}"), qs(dir.path()));
    found.replace(QLatin1String("{dir}"), qs(dir.path()));
    QCOMPARE(qs(quorvix::association::FindSageProgram(sageFolder.toStdString())), found);
}

void TestAssociationCommand::sageFolder() {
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

void TestAssociationCommand::progFileIsTheRunningExecutable() {
    const QString progFile = quorvix::association::ProgFile();
    QCOMPARE(progFile, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    QVERIFY(progFile.endsWith(QLatin1String("/test_association_command")));
}

void TestAssociationCommand::associate_data() {
    QTest::addColumn<AssociateCase>("scenario");
    const auto pressOk = [](frmIcon* chooser, const TempDir& /*dir*/) { click(chooser, "cmdOK"); };

    QTest::newRow("associate end to end") << AssociateCase{
        .files = {"Sage/sage.exe", "Sage/sfw.exe"},
        .sageFolder = "Sage/Accounts/",
        .answers = {MessageAnswer::Yes},
        .inChooser = pressOk,
        .check = [](const AssociateRun& run) {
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

            QCOMPARE(classesValue(".001"), std::optional<std::string>("001_ext"));
            QCOMPARE(classesValue("001_ext"), std::optional<std::string>("Sage Backup"));
            QCOMPARE(classesValue("001_ext\\DefaultIcon"), std::optional<std::string>(icon.toStdString()));
            QCOMPARE(classesValue("001_ext\\shell\\open\\command"),
                     std::optional<std::string>("\"" + quorvix::association::ProgFile().toStdString() + "\" \"%1\""));

            // The desktop of this side is told too: the program is the user's default for backups.
            QFile mimeApps(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"));
            QVERIFY(mimeApps.open(QIODevice::ReadOnly));
            QVERIFY(QString::fromUtf8(mimeApps.readAll()).contains(QStringLiteral("application/x-sage-backup=")));
        }};

    QTest::newRow("a desktop that cannot be told gives one message") << AssociateCase{
        // A file where the configuration folder should be: mimeapps.list cannot be written.
        .files = {"Sage/sage.exe", "config-is-a-file"},
        .sageFolder = "Sage/Accounts/",
        .configHome = "config-is-a-file",
        .answers = {MessageAnswer::Yes},
        .inChooser = pressOk,
        .check = [](const AssociateRun& run) {
            QCOMPARE(run.command.messages.texts().size(), 2); // the confirmation, then the one failure
            QVERIFY(run.command.messages.texts().at(1).startsWith(
                QStringLiteral("The desktop could not be set to open backup files with this program: ")));
            QCOMPARE(run.command.messages.shown.at(1).icon, quorvix::platform::MessageIcon::None);
            QCOMPARE(classesValue(".001"), std::optional<std::string>("001_ext")); // the registry keys stay whole
        }};

    QTest::newRow("cancel beeps and writes nothing")
        << AssociateCase{.sageFolder = "", // Sage not found
                         .inChooser = [](frmIcon* chooser, const TempDir& /*dir*/) { click(chooser, "cmdCancel"); },
                         .check =
                             [](const AssociateRun& run) {
                                 QCOMPARE(run.shownInBox.value_or(QStringLiteral("unset")), QString());
                                 QVERIFY(!run.okAtOpen.value_or(true));
                                 QCOMPARE(run.command.beeper.beeps, 1);
                                 QVERIFY(run.command.messages.shown.empty());
                                 QVERIFY(std::filesystem::is_empty(run.registry.folder()));
                             }};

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
            QVERIFY(std::filesystem::is_empty(run.registry.folder()));
        }};

    QTest::newRow("a denied root shows the two messages") << AssociateCase{
        .files = {"Sage/sage.exe"},
        .sageFolder = "Sage/Accounts/",
        .readOnlyRoots = "HKCR,HKCU", // neither the machine's classes nor the user's own may be written
        .answers = {MessageAnswer::Yes},
        .inChooser = pressOk,
        .check = [](const AssociateRun& run) {
            QCOMPARE(run.command.messages.texts().size(), 3);
            QCOMPARE(run.command.messages.texts().mid(1),
                     (QStringList{"Error: Creating Key!", "Error Setting String Value!"}));
            QCOMPARE(classesValue(".001"), std::nullopt);
        }};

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
                                 QVERIFY(run.command.messages.shown.front().text.endsWith(
                                     "Icon File: " + qs(run.dir.file("Sage/sage.exe"))));
                             }};

    QTest::newRow("the main window's Associate button") << AssociateCase{
        .files = {"Sage/sage.exe"},
        .sageFolder = "Sage/Accounts/",
        .answers = {MessageAnswer::Yes},
        .inChooser = pressOk,
        .fromMainWindow = true,
        .check = [](const AssociateRun& run) {
            QVERIFY(run.ownerless.value_or(false));
            QCOMPARE(run.command.messages.shown.size(), std::size_t{1});
            QCOMPARE(classesValue("001_ext\\DefaultIcon"), std::optional<std::string>(run.dir.file("Sage/sage.exe")));
        }};
}

void TestAssociationCommand::associate() {
    QFETCH(AssociateCase, scenario);
    const RegistrySandbox registry;
    if (!scenario.readOnlyRoots.empty()) {
        RegistrySandbox::setReadOnly(scenario.readOnlyRoots);
    }
    const TempDir dir;
    for (const std::string& name : scenario.files) {
        touch(dir.file(name));
    }
    Environment env;
    useSageFolder(env, dir, scenario.sageFolder.empty() ? std::string() : dir.file(scenario.sageFolder));
    if (!scenario.configHome.empty()) {
        env.set("XDG_CONFIG_HOME", dir.file(scenario.configHome));
    }
    Command command;
    command.messages.answers = scenario.answers;
    AssociateRun run{registry, dir, command, std::nullopt, std::nullopt, std::nullopt};
    const auto inChooser = [&run, &scenario, &dir](frmIcon* chooser) {
        run.shownInBox = txtPath(chooser)->text();
        run.okAtOpen = okEnabled(chooser);
        run.ownerless = chooser->parentWidget() == nullptr;
        scenario.inChooser(chooser, dir);
    };

    std::unique_ptr<quorvix::ui::frmMain> window;
    if (scenario.fromMainWindow) {
        window = std::make_unique<quorvix::ui::frmMain>(command.dialog, command.messages, command.beeper);
        window->load(QString());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        onChooser(inChooser);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdAssoc")), Qt::LeftButton);
    } else {
        onChooser(inChooser);
        command.run();
    }
    scenario.check(run);
}

namespace {

// Runs \p program as the user nobody, in \p env alone; its standard output, or a line saying why it failed.
QString runAsNobody(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(env.value(QStringLiteral("HOME")));
    process.setChildProcessModifier([] {
        constexpr id_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(125);
        }
    });
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return QStringLiteral("<%1 failed (%2): %3>")
            .arg(program)
            .arg(process.exitCode())
            .arg(QString::fromLocal8Bit(process.readAllStandardError()));
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

void TestAssociationCommand::ordinaryUserAssociatesInTheirOwnClasses() {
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
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), qs(home.path()));
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), qs(home.file("run")));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    env.insert(QStringLiteral("QUORVIX_SAGE_FOLDER"), qs(home.file("Sage/Accounts/")));
    const QString accounts = QString::fromUtf8(quorvix::identity::kMimeAccounts.data(),
                                               static_cast<qsizetype>(quorvix::identity::kMimeAccounts.size()));
    const auto fileType = [&] {
        return runAsNobody(QStringLiteral("xdg-mime"),
                           {QStringLiteral("query"), QStringLiteral("filetype"), qs(backup)}, env);
    };
    QVERIFY(fileType() != accounts); // nothing registered yet

    const QString program = QStringLiteral(PRESS_ASSOCIATE_PATH);
    const QString pressed = runAsNobody(program, {}, env);
    // The confirmation, and no error box after it.
    QCOMPARE(pressed, QStringLiteral("File Association\tDo you want to associate file type .001 with this program ?\n"
                                     "beeps: 0"));

    // The keys are in nobody's own classes, in nobody's own registry.
    Environment here;
    here.set("HOME", home.path());
    here.unset("XDG_CONFIG_HOME");
    here.unset("QUORVIX_REGISTRY_DIR");
    const auto userClass = [](const std::string& path) -> std::optional<std::string> {
        using namespace quorvix::platform;
        RegistryKeyPtr key;
        if (MakeRegistry()->openKey(RegistryRoot::CurrentUser, "Software\\Classes\\" + path, kKeyRead, key) !=
            kErrorSuccess) {
            return std::nullopt;
        }
        std::uint32_t size = 0;
        if (key->queryValue("", nullptr, nullptr, &size) != kErrorSuccess) {
            return std::nullopt;
        }
        std::string data(size, '\0');
        if (key->queryValue("", nullptr, reinterpret_cast<std::uint8_t*>(data.data()), &size) != kErrorSuccess) {
            return std::nullopt;
        }
        return data.substr(0, data.find('\0'));
    };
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
    QCOMPARE(
        runAsNobody(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), accounts}, env),
        launcher);
}

void TestAssociationCommand::typedCapitalsAreKeptWhereTheyNameTheFile() {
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

QUORVIX_GUI_TEST_MAIN(TestAssociationCommand)
#include "test_association_command.moc"
