#pragma once

// The one way the tests run a program as a process of its own (no shell): its output and its errors collected as
// they come, its errors on a pipe or on a pseudo-terminal, its input empty, and a program that is not done in time
// killed with everything it started. POSIX only.

#include <chrono>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace quorvix::test {

/// Where the program's standard error goes.
enum class ErrTo { Pipe, Terminal };

struct ChildOptions {
    ErrTo errTo = ErrTo::Pipe;
    /// NAME, VALUE settings added to the test's own environment for the program.
    std::vector<std::pair<std::string, std::string>> addedEnvironment;
    /// NAME=VALUE settings that make the program's whole environment instead, when useOnlyEnvironment is set.
    std::vector<std::string> environment;
    bool useOnlyEnvironment = false;
    /// The program is stopped (with stopSignal) once its standard error holds this text; never when it is empty.
    std::string stopWhenErrorHolds;
    int stopSignal = SIGTERM;
    /// The program and what it started are killed when it is not done within this time.
    std::chrono::seconds timeout{120};
};

struct ChildRun {
    bool exited = false; ///< it ended by itself, neither stopped nor killed
    int exitCode = -1;   ///< its exit status; -1 when it did not exit by itself
    bool timedOut = false;
    int signal = 0; ///< the signal that ended it, whoever sent it; 0 when none did
    std::string out;
    std::string err; ///< what reached the pipe or the terminal
};

/// Runs \p argv: its first element names the program (looked up on the PATH when it holds no "/").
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
