/*
 * Writes the .001 association through the real writer and reads single values or keys back under
 * ClassesRoot. The fixture holds the sandbox and the message boxes; a test passes those boxes to
 * the writing helper, then queries the result. The reading helpers take no sandbox argument, so
 * they belong inside a test whose fixture is alive.
 */
#pragma once

// What the association writer's tests share: the writer run with scripted message boxes in a registry of the
// test's own, and the classes read back through the registry layer.

#include "association/association_command.h"
#include "association/file_commands.h"
#include "fake_platform.h"
#include "platform/registry.h"
#include "registry_sandbox.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvix::test::file_commands_test {

using platform::RegistryKeyPtr;
using platform::RegistryRoot;

inline std::optional<std::string> classesValue(const std::string& path, const std::string& name = "") {
    RegistryKeyPtr key;
    if (platform::SystemRegistry().openKey(RegistryRoot::ClassesRoot, path, platform::kKeyRead, key) !=
        platform::kErrorSuccess) {
        return std::nullopt;
    }
    std::uint32_t type = 0;
    std::string data;
    // A value of another type than REG_SZ gives nullopt, exactly as an absent one does.
    if (platform::QueryValueBytes(*key, name, data, &type) != platform::kErrorSuccess || type != platform::kRegSz) {
        return std::nullopt;
    }
    return data;
}

inline bool keyExists(const std::string& path) {
    RegistryKeyPtr key;
    return platform::SystemRegistry().openKey(RegistryRoot::ClassesRoot, path, platform::kKeyRead, key) ==
           platform::kErrorSuccess;
}

// The NUL has to be added as a counted string: appending the literal "\0" would add nothing. "Sage
// Backup" grows from 11 to 12 bytes.
inline std::string sz(const std::string& text) {
    return text + std::string(1, '\0');
}

inline const std::string kProgram = "/opt/My Programs/quorvix";

inline bool associate(FakeMessageBoxes& messages, const std::string& icon, const std::string& fileType = "001_ext") {
    return association::WriteFileAssociation(association::MessageBoxShower(messages), ".001", kProgram, fileType,
                                             "Sage Backup", icon);
}

class FileCommandsTest : public ::testing::Test {
protected:
    RegistrySandbox sandbox;
    FakeMessageBoxes messages;
};

} // namespace quorvix::test::file_commands_test
