#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h> // environ, with the GNU extensions g++ turns on
#include <utility>

namespace quorvix::test {
namespace {

// Whether \p text, a NAME=VALUE setting, names \p name.
bool Names(std::string_view text, const std::string& name) {
    return text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=';
}

// The environment the program gets, as NAME=VALUE texts.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
    if (options.useOnlyEnvironment) {
        return options.environment;
    }
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const bool replaced = std::any_of(options.addedEnvironment.begin(), options.addedEnvironment.end(),
                                          [text](const auto& setting) { return Names(text, setting.first); }) ||
                              std::any_of(options.removedEnvironment.begin(), options.removedEnvironment.end(),
                                          [text](const std::string& name) { return Names(text, name); });
        if (!replaced) {
            env.emplace_back(text);
        }
    }
    for (const auto& [name, value] : options.addedEnvironment) {
        std::string setting = name;
        setting += '=';
        setting += value;
        env.push_back(std::move(setting));
    }
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

void CloseAll(std::initializer_list<int> fds) {
    for (const int fd : fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// The ends the program gets as its input, output and errors.
struct ChildEnds {
    int in = -1; ///< -1: /dev/null
    int out = -1;
    int err = -1;
};

// Starts the program in a group of its own, so that a program given up on ends with the helpers it started (a
// browser's); 0 when it cannot be started.
pid_t Spawn(std::vector<std::string>& args, std::vector<std::string>& env, const ChildEnds& ends,
            const ChildOptions& options) {
    const std::vector<char*> argPointers = Pointers(args);
    const std::vector<char*> envPointers = Pointers(env);
    if (options.asUser.has_value()) {
        // posix_spawn cannot change the user: a fork, and nothing in the child but calls safe there.
        const auto user = static_cast<uid_t>(*options.asUser);
        const char* folder = options.workingFolder.empty() ? nullptr : options.workingFolder.c_str();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            const int in = ends.in >= 0 ? ends.in : ::open("/dev/null", O_RDONLY);
            if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(ends.out, STDOUT_FILENO) < 0 ||
                ::dup2(ends.err, STDERR_FILENO) < 0 || (folder != nullptr && ::chdir(folder) != 0)) {
                ::_exit(127);
            }
            if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
                ::_exit(125);
            }
            ::execvpe(argPointers[0], argPointers.data(), envPointers.data());
            ::_exit(127);
        }
        return std::max<pid_t>(pid, 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (ends.in >= 0) {
        posix_spawn_file_actions_adddup2(&actions, ends.in, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, ends.out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends.err, STDERR_FILENO);
    if (!options.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawnp(&pid, args.front().c_str(), &actions, &attributes, argPointers.data(), envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// What collecting the program's output ended with.
struct Collected {
    bool stopped = false;
    bool timedOut = false;
};

// Reads the output and the errors as they fill, so that neither the pipe nor the terminal's buffer ever stops the
// program, until both are closed, the time is up or the errors hold the text to stop at; a terminal whose other side
// is closed reads as an error (EIO) rather than an end. Closes both.
Collected Collect(int outRead, int errRead, ChildRun& run, const ChildOptions& options,
                  std::chrono::steady_clock::time_point deadline) {
    Collected result;
    pollfd fds[2] = {{outRead, POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && !result.stopped) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 200))) < 0 && errno != EINTR) {
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buffer[8192];
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
        result.stopped =
            !options.stopWhenErrorHolds.empty() && run.err.find(options.stopWhenErrorHolds) != std::string::npos;
    }
    CloseAll({fds[0].fd, fds[1].fd});
    return result;
}

} // namespace

ChildRun RunChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    ChildRun run;
    int outPipe[2] = {-1, -1};
    if (argv.empty() || ::pipe2(outPipe, O_CLOEXEC) != 0) {
        return run;
    }
    int errRead = -1;
    int errWrite = -1;
    if (options.errTo == ErrTo::Terminal) {
        errRead = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (errRead >= 0 && ::grantpt(errRead) == 0 && ::unlockpt(errRead) == 0) {
            errWrite = ::open(::ptsname(errRead), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
    } else if (int errPipe[2] = {-1, -1}; ::pipe2(errPipe, O_CLOEXEC) == 0) {
        errRead = errPipe[0];
        errWrite = errPipe[1];
    }
    int inPipe[2] = {-1, -1};
    if (errRead < 0 || errWrite < 0 || (options.inputOpen && ::pipe2(inPipe, O_CLOEXEC) != 0)) {
        CloseAll({outPipe[0], outPipe[1], errRead, errWrite});
        return run;
    }

    std::vector<std::string> args = argv;
    std::vector<std::string> env = ChildEnvironment(options);
    const pid_t pid = Spawn(args, env, {inPipe[0], outPipe[1], errWrite}, options);
    CloseAll({outPipe[1], errWrite, inPipe[0]});
    if (pid == 0) {
        CloseAll({outPipe[0], errRead, inPipe[1]});
        run.err = "cannot start " + args.front();
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    Collected collected;
    bool givenUp = false;
    if (options.whileRunning) {
        // The test acts on the program while its output is collected beside it.
        std::thread collector([&] { collected = Collect(outPipe[0], errRead, run, options, deadline); });
        RunningChild child;
        child.id = pid;
        child.closeInput = [&inPipe] { CloseAll({std::exchange(inPipe[1], -1)}); };
        if (!options.whileRunning(child)) {
            givenUp = true;
            ::kill(-pid, SIGKILL);
        }
        collector.join();
    } else {
        collected = Collect(outPipe[0], errRead, run, options, deadline);
    }
    CloseAll({inPipe[1]});
    run.timedOut = collected.timedOut;
    if (collected.stopped) {
        ::kill(-pid, options.stopSignal);
    } else if (run.timedOut) {
        ::kill(-pid, SIGKILL);
    }
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited == pid && WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    if (waited == pid && !collected.stopped && !run.timedOut && !givenUp) {
        run.exited = true;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Helpers that outlive the program they were started by go with it.
    ::kill(-pid, SIGKILL);
    return run;
}

} // namespace quorvix::test
