// Text at the system's edge: the one conversion between UTF-8 and UTF-16 and its rule (what is not Unicode text is
// refused, never replaced) through every backend that takes it, and quorvix-cli.exe's output as a console shows it
// and as a pipe receives it.

#include "backup_builder.h"
#include "fs/file_system.h"
#include "fs/win/wide_text_win.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/sage_folder_backend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <iostream>
#include <string>
#include <vector>

#include <windows.h>

namespace quorvix {
namespace {

using fs::ToUtf8;
using fs::ToWide;
using test::TempDir;

// A folder and a company name in letters no single ANSI code page holds.
const std::string kFolder =
    "Donn\u00e9es\\Zo\u00eb \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u65e5\u672c\u8a9e";

TEST(WideText, ConvertsUnicodeBothWaysAndRefusesTheRest) {
    struct Case {
        const char* what;
        std::string utf8;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII", "SAGEBACK.001", true},
        {"Latin, Greek, Japanese", kFolder, true},
        {"outside the first plane", "\xF0\x9F\x93\x81 backups", true},
        {"a stray continuation byte", "caf\xA9", false},
        {"a code page 1252 byte", "caf\xE9", false},
        {"a sequence cut short", "caf\xC3", false},
        {"an overlong slash",
         "a\xC0\xAF"
         "b",
         false},
        {"a surrogate written as UTF-8", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
    };
    for (const Case& c : cases) {
        std::wstring wide = L"left over";
        EXPECT_EQ(ToWide(c.utf8, wide), c.valid) << c.what;
        if (!c.valid) {
            EXPECT_TRUE(wide.empty()) << c.what;
            continue;
        }
        std::string back = "left over";
        EXPECT_TRUE(ToUtf8(wide, back)) << c.what;
        EXPECT_EQ(back, c.utf8) << c.what;
    }
    // A NUL is a character like another here; the file layer refuses it in a path of its own accord.
    std::wstring withNul;
    ASSERT_TRUE(ToWide(std::string("a\0b", 3), withNul));
    EXPECT_EQ(withNul, std::wstring(L"a\0b", 3));

    const std::wstring halves[] = {std::wstring(1, wchar_t(0xD800)), L"x" + std::wstring(1, wchar_t(0xDC00)),
                                   std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}};
    for (const std::wstring& half : halves) {
        std::string utf8 = "left over";
        EXPECT_FALSE(ToUtf8(half, utf8)) << "a lone surrogate of " << half.size() << " characters";
        EXPECT_TRUE(utf8.empty());
    }
}

// Every backend that takes a name applies the same rule: a name that is not UTF-8 reaches no file, folder, key or
// variable as another name, and says why.
TEST(WideText, EveryBackendRefusesWhatIsNotUnicode) {
    const TempDir dir;
    const std::string notUtf8 = "caf\xE9";
    // A folder whose name the lenient conversion would have reached: the replacement character's own.
    std::wstring replaced;
    ASSERT_TRUE(ToWide(dir.file("caf\xEF\xBF\xBD"), replaced));
    ASSERT_NE(CreateDirectoryW(replaced.c_str(), nullptr), 0);
    ASSERT_TRUE(platform::sage_backend::IsFolder(dir.file("caf\xEF\xBF\xBD")));
    EXPECT_FALSE(platform::sage_backend::IsFolder(dir.file(notUtf8)));

    fs::OutputFile file;
    std::string why;
    EXPECT_FALSE(file.createBeside(dir.file(notUtf8 + ".txt"), &why));
    EXPECT_NE(why.find(fs::kNotUnicodeReason), std::string::npos) << why;
    fs::InputFile input;
    EXPECT_FALSE(input.open(dir.file(notUtf8)));
    EXPECT_EQ(fs::QueryEntry(dir.file(notUtf8)).kind, fs::EntryKind::Missing);
    EXPECT_TRUE(fs::ToNativePath(dir.file(notUtf8)).empty());

    platform::RegistryKeyPtr key;
    const std::string base = "Software\\Quorvix test registries\\text " + std::to_string(GetCurrentProcessId());
    EXPECT_EQ(platform::SystemRegistry().createKey(platform::RegistryRoot::CurrentUser, base + "\\" + notUtf8,
                                                   platform::kKeyAllAccess, key),
              static_cast<platform::RegStatus>(ERROR_NO_UNICODE_TRANSLATION));
    ASSERT_EQ(
        platform::SystemRegistry().createKey(platform::RegistryRoot::CurrentUser, base, platform::kKeyAllAccess, key),
        platform::kErrorSuccess);
    EXPECT_EQ(platform::SetStringValue(*key, "name", notUtf8),
              static_cast<platform::RegStatus>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(platform::SetStringValue(*key, notUtf8, "text"),
              static_cast<platform::RegStatus>(ERROR_NO_UNICODE_TRANSLATION));
    // A value the system holds with a lone surrogate reads as refused, not as other text.
    const wchar_t half[] = {L'a', wchar_t(0xD800), L'\0'};
    HKEY raw = nullptr;
    std::wstring wideBase;
    ASSERT_TRUE(ToWide(base, wideBase));
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wideBase.c_str(), 0, KEY_SET_VALUE, &raw), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(raw, L"half", 0, REG_SZ, reinterpret_cast<const BYTE*>(half), sizeof half), ERROR_SUCCESS);
    RegCloseKey(raw);
    std::string text;
    EXPECT_EQ(platform::GetStringValue(*key, "half", text),
              static_cast<platform::RegStatus>(ERROR_NO_UNICODE_TRANSLATION));
    key.reset();
    (void)RegDeleteTreeW(HKEY_CURRENT_USER, wideBase.c_str());

    EXPECT_FALSE(platform::SetEnvironmentText("QUORVIX_TEXT_TEST", notUtf8));
    EXPECT_TRUE(platform::EnvironmentText("QUORVIX_TEXT_TEST").empty());
    ASSERT_NE(SetEnvironmentVariableW(L"QUORVIX_TEXT_TEST", half), 0);
    EXPECT_TRUE(platform::EnvironmentText("QUORVIX_TEXT_TEST").empty());
    (void)SetEnvironmentVariableW(L"QUORVIX_TEXT_TEST", nullptr);
}

// A handle closed when it goes.
struct Closed {
    HANDLE handle = nullptr;
    Closed() = default;
    explicit Closed(HANDLE h) : handle(h) {}
    ~Closed() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    Closed(const Closed&) = delete;
    Closed& operator=(const Closed&) = delete;
};

// A console screen buffer of the test's console for a program to write to.
HANDLE NewScreen() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
    // Wide enough that no line of the program's wraps.
    if (screen != INVALID_HANDLE_VALUE) {
        (void)SetConsoleScreenBufferSize(screen, COORD{400, 200});
    }
    return screen;
}

// What \p screen shows, read back as the user sees it: its rows without their trailing spaces, one line each.
std::string Shown(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen, &info) == 0) {
        return "<no screen>";
    }
    const auto width = static_cast<std::size_t>(info.dwSize.X);
    std::wstring all(width * static_cast<std::size_t>(info.dwSize.Y), L' ');
    DWORD read = 0;
    (void)ReadConsoleOutputCharacterW(screen, all.data(), static_cast<DWORD>(all.size()), COORD{0, 0}, &read);
    std::wstring lines;
    for (std::size_t row = 0; row * width < read; ++row) {
        std::wstring line = all.substr(row * width, width);
        line.erase(line.find_last_not_of(L' ') + 1);
        lines += line + L"\n";
    }
    lines.erase(lines.find_last_not_of(L'\n') + 1);
    std::string utf8;
    return ToUtf8(lines, utf8) ? utf8 : "<not Unicode>";
}

// What a pipe received, read to its end.
std::string Drained(HANDLE pipe) {
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        bytes.append(buffer, got);
    }
    return bytes;
}

// quorvix-cli.exe run on a backup in a folder of non-ASCII names, its output to a console or a pipe.
class CliOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The test's own console, which the programs it starts share. Wine writes to one only when it has a display
        // (the window build's stage gives it one).
        (void)FreeConsole();
        s_console = AllocConsole() != 0;
        if (s_console) {
            const Closed probe(NewScreen());
            DWORD written = 0;
            s_console =
                probe.handle != INVALID_HANDLE_VALUE && WriteConsoleW(probe.handle, L"x", 1, &written, nullptr) != 0;
        }
    }

    void SetUp() override {
        std::filesystem::create_directories(fs::ToNativePath(m_dir.file(kFolder)));
        backup = test::WriteBackup(m_dir.file(kFolder + "\\SAGEBACK.001"),
                                   {.company = "Caf\xE9 Zo\xEB Ltd", .description = "Month end"}, "");
        missing = m_dir.file(kFolder + "\\missing.001");
    }

    struct Run {
        std::string out;
        std::string err;
        DWORD exitCode = 0;
    };
    enum class To { Console, Pipe };

    // Runs quorvix-cli.exe with \p arguments, and \p wideArgument as it is when there is one, its standard output
    // and error each to a console of its own or a pipe.
    static Run RunCli(const std::vector<std::string>& arguments, To to, const std::wstring& wideArgument = {}) {
        Run run;
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        Closed outRead;
        Closed errRead;
        Closed outWrite;
        Closed errWrite;
        if (to == To::Console) {
            outWrite.handle = NewScreen();
            errWrite.handle = NewScreen();
        } else {
            (void)CreatePipe(&outRead.handle, &outWrite.handle, &inherit, 0);
            (void)CreatePipe(&errRead.handle, &errWrite.handle, &inherit, 0);
            SetHandleInformation(outRead.handle, HANDLE_FLAG_INHERIT, 0);
            SetHandleInformation(errRead.handle, HANDLE_FLAG_INHERIT, 0);
        }
        std::string line = "\"" QUORVIX_CLI "\"";
        for (const std::string& argument : arguments) {
            line += " \"" + argument + "\"";
        }
        std::wstring commandLine;
        if (!ToWide(line, commandLine)) {
            run.err = "<the command line is not UTF-8>";
            return run;
        }
        if (!wideArgument.empty()) {
            commandLine += L" \"" + wideArgument + L"\"";
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = outWrite.handle;
        startup.hStdError = errWrite.handle;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process) == 0) {
            run.err = "<not started: " + std::to_string(GetLastError()) + ">";
            return run;
        }
        const Closed thread(process.hThread);
        const Closed child(process.hProcess);
        if (to == To::Pipe) {
            // The pipes end when the program does; they are read as it writes, so a full one never holds it up.
            CloseHandle(outWrite.handle);
            CloseHandle(errWrite.handle);
            outWrite.handle = errWrite.handle = nullptr;
            run.out = Drained(outRead.handle);
            run.err = Drained(errRead.handle);
        }
        (void)WaitForSingleObject(process.hProcess, 120000);
        (void)GetExitCodeProcess(process.hProcess, &run.exitCode);
        if (to == To::Console) {
            run.out = Shown(outWrite.handle);
            run.err = Shown(errWrite.handle);
        }
        return run;
    }

    static bool s_console;
    TempDir m_dir;
    std::string backup;
    std::string missing;
};

bool CliOutput::s_console = false;

std::string JsonEscaped(std::string text) {
    std::string escaped;
    for (const char c : text) {
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return escaped;
}

// Each stream shows the names as they are, whether it is a console (UTF-16, whatever its code page) or a pipe
// (UTF-8): the analysis on standard output, a missing backup's diagnostic on standard error, text and JSON alike.
TEST_F(CliOutput, NamesReachConsolesAndPipesWhole) {
    const std::string company = "Caf\u00e9 Zo\u00eb Ltd";
    for (const To to : {To::Console, To::Pipe}) {
        const char* where = to == To::Console ? "console" : "pipe";
        if (to == To::Console && !s_console) {
#if QUORVIX_TEST_CONSOLE
            ADD_FAILURE() << "the test has no console it can write to (under Wine it needs a display)";
#else
            std::printf("[ SKIPPED  ] the console: this build's tests run without a display, and Wine writes to a "
                        "console only with one\n");
#endif
            continue;
        }
        // What the console shows is read back row by row; a pipe gets the C run-time's text-mode line ends.
        const std::string lineEnd = to == To::Console ? "\n" : "\r\n";
        const Run text = RunCli({"analyse", backup, missing}, to);
        EXPECT_EQ(text.exitCode, 1U) << where << "\n" << text.err;
        EXPECT_NE(text.out.find(backup + lineEnd), std::string::npos) << where << ":\n" << text.out;
        EXPECT_NE(text.out.find("Company:         " + company), std::string::npos) << where << ":\n" << text.out;
        EXPECT_NE(text.err.find("quorvix-cli: " + missing + ": File " + missing + " not found"), std::string::npos)
            << where << ":\n"
            << text.err;

        const Run json = RunCli({"analyse", "--json", backup}, to);
        EXPECT_EQ(json.err, "") << where;
        EXPECT_NE(json.out.find("\"" + JsonEscaped(backup) + "\""), std::string::npos) << where << ":\n" << json.out;
        EXPECT_NE(json.out.find("\"" + company + "\""), std::string::npos) << where << ":\n" << json.out;
    }
}

// A file name Windows allows but that is not Unicode text (half of a surrogate pair) is refused with its reason,
// not turned into the name of another file.
TEST_F(CliOutput, AnArgumentThatIsNotUnicodeIsRefusedWithItsReason) {
    std::wstring folder;
    ASSERT_TRUE(ToWide(m_dir.file(kFolder), folder));
    const std::wstring half = folder + L"\\SAGEBACK" + std::wstring(1, wchar_t(0xD800)) + L".001";
    const Run run = RunCli({"analyse"}, To::Pipe, half);
    EXPECT_EQ(run.exitCode, 1U) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("quorvix-cli: argument 2 is ") + fs::kNotUnicodeReason +
                           " and names no file this program can reach\r\n");
}

// The program's own streams on a console: a character whose UTF-8 bytes arrive in two writes, a flush between them,
// is shown whole once the rest arrives; bytes that are not UTF-8 make the stream fail rather than show something
// else. This process's standard output is a console of its own for the while.
TEST_F(CliOutput, AConsoleStreamWaitsForACutCharacterAndRefusesWhatIsNotUtf8) {
    if (!s_console) {
#if QUORVIX_TEST_CONSOLE
        FAIL() << "the test has no console it can write to (under Wine it needs a display)";
#else
        GTEST_SKIP() << "this build's tests run without a display, and Wine writes to a console only with one";
#endif
    }
    const HANDLE screen = NewScreen();
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    std::fflush(stdout);
    const int saved = _dup(1);
    const int console = _open_osfhandle(reinterpret_cast<std::intptr_t>(screen), _O_TEXT);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(_dup2(console, 1), 0);
    platform::WriteTextToConsoles();
    std::cout << "Zo\xC3" << std::flush << "\xAB \xE6\x97" << std::flush << "\xA5\xE6\x9C\xAC\n" << std::flush;
    const bool wrote = static_cast<bool>(std::cout);
    std::cout << "caf\xE9\n" << std::flush;
    const bool refused = !std::cout;
    std::cout.clear();
    std::fflush(stdout);
    ASSERT_EQ(_dup2(saved, 1), 0);
    _close(saved);
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(refused);
    EXPECT_EQ(Shown(screen), "Zo\u00eb \u65e5\u672c");
    _close(console);
}

} // namespace
} // namespace quorvix
