// The machine-wide settings and the settings store, against real SQLite registries in a temporary folder.

#include "platform/registry.h"
#include "registry_error_of.h"
#include "registry_sandbox.h"
#include "settings/m_registry.h"
#include "settings/setting_fallback.h"
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace {

using namespace quorvix;
using platform::RegistryKeyPtr;
using platform::RegistryRoot;
using test::RegistryErrorOf;
using test::RegistrySandbox;

// ReadMachineSetting returns this text like any other, while the settings store takes a stored
// copy of it as a missing value.
const std::string kMarker(kSettingNotFound);

// The stored bytes of a value, read past the layer under test; nullopt when the key or value is not there.
std::optional<std::string> stored(RegistryRoot root, const std::string& path, const std::string& name,
                                  std::uint32_t* type = nullptr) {
    RegistryKeyPtr key;
    if (platform::SystemRegistry().openKey(root, path, platform::kKeyRead, key) != platform::kErrorSuccess) {
        return std::nullopt;
    }
    std::string data;
    // Any error code gives nullopt, here and above, so a caller cannot tell an absent value from
    // one that could not be read. The bytes come back with the terminating zero if one was stored,
    // which is why expectations are wrapped in sz.
    if (platform::QueryValueBytes(*key, name, data, type) != platform::kErrorSuccess) {
        return std::nullopt;
    }
    return data;
}

// Goes straight to the registry, so a test can store what the settings functions would not write:
// another type, no data, or text without its terminating zero. The stored length is data.size(),
// so the terminator must come from sz. A failed ASSERT leaves only this helper, and the calling
// test goes on.
void plant(RegistryRoot root, const std::string& path, const std::string& name, std::uint32_t type,
           const std::string& data) {
    RegistryKeyPtr key;
    ASSERT_EQ(platform::SystemRegistry().createKey(root, path, platform::kKeyAllAccess, key), platform::kErrorSuccess);
    ASSERT_EQ(key->setValue(name, type, reinterpret_cast<const std::uint8_t*>(data.data()),
                            static_cast<std::uint32_t>(data.size())),
              platform::kErrorSuccess);
}

// The terminating zero is part of the stored data and counts in its length: "abc" becomes four
// bytes.
std::string sz(const std::string& text) {
    return text + std::string(1, '\0');
}

class MachineSettingTest : public ::testing::Test {
protected:
    RegistrySandbox sandbox;
};

// The application name is checked first, then the section, then the key, and text of spaces alone
// counts as empty. So "Acme" with a section of two spaces and an empty key is reported as an empty
// section, not an empty key.
TEST_F(MachineSettingTest, ArgumentChecksInOrder) {
    struct Case {
        const char* app;
        const char* section;
        const char* key;
        std::int32_t number;
        const char* message;
    };
    const Case cases[] = {
        {"", "S", "K", -2147220504, "AppName may not be empty"},
        {"   ", "S", "K", -2147220504, "AppName may not be empty"},
        {"", "", "", -2147220504, "AppName may not be empty"},
        {"Acme", "", "K", -2147220503, "Section may not be empty"},
        {"Acme", "  ", "", -2147220503, "Section may not be empty"},
        {"Acme", "S", "", -2147220502, "Key may not be empty"},
        {"Acme", "S", "    ", -2147220502, "Key may not be empty"},
    };
    for (const Case& c : cases) {
        const auto [number, message] = RegistryErrorOf([&] { (void)ReadMachineSetting(c.app, c.section, c.key, "d"); });
        EXPECT_EQ(number, c.number) << c.app << "|" << c.section << "|" << c.key;
        EXPECT_EQ(message, c.message);
        // The write ignores the same arguments silently, and writes nothing.
        WriteMachineSetting(c.app, c.section, c.key, "value");
    }
    // Looked at once, after the loop, since one accepted write in any round would have left the
    // database file behind. The refused reads must not create it either.
    EXPECT_FALSE(std::filesystem::exists(sandbox.database("HKEY_LOCAL_MACHINE")));
}

// Spaces around the application and section are dropped when the path is built, but those in a key
// belong to its name. " K " and "K" are thus two values, and reading "K" finds nothing and gives
// the default.
TEST_F(MachineSettingTest, PathIsTrimmedAndTheKeyIsNot) {
    WriteMachineSetting(" Acme ", " S ", " K ", "spaced key");
    EXPECT_EQ(stored(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", " K "), sz("spaced key"));
    EXPECT_EQ(stored(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", "K"), std::nullopt);
    EXPECT_EQ(ReadMachineSetting("Acme", "S", " K ", "d"), "spaced key");
    EXPECT_EQ(ReadMachineSetting("  Acme", "S  ", "K", "d"), "d");
}

TEST_F(MachineSettingTest, DefaultKeyReadsTheUnnamedValueAndIsWrittenLiterally) {
    plant(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", "", platform::kRegSz, sz("unnamed"));
    WriteMachineSetting("Acme", "S", " (DEFAULT) ", "literal");
    EXPECT_EQ(stored(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", " (DEFAULT) "), sz("literal"));
    EXPECT_EQ(stored(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", ""), sz("unnamed"));
    // Reading trims the key and ignores its letter case to recognise "(default)", and then takes
    // the unnamed value. What was written as " (DEFAULT) " is therefore not what a read of the
    // same key returns.
    for (const char* key : {" (DEFAULT) ", "(default)", "(Default)  "}) {
        EXPECT_EQ(ReadMachineSetting("Acme", "S", key, "d"), "unnamed") << key;
    }
}

// The default stands in only for a missing key or value. Once a value of the string type exists,
// its text is returned, however short, with the terminating zero removed if there is one.
TEST_F(MachineSettingTest, WhatAReadGives) {
    plant(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", "empty", platform::kRegSz, sz(""));
    plant(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", "zero length", platform::kRegSz, "");
    plant(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", "no terminator", platform::kRegSz, "abc");
    plant(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", "marker", platform::kRegSz, sz(kMarker));
    struct Case {
        const char* app;
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        {"Missing", "K", "the default"},          // no such key
        {"Acme", "K", "the default"},             // no such value in an existing key
        {"Acme", "empty", ""},                    // the empty string, not the default
        {"Acme", "zero length", ""},              // no data at all
        {"Acme", "no terminator", "abc"},         // written by another program without its zero
        {"Acme", "EMPTY", ""},                    // names ignore letter case
        {"Acme", "marker", "GETSETTINGNOTFOUND"}, // the layer has no marker of its own
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadMachineSetting(c.app, "S", c.key, "the default"), c.expected) << c.app << " " << c.key;
    }
}

TEST_F(MachineSettingTest, TextReadsBackUnchanged) {
    // The third text is shorter than the second, 6 bytes after 18, and replaces it under the same
    // key, so a leftover tail would show in the stored bytes. The fourth has bytes above 0x7F,
    // which must pass without conversion, and the last is 100001 bytes long.
    const std::string texts[] = {"x", "ends with a space ", "a\tb\r\nc", std::string("caf\xE9 \x80\xFF", 7),
                                 std::string(100000, 'z') + "!"};
    for (const std::string& text : texts) {
        WriteMachineSetting("Acme", "S", "K", text);
        EXPECT_EQ(stored(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", "K"), sz(text));
        EXPECT_EQ(ReadMachineSetting("Acme", "S", "K", "d"), text);
    }
}

// A value of the wrong type raises an error instead of giving the default, and its number tells
// the type: the offset past 2000 is 2 for an expandable string, 3 for binary and 4 for a DWORD,
// the usual Windows type numbers.
TEST_F(MachineSettingTest, ErrorsTheReadReports) {
    plant(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", "dword", platform::kRegDword, std::string("\1\0\0\0", 4));
    plant(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", "expand", platform::kRegExpandSz, sz("%PATH%"));
    // With no data at all, this value can be refused only for its type; a plain string of zero
    // length reads as "" instead.
    plant(RegistryRoot::LocalMachine, "SOFTWARE\\Acme\\S", "binary", platform::kRegBinary, "");
    struct Case {
        const char* key;
        std::int32_t number;
    };
    for (const Case c :
         {Case{"dword", -2147221504 + 2004}, Case{"expand", -2147221504 + 2002}, Case{"binary", -2147221504 + 2003}}) {
        const auto [number, message] = RegistryErrorOf([&] { (void)ReadMachineSetting("Acme", "S", c.key, "d"); });
        EXPECT_EQ(number, c.number) << c.key;
        EXPECT_EQ(message, "Registry data not a string") << c.key;
    }

    // A machine-wide store that is not a database cannot be opened: an error, not the default.
    std::ofstream(sandbox.database("HKEY_LOCAL_MACHINE"), std::ios::binary | std::ios::trunc) << std::string(4096, 'Q');
    const auto [number, message] = RegistryErrorOf([] { (void)ReadMachineSetting("Acme", "S", "K", "d"); });
    // When the store cannot be opened, the number is the same base plus 2000 plus the platform's
    // own error code, so the cause can be worked out from it.
    EXPECT_EQ(number, -2147221504 + 2000 + platform::kErrorRegistryCorrupt);
    EXPECT_EQ(message, "Could not open registry section");
    WriteMachineSetting("Acme", "S", "K", "value"); // silent
}

TEST_F(MachineSettingTest, WriteWithoutRightsReturnsAndChangesNothing) {
    WriteMachineSetting("Acme", "S", "K", "before");
    RegistrySandbox::setReadOnly("HKLM");
    WriteMachineSetting("Acme", "S", "K", "after");
    // Here the key would have to be created first, whereas the write above meets one that exists.
    // Neither refusal is reported, so only reading back shows the outcome.
    WriteMachineSetting("Acme", "New", "K", "after");
    EXPECT_EQ(ReadMachineSetting("Acme", "S", "K", "d"), "before");
    EXPECT_EQ(ReadMachineSetting("Acme", "New", "K", "d"), "d");
}

// ---- The settings store ----

class SettingsStoreTest : public ::testing::Test {
protected:
    RegistrySandbox sandbox;
    const std::string user = "Software\\Velmor Software\\";
    const std::string machine = "SOFTWARE\\Velmor Software\\";
    const std::string program = "Velmor Sage 50 Orvanta";
    const std::string global = "GlobalSettings";

    // Reads past the settings store, because GetProgramSetting can itself copy a value into the
    // per-user store and so change what is being checked.
    [[nodiscard]] std::optional<std::string> perUser(const std::string& section, const std::string& key) const {
        return stored(RegistryRoot::CurrentUser, user + section, key);
    }
    [[nodiscard]] std::optional<std::string> machineWide(const std::string& section, const std::string& key) const {
        return stored(RegistryRoot::LocalMachine, machine + section, key);
    }
};

TEST_F(SettingsStoreTest, NamesComeFromTheProgramsIdentity) {
    EXPECT_EQ(SettingsAppName(), "Velmor Software");
    EXPECT_EQ(ProgramSection(), program);
}

TEST_F(SettingsStoreTest, SavesGoToTheirStores) {
    SaveProgramSetting("UpdateChk", "01/02/2026 10:30");
    SaveUserProgramSetting("UpdateLog", "user only");
    SaveGlobalSetting("Shared", "for every program");

    EXPECT_EQ(perUser(program, "UpdateChk"), sz("01/02/2026 10:30"));
    EXPECT_EQ(machineWide(program, "UpdateChk"), sz("01/02/2026 10:30"));
    EXPECT_EQ(perUser(program, "UpdateLog"), sz("user only"));
    EXPECT_EQ(machineWide(program, "UpdateLog"), std::nullopt);
    EXPECT_EQ(perUser(global, "Shared"), sz("for every program"));
    EXPECT_EQ(machineWide(global, "Shared"), sz("for every program"));

    for (const char* key : {"UpdateChk", "UpdateLog"}) {
        EXPECT_EQ(GetProgramSetting(key, ""), GetUserProgramSetting(key, "")) << key;
    }
    EXPECT_EQ(GetUserProgramSetting("UpdateLog", ""), "user only");
    EXPECT_EQ(GetGlobalSetting("Shared", ""), "for every program");
}

// A machine-wide value read is copied into the user's settings; the update's trusted key and server are not: they
// follow the machine-wide value when it changes, unless the user has a value of their own.
TEST_F(SettingsStoreTest, MachineValueIsCopiedToTheUserWhenRead) {
    struct Case {
        const char* key;
        bool fromGlobal; // stored in the machine-wide "GlobalSettings" instead of the program's section
        bool copied;
    };
    // The lower-case name shows that the exception from copying ignores letter case, and the last
    // case that it also holds for a value found in the global section.
    for (const Case& c :
         {Case{"UpdateChk", false, true}, Case{"UpdatePublicKey", false, false}, Case{"UpdateServerHost", false, false},
          Case{"updateserverhost", false, false}, Case{"UpdateServerHost", true, false}}) {
        // A sandbox for each case: "UpdateServerHost" occurs more than once, and a user value
        // saved in one round would be read first in the next.
        const RegistrySandbox fresh;
        const std::string section = c.fromGlobal ? global : program;
        // SaveProgramSetting would also fill the per-user store, and then the read could not be
        // seen to copy anything.
        WriteMachineSetting(SettingsAppName(), section, c.key, "first");
        EXPECT_EQ(GetProgramSetting(c.key, ""), "first") << c.key;
        EXPECT_EQ(perUser(program, c.key), c.copied ? std::optional<std::string>(sz("first")) : std::nullopt) << c.key;
        EXPECT_EQ(perUser(global, c.key), std::nullopt) << c.key;
        EXPECT_EQ(c.fromGlobal ? machineWide(program, c.key) : machineWide(global, c.key), std::nullopt) << c.key;
        WriteMachineSetting(SettingsAppName(), section, c.key, "second");
        // A copied value now hides the machine-wide one, so the read still gives "first"; without
        // a copy it follows the change to "second".
        EXPECT_EQ(GetProgramSetting(c.key, ""), c.copied ? "first" : "second") << c.key;
        if (!c.copied) {
            // The user's own value, once set, comes first.
            SaveUserProgramSetting(c.key, "the user's");
            EXPECT_EQ(GetProgramSetting(c.key, ""), "the user's") << c.key;
        }
    }
}

// A value found only in the machine-wide global section is copied to the user's global section for
// each default tried here. With an ordinary default, such as "", it is also saved in the program's
// section of both stores. With the marker as default that second step is left out, so a caller can
// look a value up without making it the program's own.
TEST_F(SettingsStoreTest, GlobalFallBackCopiesIntoTheProgramSectionUnlessTheDefaultIsTheMarker) {
    struct Case {
        std::string defaultValue;
        bool copiedToProgram;
    };
    for (const Case& c : {Case{"", true}, Case{"other", true}, Case{kMarker, false}}) {
        // A copy left in the program's section by one round would be found first in the next,
        // which would then never reach the global section.
        const RegistrySandbox fresh;
        WriteMachineSetting(SettingsAppName(), global, "Only", "global text");
        EXPECT_EQ(GetProgramSetting("Only", c.defaultValue), "global text") << c.defaultValue;
        EXPECT_EQ(perUser(global, "Only"), sz("global text"));
        const std::optional<std::string> copy =
            c.copiedToProgram ? std::optional<std::string>(sz("global text")) : std::nullopt;
        EXPECT_EQ(perUser(program, "Only"), copy) << c.defaultValue;
        EXPECT_EQ(machineWide(program, "Only"), copy) << c.defaultValue;
    }
}

TEST_F(SettingsStoreTest, StoredEmptyTextIsFoundAndStoredMarkerIsMissing) {
    WriteMachineSetting(SettingsAppName(), program, "Empty", "machine");
    // An empty text the user stored is a value of its own and hides the machine-wide "machine".
    SaveUserProgramSetting("Empty", "");
    EXPECT_EQ(GetProgramSetting("Empty", "d"), "");
    EXPECT_EQ(GetUserProgramSetting("Empty", "d"), "");

    // A stored marker is passed over as if nothing were there. With no other value the default
    // comes back, and once the global section holds one, the same read goes on to it.
    SaveUserProgramSetting("Marked", kMarker);
    EXPECT_EQ(GetProgramSetting("Marked", "d"), "d");
    EXPECT_EQ(GetUserProgramSetting("Marked", "d"), "d");
    WriteMachineSetting(SettingsAppName(), global, "Marked", "global");
    EXPECT_EQ(GetProgramSetting("Marked", "d"), "global");

    SaveGlobalSetting("GlobalMarked", kMarker);
    EXPECT_EQ(GetGlobalSetting("GlobalMarked", "d"), "d");
}

TEST_F(SettingsStoreTest, NothingStoredGivesTheDefaultAndWritesNothing) {
    EXPECT_EQ(GetProgramSetting("UpdateChk", "d1"), "d1");
    EXPECT_EQ(GetUserProgramSetting("UpdateChk", "d2"), "d2");
    EXPECT_EQ(GetGlobalSetting("UpdateChk", "d3"), "d3");
    EXPECT_EQ(GetProgramSetting("UpdateChk", kMarker), kMarker);
    // Opening a store just to read must not create its database file, so the folder is still
    // empty.
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.folder()));
}

// The per-user value is saved and the refused machine-wide one is given up without an error, so a
// user without rights to the machine-wide store can still save settings.
TEST_F(SettingsStoreTest, MachineStoreThatCannotBeWrittenDoesNotStopASave) {
    RegistrySandbox::setReadOnly("HKLM");
    SaveProgramSetting("NewUpdate", "Y");
    SaveGlobalSetting("G", "g");
    EXPECT_EQ(perUser(program, "NewUpdate"), sz("Y"));
    EXPECT_EQ(perUser(global, "G"), sz("g"));
    EXPECT_EQ(machineWide(program, "NewUpdate"), std::nullopt);
}

TEST_F(SettingsStoreTest, FailuresPassToTheCallerUnchanged) {
    // The per-user store refuses: the save fails before the machine-wide store is touched.
    RegistrySandbox::setReadOnly("HKCU");
    const auto [saveNumber, saveMessage] = RegistryErrorOf([] { SaveProgramSetting("UpdateChk", "x"); });
    EXPECT_EQ(saveNumber, -2147221504 + 2000 + platform::kErrorAccessDenied);
    EXPECT_EQ(saveMessage, "Could not open registry section");
    // Absence here proves the order: had the machine-wide store been written first, it accepts
    // writes and would now hold "x".
    EXPECT_EQ(machineWide(program, "UpdateChk"), std::nullopt);
    // Writes are allowed again, so that the missing copies checked below mean that the read
    // stopped, not that a copy was refused.
    RegistrySandbox::setReadOnly("");

    // A machine-wide value that is not a string: the read's error, and nothing copied.
    plant(RegistryRoot::LocalMachine, machine + program, "UpdateChk", platform::kRegDword, std::string("\1\0\0\0", 4));
    plant(RegistryRoot::LocalMachine, machine + global, "G", platform::kRegExpandSz, sz("%x%"));
    // Three ways to reach a bad value: in the program's own section, through the fall back from
    // there to the global section, and by a global read.
    for (const auto& read : std::vector<std::function<void()>>{[] { (void)GetProgramSetting("UpdateChk", "d"); },
                                                               [] { (void)GetProgramSetting("G", "d"); },
                                                               [] { (void)GetGlobalSetting("G", "d"); }}) {
        const auto [number, message] = RegistryErrorOf(read);
        EXPECT_TRUE(number == -2147221504 + 2004 || number == -2147221504 + 2002) << number;
        EXPECT_EQ(message, "Registry data not a string");
    }
    EXPECT_EQ(perUser(program, "UpdateChk"), std::nullopt);
    EXPECT_EQ(perUser(global, "G"), std::nullopt);
    EXPECT_EQ(perUser(program, "G"), std::nullopt);
    // The per-user read sees only its own store.
    EXPECT_EQ(GetUserProgramSetting("UpdateChk", "d"), "d");
}

// Saved together: both stores or neither, whichever of them refuses.
TEST_F(SettingsStoreTest, SavedTogetherOrNotAtAll) {
    const std::vector<std::pair<std::string, std::string>> values{{"UpdatePublicKey", "key"},
                                                                  {"UpdateServerHost", "host:1"}};
    // One key has an earlier value and the other has none, so a failed save must leave "before" in
    // place and the second key absent.
    SaveUserProgramSetting("UpdateServerHost", "before");
    RegistrySandbox::setReadOnly("HKLM");
    // The two refusals are reported differently: false when the machine-wide store refuses, an
    // error when the per-user store does. The last argument asks for the machine-wide store as
    // well; with false, as further down, only the user's is written.
    EXPECT_FALSE(SaveSettingsTogether(SettingsAppName(), program, values, true));
    RegistrySandbox::setReadOnly("HKCU");
    const auto [number, message] =
        RegistryErrorOf([&] { (void)SaveSettingsTogether(SettingsAppName(), program, values, true); });
    EXPECT_EQ(number, -2147221504 + 2000 + platform::kErrorAccessDenied);
    EXPECT_EQ(message, "Could not open registry section");
    RegistrySandbox::setReadOnly("");
    for (const char* key : {"UpdatePublicKey", "UpdateServerHost"}) {
        EXPECT_EQ(machineWide(program, key), std::nullopt) << key;
    }
    EXPECT_EQ(perUser(program, "UpdateServerHost"), sz("before"));
    EXPECT_EQ(perUser(program, "UpdatePublicKey"), std::nullopt);

    EXPECT_TRUE(SaveSettingsTogether(SettingsAppName(), program, values, false));
    EXPECT_EQ(perUser(program, "UpdateServerHost"), sz("host:1"));
    EXPECT_EQ(machineWide(program, "UpdateServerHost"), std::nullopt);
    EXPECT_TRUE(SaveSettingsTogether(SettingsAppName(), program, values, true));
    EXPECT_EQ(machineWide(program, "UpdatePublicKey"), sz("key"));
    EXPECT_EQ(machineWide(program, "UpdateServerHost"), sz("host:1"));
}

} // namespace

namespace {

// The error \p read raised, which must raise one.
RegistryError errorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const RegistryError& error) {
        return error;
    }
    // ADD_FAILURE records the failure without leaving the function, so something must still be
    // returned.
    ADD_FAILURE() << "no error raised";
    return {0, ""};
}

} // namespace

// The diagnostic of a failed read names what went wrong, not only which step failed.
TEST_F(SettingsStoreTest, FailureCausesAreNamed) {
    plant(RegistryRoot::CurrentUser, user + program, "Dword", platform::kRegDword, std::string("\1\0\0\0", 4));
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> call;
        const char* cause;
    };
    // The cases run in this order on one sandbox and build on each other: the third makes the
    // per-user store refuse writes, the fourth lifts that before overwriting the database, and its
    // random bytes stay for the check after the loop. The first two expect no cause, for their
    // errors do not come from opening a store.
    const std::vector<Case> cases = {
        {"a value of another type", [] {}, [] { (void)GetUserProgramSetting("Dword", "d"); }, ""},
        {"a blank key", [] {}, [] { (void)GetUserProgramSetting(" ", "d"); }, ""},
        {"a store that refuses writes", [] { RegistrySandbox::setReadOnly("HKCU"); },
         [] { SaveProgramSetting("UpdateChk", "x"); }, "permission denied"},
        {"a store of random bytes",
         [this] {
             RegistrySandbox::setReadOnly("");
             std::ofstream(sandbox.database("HKEY_CURRENT_USER"), std::ios::binary | std::ios::trunc)
                 << std::string(4096, '\x9c');
         },
         [] { (void)GetUserProgramSetting("UpdateChk", "d"); }, "not a settings database"},
    };
    for (const Case& c : cases) {
        c.prepare();
        EXPECT_EQ(RegistryFailureCause(errorOf(c.call)), c.cause) << c.what;
    }

    // The fallback says it beside the error's own message, on stderr.
    testing::internal::CaptureStderr();
    // The store still holds the random bytes from the last case, so this read raises an error;
    // ReadSettingOr catches it and returns "absent", the third argument. The last argument only
    // ends the printed message.
    EXPECT_EQ(ReadSettingOr(GetUserProgramSetting, "UpdateChk", "absent", "taken as absent"), "absent");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The setting UpdateChk could not be read (Could not open registry section: not a settings database); "
              "taken as absent.\n");
}
