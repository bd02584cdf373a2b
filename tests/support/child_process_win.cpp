#include "child_process.h"

#include "fs/win/wide_text_win.h"

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <thread>

#include <windows.h>

namespace quorvix::test {
namespace {

using fs::ToWide;

// \p argument as one argument of a command line, quoted as the C runtime splits a command line: a backslash is
// plain unless it comes before a quote, where each one is doubled and the quote escaped.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // Those before the closing quote are doubled, so that it stays the closing quote.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

// Whether \p setting, a NAME=VALUE text, names \p name; Windows takes names in any letter case.
bool Names(std::wstring_view setting, const std::wstring& name) {
    if (setting.size() <= name.size() || setting[name.size()] != L'=') {
        return false;
    }
    return std::equal(name.begin(), name.end(), setting.begin(),
                      [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); });
}

// The environment block the program gets; empty for the test's own.
std::wstring EnvironmentBlock(const ChildOptions& options) {
    std::vector<std::wstring> settings;
    std::wstring wide;
    if (options.useOnlyEnvironment) {
        for (const std::string& setting : options.environment) {
            if (ToWide(setting, wide)) {
                settings.push_back(wide);
            }
        }
    } else if (!options.addedEnvironment.empty() || !options.removedEnvironment.empty()) {
        std::vector<std::wstring> taken;
        for (const auto& [name, value] : options.addedEnvironment) {
            taken.push_back(ToWide(name, wide) ? wide : std::wstring());
        }
        for (const std::string& name : options.removedEnvironment) {
            taken.push_back(ToWide(name, wide) ? wide : std::wstring());
        }
        wchar_t* own = GetEnvironmentStringsW();
        for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring_view setting = entry;
            if (std::none_of(taken.begin(), taken.end(), [setting](const auto& n) { return Names(setting, n); })) {
                settings.emplace_back(setting);
            }
        }
        FreeEnvironmentStringsW(own);
        for (const auto& [name, value] : options.addedEnvironment) {
            std::string setting = name;
            setting += '=';
            setting += value;
            if (ToWide(setting, wide)) {
                settings.push_back(wide);
            }
        }
    } else {
        return {};
    }
    std::wstring block;
    for (const std::wstring& setting : settings) {
        block += setting;
        block += L'\0';
    }
    // An empty environment still ends with two terminators.
    block += L'\0';
    if (settings.empty()) {
        block += L'\0';
    }
    return block;
}

// Reads one pipe to its end on a thread of its own, so that a full pipe never stops the program.
class PipeReader {
public:
    PipeReader(HANDLE pipe, std::string& sink, std::mutex& lock)
        : m_thread([pipe, &sink, &lock] {
              char buffer[8192];
              DWORD got = 0;
              while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
                  const std::lock_guard<std::mutex> guard(lock);
                  sink.append(buffer, got);
              }
              CloseHandle(pipe);
          }) {}
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() { m_thread.join(); }

private:
    std::thread m_thread;
};

void CloseAll(std::initializer_list<HANDLE> handles) {
    for (const HANDLE handle : handles) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
}

} // namespace

ChildRun RunChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    ChildRun run;
    if (argv.empty()) {
        return run;
    }
    if (options.asUser.has_value()) {
        run.err = "cannot start " + argv.front() + " as another user here";
        return run;
    }
    std::wstring commandLine;
    std::wstring wide;
    for (const std::string& argument : argv) {
        if (!ToWide(argument, wide)) {
            run.err = "cannot start " + argv.front() + ": an argument is not UTF-8";
            return run;
        }
        if (!commandLine.empty()) {
            commandLine += L' ';
        }
        commandLine += Quoted(wide);
    }
    std::wstring folder;
    if (!options.workingFolder.empty() && !ToWide(options.workingFolder, folder)) {
        run.err = "cannot start " + argv.front() + " in " + options.workingFolder;
        return run;
    }
    std::wstring environment = EnvironmentBlock(options);

    // The ends the program gets are inherited; the test's own ends are not.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    constexpr DWORD kPipeSize = 1U << 16;
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    HANDLE inRead = nullptr;
    HANDLE inWrite = nullptr;
    bool ready = CreatePipe(&outRead, &outWrite, &inherit, kPipeSize) != 0 &&
                 CreatePipe(&errRead, &errWrite, &inherit, kPipeSize) != 0;
    if (ready && options.inputOpen) {
        ready = CreatePipe(&inRead, &inWrite, &inherit, 0) != 0;
    } else if (ready) {
        inRead = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        ready = inRead != INVALID_HANDLE_VALUE;
    }
    if (!ready) {
        CloseAll({outRead, outWrite, errRead, errWrite, inRead, inWrite});
        run.err = "cannot make the pipes for " + argv.front();
        return run;
    }
    for (const HANDLE own : {outRead, errRead, inWrite}) {
        if (own != nullptr) {
            SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
        }
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    // Started held, so that it is in its job before it can start anything.
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | (environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT),
                                        environment.empty() ? nullptr : environment.data(),
                                        folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    CloseAll({outWrite, errWrite, inRead});
    if (started == 0) {
        const DWORD why = GetLastError();
        CloseAll({outRead, errRead, inWrite});
        run.err = "cannot start " + argv.front() + " (error " + std::to_string(why) + ")";
        return run;
    }
    // A job, so that a program given up on ends with the programs it started; where the system refuses one, the
    // program alone.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) == 0 ||
            AssignProcessToJobObject(job, process.hProcess) == 0) {
            CloseHandle(std::exchange(job, nullptr));
        }
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    const auto kill = [&] {
        if (job != nullptr) {
            TerminateJobObject(job, 1);
        } else {
            TerminateProcess(process.hProcess, 1);
        }
    };

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    std::mutex lock;
    bool stopped = false;
    bool givenUp = false;
    {
        const PipeReader outReader(outRead, run.out, lock);
        const PipeReader errReader(errRead, run.err, lock);
        if (options.whileRunning) {
            RunningChild child;
            child.id = process.dwProcessId;
            child.handle = process.hProcess;
            child.closeInput = [&inWrite] { CloseAll({std::exchange(inWrite, nullptr)}); };
            if (!options.whileRunning(child)) {
                givenUp = true;
                kill();
            }
        }
        while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
            if (std::chrono::steady_clock::now() >= deadline) {
                run.timedOut = true;
                break;
            }
            const std::lock_guard<std::mutex> guard(lock);
            if (!options.stopWhenErrorHolds.empty() && run.err.find(options.stopWhenErrorHolds) != std::string::npos) {
                stopped = true;
                break;
            }
        }
        CloseAll({std::exchange(inWrite, nullptr)});
        if (run.timedOut || stopped) {
            kill();
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        // Programs that outlive the one they were started by go with it, and with them the last writers of the
        // pipes, so that the readers end.
        if (job != nullptr) {
            TerminateJobObject(job, 1);
        }
    }
    DWORD exitCode = 0;
    if (!run.timedOut && !stopped && !givenUp && GetExitCodeProcess(process.hProcess, &exitCode) != 0) {
        run.exited = true;
        run.exitCode = static_cast<int>(exitCode);
    }
    CloseAll({process.hProcess, job});
    return run;
}

} // namespace quorvix::test
