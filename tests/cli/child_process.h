#pragma once

// Runs quorvix-cli as a child process with its standard output on a pipe and its standard error on a pipe or
// on a pseudo-terminal, and collects both. POSIX only.

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quorvix::test {

struct ChildRun {
    int exitCode = -1;
    std::string out;
    std::string err; ///< what reached the pipe or the terminal
};

enum class ErrTo { Pipe, Terminal };

/// Runs \p program with \p args; \p env holds NAME=VALUE settings added to the child's environment.
inline ChildRun RunChild(const std::string& program, const std::vector<std::string>& args, ErrTo errTo,
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
    ChildRun run;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (::pipe(outPipe) != 0) {
        return run;
    }
    int errRead = -1;
    int errWrite = -1;
    if (errTo == ErrTo::Terminal) {
        errRead = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (errRead < 0 || ::grantpt(errRead) != 0 || ::unlockpt(errRead) != 0) {
            return run;
        }
        errWrite = ::open(::ptsname(errRead), O_RDWR | O_NOCTTY);
    } else if (::pipe(errPipe) == 0) {
        errRead = errPipe[0];
        errWrite = errPipe[1];
    }
    if (errRead < 0 || errWrite < 0) {
        return run;
    }
    std::vector<char*> argv;
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& [name, value] : env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errWrite, STDERR_FILENO);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        ::close(errRead);
        ::close(errWrite);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errWrite);
    // Both are read as they fill, so that neither the pipe nor the terminal's buffer ever stops the child; a
    // terminal whose other side is closed reads as an error (EIO) rather than an end.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, -1) >= 0) {
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace quorvix::test
