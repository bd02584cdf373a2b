// The Associate command's cases that belong to Windows: the association written to the real HKEY_CLASSES_ROOT and
// read back through advapi32, the Sage folder under Program Files, and the running program as the system names it.
// What the command writes to the real classes is put back as it was afterwards, so a developer's own association of
// backup files survives the test.

#include "association_test_support.h"
#include "gui_test_main.h"
#include "platform/sage_folder.h"
#include "registry_tree_win.h"

#include <QDir>
#include <map>
#include <memory>
#include <windows.h>

using quorvix::icon::frmIcon;
using quorvix::platform::MessageAnswer;
using quorvix::test::KeyTree;
using quorvix::test::ReadKeyTree;
using quorvix::test::TempDir;
using namespace quorvix::test::association_test;

namespace {

void writeTree(HKEY parent, const std::string& path, const KeyTree& saved) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return;
    }
    for (const auto& [name, value] : saved.values) {
        (void)RegSetValueExA(key, name.c_str(), 0, value.first, value.second.data(),
                             static_cast<DWORD>(value.second.size()));
    }
    for (const auto& [name, child] : saved.children) {
        writeTree(key, name, child);
    }
    RegCloseKey(key);
}

// Keeps the classes the association touches, the user's and the machine's, and puts them back as they were when
// it ends: keys the test made are removed, keys that were there return with their values.
class ClassesKept {
public:
    ClassesKept() {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            for (const char* name : {".001", "001_ext"}) {
                Kept kept{root, std::string("Software\\Classes\\") + name, std::nullopt};
                HKEY key = nullptr;
                if (RegOpenKeyExA(root, kept.path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
                    kept.tree = ReadKeyTree(key);
                    RegCloseKey(key);
                }
                m_kept.push_back(std::move(kept));
            }
        }
    }
    ~ClassesKept() {
        for (const Kept& kept : m_kept) {
            (void)RegDeleteTreeA(kept.root, kept.path.c_str());
            (void)RegDeleteKeyA(kept.root, kept.path.c_str());
            if (kept.tree) {
                writeTree(kept.root, kept.path, *kept.tree);
            }
        }
    }
    ClassesKept(const ClassesKept&) = delete;
    ClassesKept& operator=(const ClassesKept&) = delete;

private:
    struct Kept {
        HKEY root;
        std::string path;
        std::optional<KeyTree> tree;
    };
    std::vector<Kept> m_kept;
};

// A value of HKEY_CLASSES_ROOT read with RegQueryValueExA: its type and bytes; nullopt when there is none.
std::optional<std::pair<DWORD, std::string>> classesRootValue(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(key, "", nullptr, &type, nullptr, &size);
    std::string bytes(size, '\0');
    if (rc == ERROR_SUCCESS) {
        rc = RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(bytes.data()), &size);
        bytes.resize(size);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::optional(std::pair(type, bytes)) : std::nullopt;
}

bool classesRootHas(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

std::optional<std::pair<DWORD, std::string>> sz(const std::string& text) {
    return std::pair(static_cast<DWORD>(REG_SZ), text + std::string(1, '\0'));
}

} // namespace

class TestAssociationWin : public QObject {
    Q_OBJECT

private slots:
    void associateWritesTheRealClassesRoot();
    void sageFolderUnderProgramFiles();
    void progFileIsTheRunningExecutable();
};

void TestAssociationWin::associateWritesTheRealClassesRoot() {
    // The real registry: no stand-in key, no root refused.
    Environment env;
    env.unset("QUORVIX_REGISTRY_KEY");
    env.unset("QUORVIX_REGISTRY_READ_ONLY");
    const ClassesKept kept;
    // Something of another program's under the file type, which the association leaves alone.
    {
        HKEY key = nullptr;
        QCOMPARE(RegCreateKeyExA(HKEY_CLASSES_ROOT, "001_ext\\shell\\print\\command", 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                 ERROR_SUCCESS);
        const std::string text = "print it";
        QCOMPARE(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1)),
                 ERROR_SUCCESS);
        RegCloseKey(key);
    }

    const TempDir dir;
    touch(dir.file("Sage/sage.exe"));
    useSageFolder(env, dir, dir.file("Sage/Accounts/"));
    Command command;
    command.messages.answers = {MessageAnswer::Yes};
    onChooser([](frmIcon* chooser) { click(chooser, "cmdOK"); });
    command.run();

    // The confirmation only, no error after it.
    QCOMPARE(command.messages.shown.size(), std::size_t{1});
    QCOMPARE(command.beeper.beeps, 0);
    // The chooser lower-cases a path that names the same file so: this file system ignores letter case.
    const std::string icon = QString::fromStdString(dir.file("Sage/sage.exe")).toLower().toStdString();
    QCOMPARE(command.messages.shown.front().text, expectedConfirmation(QString::fromStdString(icon)));
    QCOMPARE(classesRootValue(".001"), sz("001_ext"));
    QCOMPARE(classesRootValue("001_ext"), sz("Sage Backup"));
    QCOMPARE(classesRootValue("001_ext\\DefaultIcon"), sz(icon));
    QVERIFY(classesRootHas("001_ext\\shell"));
    QVERIFY(classesRootHas("001_ext\\shell\\open"));
    QCOMPARE(classesRootValue("001_ext\\shell\\open\\command"),
             sz("\"" + quorvix::association::ProgFile().toStdString() + "\" \"%1\""));
    QCOMPARE(classesRootValue("001_ext\\shell\\print\\command"), sz("print it"));
}

void TestAssociationWin::sageFolderUnderProgramFiles() {
    const TempDir home;
    Environment env;
    env.unset("QUORVIX_SAGE_FOLDER");
    env.set("ProgramFiles", home.file("pf"));
    env.set("ProgramFiles(x86)", home.file("pf86"));
    QCOMPARE(qs(quorvix::platform::GetSageFolder()), QString()); // Sage installed nowhere

    std::filesystem::create_directories(home.file("pf/Sage/Accounts"));
    QCOMPARE(qs(quorvix::platform::GetSageFolder()), qs(home.file("pf/Sage/Accounts/")));
    // The 32-bit programs' folder first, where a 32-bit Sage installs on a 64-bit system.
    std::filesystem::create_directories(home.file("pf86/Sage/Accounts"));
    QCOMPARE(qs(quorvix::platform::GetSageFolder()), qs(home.file("pf86/Sage/Accounts/")));

    // A configured location wins; a folder gets its separator so the search starts inside it.
    env.set("QUORVIX_SAGE_FOLDER", home.file("elsewhere"));
    std::filesystem::create_directories(home.file("elsewhere"));
    QCOMPARE(qs(quorvix::platform::GetSageFolder()), qs(home.file("elsewhere/")));
}

void TestAssociationWin::progFileIsTheRunningExecutable() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    QVERIFY(length > 0 && length < std::size(path));
    const QString progFile = quorvix::association::ProgFile();
    QCOMPARE(progFile.toLower(), QString::fromWCharArray(path, static_cast<qsizetype>(length)).toLower());
    QVERIFY(progFile.endsWith(QLatin1String("\\test_association_win.exe"), Qt::CaseInsensitive));
}

QUORVIX_GUI_TEST_MAIN(TestAssociationWin)
#include "test_association_win.moc"
