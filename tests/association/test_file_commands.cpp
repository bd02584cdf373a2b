// WriteFileAssociation in a registry of the test's own (registry_sandbox.h: SQLite databases in a temporary folder
// here, a key of the test's under HKEY_CURRENT_USER on Windows); message boxes are scripted. What holds on every
// system; test_file_commands_posix.cpp has the SQLite store's own classes.

#include "file_commands_test_support.h"

namespace {

using namespace quorvix;
using namespace quorvix::test::file_commands_test;
using test::FakeMessageBoxes;
using test::RegistrySandbox;

// A program inside one of the user's own folders is that user's alone: its association is the user's. The folders
// as Windows and Linux name them; separators either way and ASCII letter case do not count, a folder's name
// continued (Zoë2 beside Zoë) is another folder.
TEST(AssociationScope, OnlyAProgramInsideTheUsersOwnFoldersIsTheUsers) {
    const std::vector<std::string> windows = {"C:\\Users\\Zo\u00eb", "C:\\Users\\Zo\u00eb\\AppData\\Local",
                                              "D:\\Roaming\\Zo\u00eb\\"};
    const std::vector<std::string> posix = {"/home/zo\u00eb"};
    const std::vector<std::string> none;
    struct Case {
        const std::vector<std::string>& folders;
        const char* program;
        platform::ClassesScope expected;
    };
    using enum platform::ClassesScope;
    const Case cases[] = {
        {windows, "C:\\Users\\Zo\u00eb\\AppData\\Local\\Programs\\Velmor\\quorvix.exe", User},
        {windows, "c:/users/ZO\u00eb/AppData/Local/Programs/Velmor/quorvix.exe", User},
        {windows, "D:\\Roaming\\Zo\u00eb\\quorvix.exe", User},
        {windows, R"(C:\Program Files\Velmor\quorvix.exe)", Machine},
        {windows, "C:\\Users\\Zo\u00eb2\\quorvix.exe", Machine},
        {windows, "C:\\Users\\Zo\u00eb", Machine},
        {windows, R"(C:\Users\Public\quorvix.exe)", Machine},
        {posix, "/home/zo\u00eb/.local/bin/quorvix", User},
        {posix, "/home/zo\u00eb-old/quorvix", Machine},
        {posix, "/usr/bin/quorvix", Machine},
        {none, "/home/zo\u00eb/.local/bin/quorvix", Machine},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(association::AssociationScope(c.program, c.folders), c.expected) << c.program;
    }
}

TEST_F(FileCommandsTest, FreshStoreGetsEveryKeyAndValueWithoutAMessage) {
    EXPECT_TRUE(associate(messages, "/wine/drive_c/Sage/sage.exe"));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(classesValue(".001"), sz("001_ext"));
    EXPECT_EQ(classesValue("001_ext"), sz("Sage Backup"));
    EXPECT_EQ(classesValue("001_ext\\DefaultIcon"), sz("/wine/drive_c/Sage/sage.exe"));
    EXPECT_TRUE(keyExists("001_ext\\shell"));
    EXPECT_TRUE(keyExists("001_ext\\shell\\open"));
    EXPECT_EQ(classesValue("001_ext\\shell"), std::nullopt);
    EXPECT_EQ(classesValue("001_ext\\shell\\open"), std::nullopt);
    // Both parts of the command quoted, the program path with its spaces.
    EXPECT_EQ(classesValue("001_ext\\shell\\open\\command"), sz("\"/opt/My Programs/quorvix\" \"%1\""));
}

TEST_F(FileCommandsTest, SecondRunReplacesTheIconAndLeavesEverythingElse) {
    ASSERT_TRUE(associate(messages, "/first/sage.exe"));
    // Things of others under the same keys.
    {
        RegistryKeyPtr key;
        ASSERT_EQ(platform::SystemRegistry().createKey(RegistryRoot::ClassesRoot, "001_ext\\shell\\print",
                                                       platform::kKeyAllAccess, key),
                  platform::kErrorSuccess);
        ASSERT_EQ(platform::SetStringValue(*key, "", "print verb"), platform::kErrorSuccess);
        ASSERT_EQ(platform::SystemRegistry().createKey(RegistryRoot::ClassesRoot, ".001", platform::kKeyAllAccess, key),
                  platform::kErrorSuccess);
        ASSERT_EQ(platform::SetStringValue(*key, "Content Type", "application/x-sage-backup"), platform::kErrorSuccess);
    }
    ASSERT_TRUE(associate(messages, "/second/sfw.exe"));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(classesValue("001_ext\\DefaultIcon"), sz("/second/sfw.exe"));
    EXPECT_EQ(classesValue(".001"), sz("001_ext"));
    EXPECT_EQ(classesValue("001_ext"), sz("Sage Backup"));
    EXPECT_EQ(classesValue("001_ext\\shell\\open\\command"), sz("\"/opt/My Programs/quorvix\" \"%1\""));
    EXPECT_EQ(classesValue("001_ext\\shell\\print"), sz("print verb"));
    EXPECT_EQ(classesValue(".001", "Content Type"), sz("application/x-sage-backup"));
}

TEST_F(FileCommandsTest, NeitherClassesWritableGivesExactlyTheTwoMessagesAndWritesNothing) {
    // The machine's classes refused, and the user's with the rest of the user's registry.
    RegistrySandbox::setReadOnly("HKCR,HKCU");
    EXPECT_FALSE(associate(messages, "/first/sage.exe"));
    ASSERT_EQ(messages.texts(), (QStringList{"Error: Creating Key!", "Error Setting String Value!"}));
    for (const platform::MessageRequest& box : messages.shown) {
        EXPECT_EQ(box.title, QStringLiteral("Velmor Sage 50 Orvanta"));
        EXPECT_EQ(box.buttons, platform::MessageButtons::Ok);
        EXPECT_EQ(box.icon, platform::MessageIcon::None);
    }
    RegistrySandbox::setReadOnly("");
    EXPECT_FALSE(keyExists(".001"));
    EXPECT_FALSE(keyExists("001_ext"));
}

} // namespace
