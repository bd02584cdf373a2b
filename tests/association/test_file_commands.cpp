// WriteFileAssociation against a real SQLite registry in a temporary folder; message boxes are scripted.

#include "association/association_command.h"
#include "association/file_commands.h"
#include "fake_platform.h"
#include "platform/registry.h"
#include "registry_sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

using namespace quorvix;
using platform::RegistryKeyPtr;
using platform::RegistryRoot;
using test::FakeMessageBoxes;
using test::RegistrySandbox;

std::optional<std::string> classesValue(const std::string& path, const std::string& name = "") {
    RegistryKeyPtr key;
    if (platform::SystemRegistry().openKey(RegistryRoot::ClassesRoot, path, platform::kKeyRead, key) !=
        platform::kErrorSuccess) {
        return std::nullopt;
    }
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    if (key->queryValue(name, &type, nullptr, &size) != platform::kErrorSuccess || type != platform::kRegSz) {
        return std::nullopt;
    }
    std::string data(size, '\0');
    if (key->queryValue(name, nullptr, reinterpret_cast<std::uint8_t*>(data.data()), &size) !=
        platform::kErrorSuccess) {
        return std::nullopt;
    }
    data.resize(size);
    return data;
}

bool keyExists(const std::string& path) {
    RegistryKeyPtr key;
    return platform::SystemRegistry().openKey(RegistryRoot::ClassesRoot, path, platform::kKeyRead, key) ==
           platform::kErrorSuccess;
}

std::string sz(const std::string& text) {
    return text + std::string(1, '\0');
}

const std::string kProgram = "/opt/My Programs/quorvix";

bool associate(FakeMessageBoxes& messages, const std::string& icon, const std::string& fileType = "001_ext") {
    return association::WriteFileAssociation(association::MessageBoxShower(messages), ".001", kProgram, fileType,
                                             "Sage Backup", icon);
}

class FileCommandsTest : public ::testing::Test {
protected:
    RegistrySandbox sandbox;
    FakeMessageBoxes messages;
};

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

TEST_F(FileCommandsTest, FailureHalfWayLeavesThePreviousAssociationWhole) {
    ASSERT_TRUE(associate(messages, "/first/sage.exe"));
    // A file type whose DefaultIcon key cannot be made: the first two steps succeed, the third fails.
    EXPECT_FALSE(associate(messages, "/second/sage.exe", "other_ext\\"));
    EXPECT_EQ(messages.texts(), (QStringList{"Error: Creating Key!", "Error Setting String Value!"}));
    EXPECT_EQ(classesValue(".001"), sz("001_ext"));
    EXPECT_FALSE(keyExists("other_ext"));
    EXPECT_EQ(classesValue("001_ext\\DefaultIcon"), sz("/first/sage.exe"));
}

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

        for (const char* path : {".001", "001_ext", "001_ext\\DefaultIcon", "001_ext\\shell\\open\\command"}) {
            EXPECT_EQ(userClassesHold(path), c.inUserClasses) << c.readOnly << " " << path;
        }
        EXPECT_EQ(classesValue(".001"), sz("001_ext")) << c.readOnly;
        EXPECT_EQ(classesValue("001_ext\\DefaultIcon"), sz("/first/sage.exe")) << c.readOnly;
        EXPECT_EQ(classesValue("001_ext\\shell\\open\\command"), sz("\"/opt/My Programs/quorvix\" \"%1\""))
            << c.readOnly;
        EXPECT_FALSE(keyExists("other_ext")) << c.readOnly;
    }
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

} // namespace
