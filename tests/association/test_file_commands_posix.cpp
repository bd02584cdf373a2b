// WriteFileAssociation over the SQLite store's HKEY_CLASSES_ROOT: the user's classes over the machine's, and the
// classes an ordinary user may write.

#include "file_commands_test_support.h"

#include "platform/environment.h"

#include <filesystem>

namespace {

using namespace quorvix;
using namespace quorvix::test::file_commands_test;
using test::FakeMessageBoxes;
using test::RegistrySandbox;

// Whether the user's own classes (HKEY_CURRENT_USER\Software\Classes) hold the key \p path.
bool userClassesHold(const std::string& path) {
    RegistryKeyPtr key;
    return platform::SystemRegistry().openKey(RegistryRoot::CurrentUser, "Software\\Classes\\" + path,
                                              platform::kKeyRead, key) == platform::kErrorSuccess;
}

TEST_F(FileCommandsTest, WhicheverClassesMayBeWrittenTakeTheWholeAssociation) {
    struct Case {
        const char* readOnly;
        bool inUserClasses; // else in the machine's
    };
    const Case cases[] = {
        {"", false}, // the administrator's association, as ever
        {"HKCU", false},
        {"HKCR", true}, // an ordinary user's: the machine's classes are not theirs to write
    };
    for (const Case& c : cases) {
        const RegistrySandbox fresh;
        messages.shown.clear();
        RegistrySandbox::setReadOnly(c.readOnly);
        EXPECT_TRUE(associate(messages, "/first/sage.exe")) << c.readOnly;
        EXPECT_TRUE(messages.shown.empty()) << c.readOnly;
        // A failure half-way leaves the association just written whole in the same classes.
        EXPECT_FALSE(associate(messages, "/second/sage.exe", "other_ext\\")) << c.readOnly;
        EXPECT_EQ(messages.texts(), (QStringList{"Error: Creating Key!", "Error Setting String Value!"})) << c.readOnly;
        RegistrySandbox::setReadOnly("");

        for (const char* path : {".001", "001_ext", R"(001_ext\DefaultIcon)", R"(001_ext\shell\open\command)"}) {
            EXPECT_EQ(userClassesHold(path), c.inUserClasses) << c.readOnly << " " << path;
        }
        EXPECT_EQ(classesValue(".001"), sz("001_ext")) << c.readOnly;
        EXPECT_EQ(classesValue("001_ext\\DefaultIcon"), sz("/first/sage.exe")) << c.readOnly;
        EXPECT_EQ(classesValue("001_ext\\shell\\open\\command"), sz("\"/opt/My Programs/quorvix\" \"%1\""))
            << c.readOnly;
        EXPECT_FALSE(keyExists("other_ext")) << c.readOnly;
    }
}

// A program installed in the user's home is that user's alone: its association goes whole to the user's classes,
// though the machine's could be written.
TEST_F(FileCommandsTest, AProgramInTheUsersHomeWritesTheUsersClasses) {
    const std::string home = platform::EnvironmentText("HOME");
    ASSERT_TRUE(platform::SetEnvironmentText("HOME", "/home/zo\u00eb"));
    const bool written = association::WriteFileAssociation(association::MessageBoxShower(messages), ".001",
                                                           "/home/zo\u00eb/.local/bin/quorvix", "001_ext",
                                                           "Sage Backup", "/first/sage.exe");
    ASSERT_TRUE(platform::SetEnvironmentText("HOME", home));
    EXPECT_TRUE(written);
    EXPECT_TRUE(messages.shown.empty());
    for (const char* path : {".001", "001_ext", R"(001_ext\DefaultIcon)", R"(001_ext\shell\open\command)"}) {
        EXPECT_TRUE(userClassesHold(path)) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(sandbox.database("HKEY_CLASSES_ROOT")));
    EXPECT_EQ(classesValue("001_ext\\shell\\open\\command"), sz("\"/home/zo\u00eb/.local/bin/quorvix\" \"%1\""));
}

TEST_F(FileCommandsTest, AssociationTheUserClassesHoldIsRenewedThere) {
    // Written once while the machine's classes were refused; now they may be written.
    RegistrySandbox::setReadOnly("HKCR");
    ASSERT_TRUE(associate(messages, "/first/sage.exe"));
    RegistrySandbox::setReadOnly("");
    ASSERT_TRUE(associate(messages, "/second/sfw.exe"));
    EXPECT_TRUE(messages.shown.empty());
    // Renewed where it is, so what the classes show is what was written last.
    EXPECT_TRUE(userClassesHold("001_ext\\DefaultIcon"));
    EXPECT_EQ(classesValue("001_ext\\DefaultIcon"), sz("/second/sfw.exe"));
    EXPECT_FALSE(std::filesystem::exists(sandbox.database("HKEY_CLASSES_ROOT")));
}

TEST_F(FileCommandsTest, FailureHalfWayLeavesThePreviousAssociationWhole) {
    ASSERT_TRUE(associate(messages, "/first/sage.exe"));
    // A file type whose DefaultIcon key cannot be made (the store refuses an empty key name; Windows' registry
    // takes it): the first two steps succeed, the third fails.
    EXPECT_FALSE(associate(messages, "/second/sage.exe", "other_ext\\"));
    EXPECT_EQ(messages.texts(), (QStringList{"Error: Creating Key!", "Error Setting String Value!"}));
    EXPECT_EQ(classesValue(".001"), sz("001_ext"));
    EXPECT_FALSE(keyExists("other_ext"));
    EXPECT_EQ(classesValue("001_ext\\DefaultIcon"), sz("/first/sage.exe"));
}

} // namespace
