// The file layer's Windows backend and the engine over it, through the real system calls: share modes, the
// read-only attribute, both folder separators, names outside the ANSI code page, offsets past 4 GiB, a running
// program replaced.

#include "backup_builder.h"
#include "child_process.h"
#include "engine/backup_info.h"
#include "engine/file_availability.h"
#include "engine/validate_backup.h"
#include "fs/file_system.h"
#include "fs/file_transaction.h"
#include "shared/file_helpers.h"
#include "shared/path_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace quorvix {
namespace {

using test::TempDir;
using test::WriteFile;

std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), result.data(), n);
    return result;
}

// A handle another program might hold on the file, closed by the destructor.
class HeldOpen {
public:
    HeldOpen(const std::string& path, DWORD access, DWORD share)
        : m_handle(
              CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() {
        if (m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
        }
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    [[nodiscard]] bool ok() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

std::string backupHeader() {
    test::HeaderFields fields;
    fields.company = "Acme Ltd";
    return test::MakeHeader(fields);
}

class WinFileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("ACCOUNTS.001");
        WriteFile(path, backupHeader() + std::string(64, 'x'));
    }
    void TearDown() override { SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL); }

    TempDir dir;
    std::string path;
};

TEST_F(WinFileLayer, AFreeFileIsAvailableAndUntouched) {
    WIN32_FILE_ATTRIBUTE_DATA before{};
    ASSERT_NE(GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &before), 0);
    EXPECT_TRUE(IsFileAvailable(path));
    WIN32_FILE_ATTRIBUTE_DATA after{};
    ASSERT_NE(GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &after), 0);
    EXPECT_EQ(CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0);
    EXPECT_EQ(ReadTextFile(path), backupHeader() + std::string(64, 'x'));
}

// Whoever else has the file open, for reading or for writing, whatever they share, it is not available: the
// availability test asks for the file to itself.
TEST_F(WinFileLayer, AFileOpenElsewhereIsNotAvailable) {
    struct Case {
        const char* what;
        DWORD access;
        DWORD share;
    };
    const Case cases[] = {
        {"held with no sharing", GENERIC_READ | GENERIC_WRITE, 0},
        {"read, sharing reads", GENERIC_READ, FILE_SHARE_READ},
        {"read, sharing everything", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"written, sharing everything", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeldOpen other(path, c.access, c.share);
        ASSERT_TRUE(other.ok());
        EXPECT_FALSE(IsFileAvailable(path));
        EXPECT_EQ(UnavailableReason(path), "locked by another process");
        BackupInfo info;
        EXPECT_EQ(ValidateBackup(path, info), 11);
        EXPECT_EQ(info.StatusText, "File " + path + " is not available");
    }
    // Released, it is available again.
    EXPECT_TRUE(IsFileAvailable(path));
    BackupInfo info;
    EXPECT_EQ(ValidateBackup(path, info), 1);
    EXPECT_EQ(info.CompanyName, "Acme Ltd");
}

TEST_F(WinFileLayer, TheReadOnlyAttributeMakesAFileNotAvailable) {
    ASSERT_NE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY), 0);
    EXPECT_FALSE(IsFileAvailable(path));
    EXPECT_EQ(UnavailableReason(path), "read-only");
    BackupInfo info;
    EXPECT_EQ(ValidateBackup(path, info), 11);
    EXPECT_EQ(info.StatusText, "File " + path + " is not available");

    ASSERT_NE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL), 0);
    EXPECT_TRUE(IsFileAvailable(path));
}

TEST_F(WinFileLayer, EmptyFilesFoldersAndPartialPathsAreNotAvailable) {
    WriteFile(dir.file("EMPTY.001"), "");
    EXPECT_FALSE(IsFileAvailable(dir.file("EMPTY.001")));
    EXPECT_FALSE(IsFileAvailable(dir.path()));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(path.substr(0, path.size() - 2))); // "ACCOUNTS.0" while the user types
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(path + "|"));
    EXPECT_TRUE(FileExists(path));
}

// The same file reached with backslashes, slashes, both, and another letter case.
TEST_F(WinFileLayer, PathsWithEitherSeparator) {
    std::string slashes = path;
    for (char& c : slashes) {
        c = c == '\\' ? '/' : c;
    }
    std::string mixed = dir.path() + "/ACCOUNTS.001";
    std::string upper = path;
    for (char& c : upper) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    for (const std::string& p : {path, slashes, mixed, upper}) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(FileExists(p));
        EXPECT_TRUE(IsFileAvailable(p));
        EXPECT_TRUE(fs::SameFile(p, path));
        EXPECT_EQ(PathPart(p, PathComponent::BaseName), "ACCOUNTS");
        EXPECT_EQ(PathPart(p, PathComponent::Extension), "001");
        BackupInfo info;
        EXPECT_EQ(ValidateBackup(p, info), 1); // a .001 file that is its set's only part
    }
    EXPECT_FALSE(fs::SameFile(path, dir.file("OTHER.001")));

    struct Split {
        const char* path;
        const char* folder;
        const char* base;
        const char* extension;
    };
    const Split splits[] = {
        {"C:\\Data\\ACCOUNTS.001", "C:\\Data", "ACCOUNTS", "001"},
        {"C:/Data/ACCOUNTS.001", "C:/Data", "ACCOUNTS", "001"},
        {"C:\\Data/my.backup.001", "C:\\Data", "my.backup", "001"},
        {"C:/Data\\Sub\\WODUPDS2.EXE", "C:/Data\\Sub", "WODUPDS2", "EXE"},
        {R"(\\server\share\S.002)", R"(\\server\share)", "S", "002"},
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.path);
        EXPECT_EQ(PathPart(s.path, PathComponent::Folder), s.folder);
        EXPECT_EQ(PathPart(s.path, PathComponent::BaseName), s.base);
        EXPECT_EQ(PathPart(s.path, PathComponent::Extension), s.extension);
    }
    EXPECT_EQ(AddTrailingBackslash("C:\\Prog"), "C:\\Prog\\");
    EXPECT_EQ(AddTrailingBackslash("C:\\Prog\\"), "C:\\Prog\\");
    EXPECT_EQ(AddTrailingBackslash("C:/Prog/"), "C:/Prog/");
    EXPECT_EQ(SiblingPath("C:/Data/ACCOUNTS.001", "ACCOUNTS.txt"), "C:/Data\\ACCOUNTS.txt");
}

// A multi-part set named with slashes: the engine builds the further parts' names with backslashes.
TEST_F(WinFileLayer, APartSetNamedWithSlashes) {
    test::HeaderFields fields;
    fields.company = "Acme Ltd";
    const std::vector<std::string> parts = test::WritePartSet(dir.path(), "SET", fields, std::string(900, 'd'), {300});
    ASSERT_EQ(parts.size(), 2U);
    std::string slashes = parts[0];
    for (char& c : slashes) {
        c = c == '\\' ? '/' : c;
    }
    BackupInfo info;
    EXPECT_EQ(ValidateBackup(slashes, info), 3);
    EXPECT_EQ(info.PartLabel, "Part 1 of 2");

    const HeldOpen second(parts[1], GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(ValidateBackup(slashes, info), 6);
    EXPECT_EQ(info.StatusText, "File " + slashes.substr(0, slashes.rfind('/')) + "\\SET.002 is not available");
}

// Names outside the system's ANSI code page reach the file as they are: the layer takes UTF-8.
TEST_F(WinFileLayer, NamesOutsideTheAnsiCodePage) {
    const std::string name = dir.file("\xD0\x91\xD1\x83\xD1\x85 \xCE\xA9 \xE2\x82\xAC.001"); // "Бух Ω €.001"
    const HANDLE created =
        CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    const std::string bytes = backupHeader();
    DWORD written = 0;
    ASSERT_NE(::WriteFile(created, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr), 0);
    CloseHandle(created);

    EXPECT_TRUE(FileExists(name));
    EXPECT_TRUE(IsFileAvailable(name));
    BackupInfo info;
    EXPECT_EQ(ValidateBackup(name, info), 1);
    EXPECT_EQ(info.CompanyName, "Acme Ltd");
    EXPECT_TRUE(WriteTextFile(name + ".txt", "list\r\n"));
    EXPECT_NE(GetFileAttributesW(wide(name + ".txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadTextFile(name + ".txt"), "list\r\n");
    // Not UTF-8: no file is found, nothing fails.
    EXPECT_FALSE(FileExists(dir.file("\xE9.001")));
    EXPECT_EQ(ReadTextFile(dir.file("\xE9.001")), "");
}

// Sizes and offsets past 4 GiB, in a sparse file.
TEST_F(WinFileLayer, SizesAndOffsetsPastFourGiB) {
    const std::string big = dir.file("BIG.001");
    const std::int64_t markAt = (std::int64_t{5} << 30) + 7;
    {
        const HANDLE h = CreateFileW(wide(big).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD ignored = 0;
        (void)DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER at{};
        at.QuadPart = markAt;
        ASSERT_NE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN), 0);
        DWORD written = 0;
        ASSERT_NE(::WriteFile(h, "MARK", 4, &written, nullptr), 0);
        CloseHandle(h);
    }
    const fs::EntryStatus status = fs::QueryEntry(big);
    EXPECT_EQ(status.kind, fs::EntryKind::Regular);
    EXPECT_EQ(status.size, markAt + 4);

    fs::InputFile file;
    ASSERT_TRUE(file.open(big));
    EXPECT_EQ(file.size(), markAt + 4);
    char mark[4] = {};
    ASSERT_TRUE(file.readExactAt(mark, sizeof mark, markAt));
    EXPECT_EQ(std::string(mark, 4), "MARK");
    EXPECT_FALSE(file.readExactAt(mark, sizeof mark, markAt + 1)); // runs past the end
    EXPECT_FALSE(IsFileAvailable(big));                            // held open here for reading
    file.close();
    EXPECT_TRUE(IsFileAvailable(big));
}

TEST_F(WinFileLayer, AReplacedFileKeepsItsAttributes) {
    const std::string list = dir.file("ACCOUNTS.txt");
    WriteFile(list, "old list");
    ASSERT_NE(SetFileAttributesW(wide(list).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
    ASSERT_NE(GetFileAttributesW(wide(list).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);
    std::string whyNot;
    ASSERT_TRUE(WriteTextFile(list, "new list\r\n", &whyNot)) << whyNot;
    EXPECT_EQ(ReadTextFile(list), "new list\r\n");
    EXPECT_NE(GetFileAttributesW(wide(list).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);

    // A read-only file is not replaced: the system's reason, the old content kept.
    ASSERT_NE(SetFileAttributesW(wide(list).c_str(), FILE_ATTRIBUTE_READONLY), 0);
    whyNot.clear();
    EXPECT_FALSE(WriteTextFile(list, "newer list\r\n", &whyNot));
    EXPECT_FALSE(whyNot.empty());
    EXPECT_EQ(ReadTextFile(list), "new list\r\n");
    ASSERT_NE(SetFileAttributesW(wide(list).c_str(), FILE_ATTRIBUTE_NORMAL), 0);

    // A folder is never replaced; a file in a folder that does not exist fails with the system's reason.
    EXPECT_FALSE(WriteTextFile(dir.path(), "x", &whyNot));
    EXPECT_EQ(whyNot, "it is a folder");
    whyNot.clear();
    EXPECT_FALSE(WriteTextFile(dir.file("no such folder/ACCOUNTS.txt"), "x", &whyNot));
    EXPECT_FALSE(whyNot.empty());
    EXPECT_NE(whyNot.back(), '\n');
    EXPECT_NE(whyNot.back(), '.');
    // No temporary file is left behind by either.
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(wide(dir.file("*.tmp")).c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
    }
}

// A running program can be renamed but not replaced or deleted: the transaction moves it aside, puts the new file in
// its place, and what it moved aside goes when the program has ended and the next start cleans up.
TEST(WinFileTransaction, ARunningProgramIsMovedAsideAndReplaced) {
    const TempDir dir;
    const std::string program = dir.file("program.exe");
    ASSERT_NE(CopyFileW(wide(QUORVIX_STAYS_RUNNING).c_str(), wide(program).c_str(), FALSE), 0);
    const std::string release = dir.file("release.bin");
    WriteFile(release, "the new program");

    // Started with a pipe as its input: it runs until the pipe closes.
    test::ChildOptions options;
    options.inputOpen = true;
    bool started = false;
    const auto whileItRuns = [&](const test::RunningChild& child) {
        started = true;
        const HANDLE process = child.handle;
        EXPECT_EQ(WaitForSingleObject(process, 200), static_cast<DWORD>(WAIT_TIMEOUT)) << "it still runs";
        {
            fs::FileTransaction transaction;
            fs::FileTransaction::Failure why;
            ASSERT_TRUE(transaction.install(program, release, {.executable = true, .modifiedNs = std::nullopt}, &why))
                << why.reason;
            EXPECT_EQ(ReadTextFile(program), "the new program");
            transaction.commit();
        }
        // Still running, the old program could not be removed by the commit: it is still there, moved aside.
        EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_NE(GetFileAttributesW(wide(program + ".quorvix-busy").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(ReadTextFile(program), "the new program");

        child.closeInput();
        EXPECT_EQ(WaitForSingleObject(process, 10'000), static_cast<DWORD>(WAIT_OBJECT_0));
    };
    options.whileRunning = [&](const test::RunningChild& child) {
        whileItRuns(child);
        return !::testing::Test::HasFatalFailure();
    };
    const test::ChildRun run = test::RunChild({program}, options);
    ASSERT_TRUE(started) << run.err;
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    fs::RemoveReplacedLeftovers(dir.path());
    WIN32_FIND_DATAW found{};
    for (const char* pattern : {"*.quorvix-old", "*.quorvix-busy", "*.tmp"}) {
        SCOPED_TRACE(pattern);
        const HANDLE search = FindFirstFileW(wide(dir.file(pattern)).c_str(), &found);
        EXPECT_EQ(search, INVALID_HANDLE_VALUE);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
        }
    }
    EXPECT_EQ(ReadTextFile(program), "the new program");
}

// The names in \p dir that match \p pattern.
std::vector<std::string> Matching(const TempDir& dir, const char* pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(wide(dir.file(pattern)).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            names.push_back(fs::FromNativePath(std::filesystem::path(found.cFileName)));
        } while (FindNextFileW(search, &found) != 0);
        FindClose(search);
    }
    return names;
}

// An interrupted program leaves nothing beside its target: the program runs on a console of its own, which gets
// Ctrl-C, and ends as the system ends a program interrupted so.
TEST(WinInterruption, LeavesNothingBesideTheTarget) {
    const TempDir dir;
    const std::string target = dir.file("over.html");
    WriteFile(target, "last night's page");

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_NE(CreatePipe(&readEnd, &writeEnd, &inherit, 0), 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + wide(QUORVIX_INTERRUPTED_WRITER) + L"\" \"" + wide(target) + L"\"";
    ASSERT_NE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                             &startup, &process),
              0);
    CloseHandle(writeEnd);
    CloseHandle(process.hThread);
    std::string said;
    char buffer[512];
    DWORD got = 0;
    while (said.find("ready") == std::string::npos && ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) != 0 &&
           got > 0) {
        said.append(buffer, got);
    }
    ASSERT_NE(said.find("ready"), std::string::npos) << said;
    EXPECT_EQ(Matching(dir, "*.tmp").size(), 2U) << said;

    // Ctrl-C is sent to every program on a console, so through the program's own console, with this one deaf to it.
    (void)FreeConsole();
    EXPECT_NE(AttachConsole(process.dwProcessId), 0) << GetLastError();
    (void)SetConsoleCtrlHandler(nullptr, TRUE);
    EXPECT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0) << GetLastError();
    const DWORD waited = WaitForSingleObject(process.hProcess, 20'000);
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
    }
    ASSERT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "it ended on the interruption";
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    // Windows ends a program on Ctrl-C with STATUS_CONTROL_C_EXIT; Wine's default handler ends it with 0.
    const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    EXPECT_EQ(exitCode, underWine ? 0U : static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_EQ(Matching(dir, "*.tmp"), std::vector<std::string>{});
    EXPECT_EQ(ReadTextFile(target), "last night's page");
}

// Without an interruption the list of open temporaries is kept as files come and go: a file discarded or renamed
// over its target leaves nothing, many at once are each removed.
TEST(WinInterruption, TemporariesComeAndGoWithTheHandlerInstalled) {
    ASSERT_TRUE(fs::RemoveTemporariesOnInterrupt());
    const TempDir dir;
    const std::string target = dir.file("over.html");
    {
        std::vector<std::unique_ptr<fs::OutputFile>> files;
        std::string why;
        for (int i = 0; i < 70; ++i) {
            files.push_back(std::make_unique<fs::OutputFile>());
            ASSERT_TRUE(files.back()->createBeside(target, &why)) << why;
        }
        EXPECT_EQ(Matching(dir, "*.tmp").size(), 70U);
        ASSERT_TRUE(files.front()->write("page", 4, &why)) << why;
        ASSERT_TRUE(files.front()->finishAsReplacement(&why)) << why;
        ASSERT_TRUE(files.front()->replaceTarget(&why)) << why;
        files[1]->discard();
        EXPECT_EQ(Matching(dir, "*.tmp").size(), 68U);
    }
    EXPECT_EQ(Matching(dir, "*.tmp"), std::vector<std::string>{});
    EXPECT_EQ(ReadTextFile(target), "page");
}

TEST(WinSystemErrorText, TheSystemsOwnTextWithoutItsFullStop) {
    for (const int code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION}) {
        SCOPED_TRACE(code);
        const std::string text = fs::SystemErrorText(code);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        EXPECT_NE(text.back(), '.');
    }
    EXPECT_NE(fs::SystemErrorText(ERROR_ACCESS_DENIED), fs::SystemErrorText(ERROR_FILE_NOT_FOUND));
}

} // namespace
} // namespace quorvix
