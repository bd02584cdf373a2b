#pragma once

// The one way the tests run a program as a process of its own (no shell): its output and its errors collected as
// they come, its errors on a pipe or on a pseudo-terminal, its input empty or a pipe the test closes, and a program
// that is not done in time killed with everything it started. One side per system: child_process_posix.cpp and
// child_process_win.cpp.

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvix::test {

/// Where the program's standard error goes. Windows has no pseudo-terminal: there both are a pipe.
enum class ErrTo { Pipe, Terminal };

/// The program while it runs, as ChildOptions::whileRunning sees it.
struct RunningChild {
    long long id = 0;       ///< its process id
    void* handle = nullptr; ///< Windows: its process handle, the runner's to close; POSIX: none
    /// Closes the program's input (with ChildOptions::inputOpen), so that it reads its end.
    std::function<void()> closeInput;
};

struct ChildOptions {
    ErrTo errTo = ErrTo::Pipe;
    /// NAME, VALUE settings added to the test's own environment for the program.
    std::vector<std::pair<std::string, std::string>> addedEnvironment;
    /// Names taken out of the test's own environment for the program.
    std::vector<std::string> removedEnvironment;
    /// NAME=VALUE settings that make the program's whole environment instead, when useOnlyEnvironment is set.
    std::vector<std::string> environment;
    bool useOnlyEnvironment = false;
    /// The folder the program starts in; the test's own when empty.
    std::string workingFolder;
    /// POSIX, run by root: the user (and group of that number) the program runs as, with no other groups; a
    /// program that cannot become that user ends with 125.
    std::optional<unsigned> asUser;
    /// The program's input is a pipe that stays open until RunningChild::closeInput or the program's end, rather
    /// than empty.
    bool inputOpen = false;
    /// Runs on the test's thread once the program has started, while its output is collected; the program is
    /// killed with what it started when it returns false.
    std::function<bool(const RunningChild&)> whileRunning;
    /// The program is stopped (with stopSignal) once its standard error holds this text; never when it is empty.
    /// Windows has no signals: there it is ended as by TerminateProcess.
    std::string stopWhenErrorHolds;
    int stopSignal = SIGTERM;
    /// The program and what it started are killed when it is not done within this time from its start (held to
    /// once whileRunning has returned).
    std::chrono::seconds timeout{120};
};

struct ChildRun {
    bool exited = false; ///< it ended by itself, neither stopped nor killed
    int exitCode = -1;   ///< its exit status; -1 when it did not exit by itself
    bool timedOut = false;
    int signal = 0; ///< the signal that ended it, whoever sent it; 0 when none did (always on Windows)
    std::string out;
    std::string err; ///< what reached the pipe or the terminal
};

/// Runs \p argv: its first element names the program (looked up on the PATH when it holds no "/"; on Windows, as
/// CreateProcessW looks up a program named without a folder). Each element reaches the program as one argument.
ChildRun RunChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

/// Runs \p program with \p args, its errors to \p errTo, \p env added to its environment.
inline ChildRun RunChild(const std::string& program, const std::vector<std::string>& args, ErrTo errTo,
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.errTo = errTo;
    options.addedEnvironment = env;
    return RunChild(argv, options);
}

} // namespace quorvix::test
