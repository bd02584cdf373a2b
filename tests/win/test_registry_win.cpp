// The registry layer, the machine-wide settings, the settings store and the association writer over the real
// advapi32 calls. Every test files its keys under names of its own and removes them afterwards.

#include "association/file_commands.h"
#include "fs/win/wide_text_win.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/system_folder.h"
#include "registry_error_of.h"
#include "settings/m_registry.h"
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

namespace quorvix {
namespace {

using test::RegistryErrorOf;

// The tests' names and texts are Unicode: converted by the program's own rule, which refuses nothing here.
std::wstring Wide(const std::string& text) {
    std::wstring wide;
    EXPECT_TRUE(fs::ToWide(text, wide)) << "not UTF-8: " << text;
    return wide;
}

std::string Utf8(const std::wstring& text) {
    std::string utf8;
    EXPECT_TRUE(fs::ToUtf8(text, utf8)) << "a lone surrogate in " << text.size() << " characters";
    return utf8;
}

// The type of a value and its data as the program sees it (a string value's text in UTF-8, terminating zeros
// included), read with the wide calls directly; nullopt when there is none. Names are UTF-8.
struct Raw {
    DWORD type = REG_NONE;
    std::string bytes;
};

bool isText(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::optional<Raw> rawValue(HKEY root, const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, Wide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::wstring wideName = Wide(name);
    Raw raw;
    DWORD size = 0;
    LONG rc = RegQueryValueExW(key, wideName.c_str(), nullptr, &raw.type, nullptr, &size);
    std::string data;
    if (rc == ERROR_SUCCESS) {
        data.assign(size, '\0');
        rc = RegQueryValueExW(key, wideName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
        data.resize(size);
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (isText(raw.type)) {
        std::wstring wide(data.size() / sizeof(wchar_t), L'\0');
        std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
        raw.bytes = Utf8(wide);
    } else {
        raw.bytes = data;
    }
    return raw;
}

// Stores a value with the wide calls: a string value's \p bytes are its UTF-8 text.
void plant(HKEY root, const std::string& path, const std::string& name, DWORD type, const std::string& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, Wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring text = Wide(bytes);
    const auto* data =
        isText(type) ? reinterpret_cast<const BYTE*>(text.data()) : reinterpret_cast<const BYTE*>(bytes.data());
    const auto size = static_cast<DWORD>(isText(type) ? text.size() * sizeof(wchar_t) : bytes.size());
    EXPECT_EQ(RegSetValueExW(key, Wide(name).c_str(), 0, type, data, size), ERROR_SUCCESS);
    RegCloseKey(key);
}

bool keyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, Wide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

std::string sz(const std::string& text) {
    return text + std::string(1, '\0');
}

std::string uniqueName(const char* stem) {
    std::random_device rd;
    return std::string(stem) + std::to_string(rd()) + std::to_string(rd());
}

class WinMachineSettings : public ::testing::Test {
protected:
    void TearDown() override { (void)RegDeleteTreeW(HKEY_LOCAL_MACHINE, Wide("SOFTWARE\\" + app).c_str()); }
    const std::string app = uniqueName("QuorvixTest");
};

// Every character survives the trip, the last one too: the stored length counts exactly one terminator.
TEST_F(WinMachineSettings, TextRoundTripsWithItsTerminatorCounted) {
    const std::vector<std::string> texts = {
        "x",
        "12/05/2026 09:30",
        "Caf\u00e9 \u20ac 100",
        "Zo\u00eb \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u65e5\u672c\u8a9e",
        std::string(5000, 'L') + "Z",
        ""};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 20));
        WriteMachineSetting(" " + app + " ", " S ", "K", text);
        const auto raw = rawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + app + "\\S", "K");
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(raw->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(raw->bytes, sz(text));
        EXPECT_EQ(ReadMachineSetting(app, "S", "K", "default"), text);
    }
}

// Names and text that no ANSI code page holds whole read back the same, and are what the system itself shows.
TEST_F(WinMachineSettings, AnyNameAndTextRoundTrip) {
    const std::string section = "Donn\u00e9es \u65e5\u672c\u8a9e";
    const std::string key = "Zo\u00eb";
    const std::string text =
        "C:\\Users\\Zo\u00eb\\Donn\u00e9es\\\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac\\SAGEBACK.001";
    WriteMachineSetting(app, section, key, text);
    const auto raw = rawValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + app + "\\" + section, key);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->bytes, sz(text));
    EXPECT_EQ(ReadMachineSetting(app, section, key, "default"), text);
    // Value names ignore letter case beyond ASCII too, as the registry compares them.
    EXPECT_EQ(ReadMachineSetting(app, section, "ZO\u00cb", "default"), text);
}

TEST_F(WinMachineSettings, MissingKeysAndValuesGiveTheDefault) {
    EXPECT_EQ(ReadMachineSetting(app, "S", "K", "default"), "default");
    plant(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + app + "\\S", "Other", REG_SZ, sz("x"));
    EXPECT_EQ(ReadMachineSetting(app, "S", "K", "default"), "default");
    EXPECT_EQ(ReadMachineSetting(app, "S", "Other", "default"), "x");
}

// A value stored without its terminator reads back whole; one with several loses exactly one.
TEST_F(WinMachineSettings, ExactLengthReads) {
    const std::string path = "SOFTWARE\\" + app + "\\S";
    plant(HKEY_LOCAL_MACHINE, path, "Bare", REG_SZ, "abc");
    plant(HKEY_LOCAL_MACHINE, path, "Empty", REG_SZ, "");
    plant(HKEY_LOCAL_MACHINE, path, "Zero", REG_SZ, std::string(1, '\0'));
    EXPECT_EQ(ReadMachineSetting(app, "S", "Bare", "default"), "abc");
    EXPECT_EQ(ReadMachineSetting(app, "S", "Empty", "default"), "");
    EXPECT_EQ(ReadMachineSetting(app, "S", "Zero", "default"), "");
}

TEST_F(WinMachineSettings, NonStringDataIsAnError) {
    const std::string path = "SOFTWARE\\" + app + "\\S";
    const DWORD number = 7;
    plant(HKEY_LOCAL_MACHINE, path, "Dword", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4));
    plant(HKEY_LOCAL_MACHINE, path, "Expand", REG_EXPAND_SZ, sz("%TEMP%"));
    EXPECT_EQ(RegistryErrorOf([&] { ReadMachineSetting(app, "S", "Dword", "d"); }),
              std::make_pair(kRegistryErrorBase + 2004, std::string("Registry data not a string")));
    EXPECT_EQ(RegistryErrorOf([&] { ReadMachineSetting(app, "S", "Expand", "d"); }),
              std::make_pair(kRegistryErrorBase + 2002, std::string("Registry data not a string")));
}

TEST_F(WinMachineSettings, DefaultNamesTheUnnamedValueOnlyWhenRead) {
    const std::string path = "SOFTWARE\\" + app + "\\S";
    plant(HKEY_LOCAL_MACHINE, path, "", REG_SZ, sz("unnamed"));
    EXPECT_EQ(ReadMachineSetting(app, "S", " (DEFAULT) ", "d"), "unnamed");
    EXPECT_EQ(ReadMachineSetting(app, "S", "(default)", "d"), "unnamed");
    WriteMachineSetting(app, "S", " (DEFAULT) ", "named");
    EXPECT_EQ(rawValue(HKEY_LOCAL_MACHINE, path, " (DEFAULT) ")->bytes, sz("named"));
    EXPECT_EQ(rawValue(HKEY_LOCAL_MACHINE, path, "")->bytes, sz("unnamed"));
}

TEST_F(WinMachineSettings, EmptyArguments) {
    EXPECT_EQ(RegistryErrorOf([&] { ReadMachineSetting("  ", "S", "K", "d"); }),
              std::make_pair(kErrorAppNameEmpty, std::string("AppName may not be empty")));
    EXPECT_EQ(RegistryErrorOf([&] { ReadMachineSetting(app, "", "K", "d"); }),
              std::make_pair(kErrorSectionEmpty, std::string("Section may not be empty")));
    EXPECT_EQ(RegistryErrorOf([&] { ReadMachineSetting(app, "S", " ", "d"); }),
              std::make_pair(kErrorKeyEmpty, std::string("Key may not be empty")));
    WriteMachineSetting(" ", "S", "K", "v");
    WriteMachineSetting(app, "S", "", "v");
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + app));
}

// The program's settings: the per-user half under HKEY_CURRENT_USER, the machine-wide half under
// HKEY_LOCAL_MACHINE\SOFTWARE. The program's own names are used, so the test runs only where the program has no
// settings yet (the test run's fresh Wine prefix), and removes what it wrote.
class WinSettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (keyExists(HKEY_CURRENT_USER, user) || keyExists(HKEY_LOCAL_MACHINE, machine)) {
            m_skipped = true;
            GTEST_SKIP() << "this machine holds the program's own settings; they are left alone";
        }
    }
    void TearDown() override {
        if (!m_skipped) {
            clear();
        }
    }
    void clear() {
        (void)RegDeleteTreeW(HKEY_CURRENT_USER, Wide(user).c_str());
        (void)RegDeleteTreeW(HKEY_LOCAL_MACHINE, Wide(machine).c_str());
    }
    const std::string user = "Software\\" + SettingsAppName();
    const std::string machine = "SOFTWARE\\" + SettingsAppName();
    bool m_skipped = false;
};

TEST_F(WinSettingsStore, BothHalvesThroughTheRealRegistry) {
    SaveProgramSetting("UpdateChk", "12/05/2026 09:30");
    EXPECT_EQ(rawValue(HKEY_CURRENT_USER, user + "\\" + ProgramSection(), "UpdateChk")->bytes, sz("12/05/2026 09:30"));
    EXPECT_EQ(rawValue(HKEY_LOCAL_MACHINE, machine + "\\" + ProgramSection(), "UpdateChk")->bytes,
              sz("12/05/2026 09:30"));
    EXPECT_EQ(GetUserProgramSetting("UpdateChk", ""), "12/05/2026 09:30");

    SaveUserProgramSetting("UpdateLog", "log text");
    EXPECT_EQ(GetProgramSetting("UpdateLog", ""), "log text");
    EXPECT_FALSE(rawValue(HKEY_LOCAL_MACHINE, machine + "\\" + ProgramSection(), "UpdateLog").has_value());

    // Found only machine-wide in "GlobalSettings": copied into both program sections and the per-user global one.
    plant(HKEY_LOCAL_MACHINE, machine + "\\GlobalSettings", "Shared", REG_SZ, sz("global text"));
    EXPECT_EQ(GetProgramSetting("Shared", "d"), "global text");
    EXPECT_EQ(rawValue(HKEY_CURRENT_USER, user + "\\GlobalSettings", "Shared")->bytes, sz("global text"));
    EXPECT_EQ(rawValue(HKEY_CURRENT_USER, user + "\\" + ProgramSection(), "Shared")->bytes, sz("global text"));
    EXPECT_EQ(rawValue(HKEY_LOCAL_MACHINE, machine + "\\" + ProgramSection(), "Shared")->bytes, sz("global text"));

    // A machine-wide value that is not a string ends the read with its error, and nothing is copied.
    const DWORD number = 1;
    plant(HKEY_LOCAL_MACHINE, machine + "\\" + ProgramSection(), "Odd", REG_DWORD,
          std::string(reinterpret_cast<const char*>(&number), 4));
    EXPECT_EQ(RegistryErrorOf([] { GetProgramSetting("Odd", "d"); }).first, kRegistryErrorBase + 2004);
    EXPECT_FALSE(rawValue(HKEY_CURRENT_USER, user + "\\" + ProgramSection(), "Odd").has_value());

    EXPECT_EQ(GetProgramSetting("Nothing", "d"), "d");
    EXPECT_EQ(GetUserProgramSetting("Nothing", "d"), "d");
}

// The association keys, read back from HKEY_CLASSES_ROOT with the registry's own calls.
class WinAssociation : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& classes : {std::string("Software\\Classes\\")}) {
            for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
                (void)RegDeleteTreeW(root, Wide(classes + extension).c_str());
                (void)RegDeleteTreeW(root, Wide(classes + fileType).c_str());
            }
        }
        (void)RegDeleteTreeW(HKEY_CLASSES_ROOT, Wide(extension).c_str());
        (void)RegDeleteTreeW(HKEY_CLASSES_ROOT, Wide(fileType).c_str());
    }
    bool associate(const std::string& icon) {
        return association::WriteFileAssociation([this](const std::string& text) { shown.push_back(text); }, extension,
                                                 kProgram, fileType, "Sage Backup", icon);
    }

    const std::string extension = "." + uniqueName("qvx");
    const std::string fileType = uniqueName("qvx") + "_ext";
    const std::string kProgram = "C:\\Program Files\\Velmor\\quorvix.exe";
    std::vector<std::string> shown;
};

TEST_F(WinAssociation, TheKeysReadBackFromClassesRoot) {
    ASSERT_TRUE(associate("C:\\Program Files (x86)\\Sage\\Accounts\\sage.exe"));
    EXPECT_TRUE(shown.empty());
    const auto value = [](const std::string& path) {
        const auto raw = rawValue(HKEY_CLASSES_ROOT, path, "");
        return raw && raw->type == REG_SZ ? raw->bytes : std::string("<none>");
    };
    EXPECT_EQ(value(extension), sz(fileType));
    EXPECT_EQ(value(fileType), sz("Sage Backup"));
    EXPECT_EQ(value(fileType + "\\DefaultIcon"), sz("C:\\Program Files (x86)\\Sage\\Accounts\\sage.exe"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, fileType + "\\shell"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, fileType + "\\shell\\open"));
    EXPECT_EQ(value(fileType + "\\shell\\open\\command"), sz("\"" + kProgram + "\" \"%1\""));

    // A second run with another icon replaces that value only; a further verb of the user's stays.
    plant(HKEY_CLASSES_ROOT, fileType + "\\shell\\print\\command", "", REG_SZ, sz("print it"));
    ASSERT_TRUE(associate("C:\\Sage\\sfw.exe"));
    EXPECT_EQ(value(fileType + "\\DefaultIcon"), sz("C:\\Sage\\sfw.exe"));
    EXPECT_EQ(value(fileType + "\\shell\\open\\command"), sz("\"" + kProgram + "\" \"%1\""));
    EXPECT_EQ(value(fileType + "\\shell\\print\\command"), sz("print it"));
    EXPECT_TRUE(shown.empty());

    // A Sage folder in a user's own profile, with letters no ANSI code page holds whole.
    const std::string profile = "C:\\Users\\Zo\u00eb\\Donn\u00e9es \u65e5\u672c\u8a9e\\sage.exe";
    ASSERT_TRUE(associate(profile));
    EXPECT_EQ(value(fileType + "\\DefaultIcon"), sz(profile));
    EXPECT_TRUE(shown.empty());
}

// Which classes hold the association's keys, read straight from the user's and the machine's, never through the
// merged view: "user", "machine", "both" (parted, as it must never be), "none", or "partly ..." when some of its keys
// are missing there.
std::string whereKeysAre(const std::string& extension, const std::string& fileType) {
    const std::string keys[] = {extension, fileType, fileType + "\\DefaultIcon", fileType + "\\shell\\open\\command"};
    std::string where[2];
    const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    const char* names[] = {"user", "machine"};
    for (int i = 0; i < 2; ++i) {
        int held = 0;
        for (const std::string& key : keys) {
            held += keyExists(roots[i], "Software\\Classes\\" + key) ? 1 : 0;
        }
        where[i] = held == 0 ? "" : held == 4 ? names[i] : std::string("partly ") + names[i];
    }
    if (!where[0].empty() && !where[1].empty()) {
        return "both: " + where[0] + ", " + where[1];
    }
    return where[0].empty() ? (where[1].empty() ? "none" : where[1]) : where[0];
}

// Everyone may do \p access to \p key, and nothing more; false when the key's access list could not be set.
bool AllowEveryoneOnly(HKEY key, DWORD access) {
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = access;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    wchar_t everyone[] = L"EVERYONE";
    entry.Trustee.ptstrName = everyone;
    PACL list = nullptr;
    if (SetEntriesInAclW(1, &entry, nullptr, &list) != ERROR_SUCCESS) {
        return false;
    }
    const DWORD rc =
        SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, list, nullptr);
    LocalFree(list);
    return rc == ERROR_SUCCESS;
}

// For as long as it lives, this process's HKEY_LOCAL_MACHINE is a key of the test's own whose Software\Classes
// everyone may read and nobody may write, as the machine's classes are to a user who is not an administrator: the
// system refuses the program's own RegCreateKeyExW of them for writing with ERROR_ACCESS_DENIED.
class MachineClassesRefused {
public:
    explicit MachineClassesRefused(const std::string& path) : m_path(Wide(path)) {
        HKEY classes = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, (m_path + L"\\Software\\Classes").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &classes, nullptr) != ERROR_SUCCESS) {
            return;
        }
        const bool restricted = AllowEveryoneOnly(classes, KEY_READ);
        RegCloseKey(classes);
        if (restricted && RegOpenKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, KEY_READ, &m_machine) == ERROR_SUCCESS) {
            m_active = RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_machine) == ERROR_SUCCESS;
        }
    }
    ~MachineClassesRefused() {
        (void)RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (m_machine != nullptr) {
            RegCloseKey(m_machine);
        }
        // The owner may always give the rights back, and then remove the keys.
        HKEY classes = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, (m_path + L"\\Software\\Classes").c_str(), 0, WRITE_DAC, &classes) ==
            ERROR_SUCCESS) {
            (void)AllowEveryoneOnly(classes, KEY_ALL_ACCESS);
            RegCloseKey(classes);
        }
        (void)RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    }
    MachineClassesRefused(const MachineClassesRefused&) = delete;
    MachineClassesRefused& operator=(const MachineClassesRefused&) = delete;

    [[nodiscard]] bool active() const { return m_active; }

private:
    std::wstring m_path;
    HKEY m_machine = nullptr;
    bool m_active = false;
};

// Where the keys go is decided once for the whole association, at the real registry: a program installed for one
// user (inside the user's own folders) writes the user's classes always; one installed for every user the machine's
// where the user may write them, the user's where not, and the user's when they already hold the extension (another
// program associated it for this user: the keys follow it there rather than parting from it). The machine's
// classes refuse as Windows refuses them (MachineClassesRefused): by their access list, at the program's own
// RegCreateKeyExW.
TEST_F(WinAssociation, WhereTheKeysGoIsDecidedOnceForTheWholeAssociation) {
    const std::vector<std::string> userFolders = platform::UserOwnFolders();
    ASSERT_FALSE(userFolders.empty());
    const std::string perUser = userFolders.front() + "\\AppData\\Local\\Programs\\Zo\u00eb \u65e5\u672c\\quorvix.exe";
    ASSERT_EQ(association::AssociationScope(perUser, userFolders), platform::ClassesScope::User);
    struct Case {
        const char* what;
        const std::string& program;
        bool usersOwnExtension;
        bool machineRefuses;
        const char* expected;
    };
    const Case cases[] = {
        {"for every user, by an administrator", kProgram, false, false, "machine"},
        {"for every user, by a standard user", kProgram, false, true, "user"},
        {"for every user, the user's classes holding the extension", kProgram, true, false, "user"},
        {"for every user, a standard user whose classes hold the extension", kProgram, true, true, "user"},
        {"for one user, by an administrator", perUser, false, false, "user"},
        {"for one user, by a standard user", perUser, false, true, "user"},
        {"for one user, the user's classes holding the extension", perUser, true, false, "user"},
    };
    const std::string refusedPath = "Software\\Quorvix test registries\\" + uniqueName("machine");
    for (const Case& c : cases) {
        TearDown();
        shown.clear();
        if (c.usersOwnExtension) {
            // Another archiver's association of the user's own.
            plant(HKEY_CURRENT_USER, "Software\\Classes\\" + extension, "", REG_SZ, sz("Archiver.001"));
        }
        bool written = false;
        if (c.machineRefuses) {
            const MachineClassesRefused refused(refusedPath);
            ASSERT_TRUE(refused.active()) << c.what;
            // The system itself refuses, before the program asks.
            HKEY probe = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &probe, nullptr),
                      ERROR_ACCESS_DENIED)
                << c.what;
            written =
                association::WriteFileAssociation([this](const std::string& text) { shown.push_back(text); }, extension,
                                                  c.program, fileType, "Sage Backup", "C:\\Sage\\sage.exe");
        } else {
            written =
                association::WriteFileAssociation([this](const std::string& text) { shown.push_back(text); }, extension,
                                                  c.program, fileType, "Sage Backup", "C:\\Sage\\sage.exe");
        }
        EXPECT_TRUE(written) << c.what;
        EXPECT_TRUE(shown.empty()) << c.what;
        EXPECT_EQ(whereKeysAre(extension, fileType), c.expected) << c.what;
        const HKEY classes = std::string(c.expected) == "user" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        const auto value = [&](const std::string& path) {
            const auto raw = rawValue(classes, "Software\\Classes\\" + path, "");
            return raw ? raw->bytes : std::string("<none>");
        };
        EXPECT_EQ(value(extension), sz(fileType)) << c.what;
        EXPECT_EQ(value(fileType + "\\shell\\open\\command"), sz("\"" + c.program + "\" \"%1\"")) << c.what;
    }
    // Neither classes to be had: the association fails whole, and the machine's are left as they were.
    ASSERT_TRUE(platform::SetEnvironmentText("QUORVIX_REGISTRY_READ_ONLY", "HKCU"));
    TearDown();
    shown.clear();
    bool written = false;
    {
        const MachineClassesRefused refused(refusedPath);
        ASSERT_TRUE(refused.active());
        written = associate("C:\\Sage\\sage.exe");
    }
    (void)platform::SetEnvironmentText("QUORVIX_REGISTRY_READ_ONLY", "");
    EXPECT_FALSE(written);
    EXPECT_EQ(shown, (std::vector<std::string>{"Error: Creating Key!", "Error Setting String Value!"}));
    EXPECT_EQ(whereKeysAre(extension, fileType), "none");
}

// A user who is not an administrator: the machine's classes refuse the association, which then goes whole to the
// user's own classes (HKEY_CURRENT_USER\Software\Classes), as Windows shows them through HKEY_CLASSES_ROOT. The
// roots stand in as keys of the test's own, with the machine's classes refused.
TEST_F(WinAssociation, TheUsersClassesTakeItWhereTheMachinesRefuse) {
    const std::string standIn = "Software\\Quorvix test registries\\" + uniqueName("fallback");
    const std::string userClasses = standIn + "\\HKCU\\Software\\Classes\\";
    ASSERT_TRUE(platform::SetEnvironmentText("QUORVIX_REGISTRY_KEY", standIn));
    ASSERT_TRUE(platform::SetEnvironmentText("QUORVIX_REGISTRY_READ_ONLY", "HKCR"));
    const std::string icon = "C:\\Users\\Zo\u00eb\\Donn\u00e9es\\sage.exe";
    const bool written = associate(icon);
    const auto value = [&](const std::string& path) {
        const auto raw = rawValue(HKEY_CURRENT_USER, userClasses + path, "");
        return raw ? raw->bytes : std::string("<none>");
    };
    EXPECT_TRUE(written);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(value(extension), sz(fileType));
    EXPECT_EQ(value(fileType), sz("Sage Backup"));
    EXPECT_EQ(value(fileType + "\\DefaultIcon"), sz(icon));
    EXPECT_EQ(value(fileType + "\\shell\\open\\command"), sz("\"" + kProgram + "\" \"%1\""));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, standIn + "\\HKCR\\" + extension));

    // Neither classes may be written: the association fails whole, with its messages, and nothing is left.
    ASSERT_TRUE(platform::SetEnvironmentText("QUORVIX_REGISTRY_READ_ONLY", "HKCR,HKCU"));
    const std::string other = "." + uniqueName("qvx");
    EXPECT_FALSE(association::WriteFileAssociation([this](const std::string& text) { shown.push_back(text); }, other,
                                                   kProgram, fileType + "x", "Sage Backup", icon));
    EXPECT_FALSE(shown.empty());
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, userClasses + other));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, standIn + "\\HKCR\\" + other));

    (void)platform::SetEnvironmentText("QUORVIX_REGISTRY_READ_ONLY", "");
    (void)platform::SetEnvironmentText("QUORVIX_REGISTRY_KEY", "");
    (void)RegDeleteTreeW(HKEY_CURRENT_USER, Wide(standIn).c_str());
}

} // namespace
} // namespace quorvix
