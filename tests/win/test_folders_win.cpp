// Where Sage and the system folder are, asked of the system.

#include "fs/file_system.h"
#include "platform/sage_folder.h"
#include "platform/system_folder.h"
#include "shared/path_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <windows.h>

namespace quorvix {
namespace {

TEST(WinFolders, TheSystemFolderHoldsTheSystemsPrograms) {
    const std::string folder = platform::GetSystemFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
    EXPECT_TRUE(FileExists(folder + "\\kernel32.dll"));
}

// The Sage folder under the program-files folder when Sage is installed there, ending with a separator; the
// empty text when it is not; the configured folder first.
TEST(WinFolders, TheSageFolder) {
    ASSERT_NE(SetEnvironmentVariableW(L"QUORVIX_SAGE_FOLDER", nullptr), 0);
    wchar_t programFiles[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH), 0U);
    const std::filesystem::path sage = std::filesystem::path(programFiles) / L"Sage" / L"Accounts";
    std::error_code ignored;
    const bool installed = std::filesystem::is_directory(sage, ignored);
    if (!installed) {
        EXPECT_EQ(platform::GetSageFolder(), "");
        ASSERT_TRUE(std::filesystem::create_directories(sage));
    }
    EXPECT_EQ(platform::GetSageFolder().back(), '\\');
    EXPECT_TRUE(fs::SameFile(platform::GetSageFolder(), fs::FromNativePath(sage)));
    if (!installed) {
        std::filesystem::remove_all(sage.parent_path(), ignored);
    }

    const std::string here = fs::FromNativePath(std::filesystem::temp_directory_path());
    ASSERT_NE(SetEnvironmentVariableA("QUORVIX_SAGE_FOLDER", here.c_str()), 0);
    EXPECT_TRUE(fs::SameFile(platform::GetSageFolder(), here));
    EXPECT_TRUE(fs::IsSeparator(platform::GetSageFolder().back()));
    ASSERT_NE(SetEnvironmentVariableW(L"QUORVIX_SAGE_FOLDER", nullptr), 0);
}

} // namespace
} // namespace quorvix
