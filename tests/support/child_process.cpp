#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h> // environ, with the GNU extensions g++ turns on
#include <utility>

namespace quorvix::test {
namespace {

// The environment the program gets, as NAME=VALUE texts.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
    if (options.useOnlyEnvironment) {
        return options.environment;
    }
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        // An inherited setting gives way to an added one of the same name, so that the name does
        // not appear twice. The "=" must follow the name at once: adding PATH drops "PATH=/bin"
        // but keeps "PATHEXT=x", whose fifth character is E.
        const bool replaced =
            std::any_of(options.addedEnvironment.begin(), options.addedEnvironment.end(), [text](const auto& setting) {
                return text.size() > setting.first.size() && text.substr(0, setting.first.size()) == setting.first &&
                       text[setting.first.size()] == '=';
            });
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

// The pointers lead into the strings of texts, so texts must outlive the result and stay
// unchanged; the closing null is how exec-style calls find the end of the list.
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
    if (errRead < 0 || errWrite < 0) {
        CloseAll({outPipe[0], outPipe[1], errRead, errWrite});
        return run;
    }

    std::vector<std::string> args = argv;
    std::vector<std::string> env = ChildEnvironment(options);
    const std::vector<char*> argPointers = Pointers(args);
    const std::vector<char*> envPointers = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
    // A group of its own, so that a program given up on ends with the helpers it started (a browser's).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawnp(&pid, args.front().c_str(), &actions, &attributes, argPointers.data(), envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    CloseAll({outPipe[1], errWrite});
    if (spawned != 0) {
        CloseAll({outPipe[0], errRead});
        run.err = "cannot start " + args.front();
        return run;
    }

    // Both are read as they fill, so that neither the pipe nor the terminal's buffer ever stops the program; a
    // terminal whose other side is closed reads as an error (EIO) rather than an end.
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    bool stopped = false;
    while (open > 0 && !stopped) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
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
        stopped = !options.stopWhenErrorHolds.empty() && run.err.find(options.stopWhenErrorHolds) != std::string::npos;
    }
    if (stopped) {
        ::kill(-pid, options.stopSignal);
    } else if (run.timedOut) {
        ::kill(-pid, SIGKILL);
    }
    CloseAll({fds[0].fd, fds[1].fd});
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited == pid && WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    if (waited == pid && !stopped && !run.timedOut) {
        run.exited = true;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Helpers that outlive the program they were started by go with it.
    ::kill(-pid, SIGKILL);
    return run;
}

} // namespace quorvix::test
