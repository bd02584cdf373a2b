// Starts the real window program with and without a display, as over SSH, in a container or on a desktop.

#include "backup_builder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using quorvix::test::TempDir;

constexpr std::string_view kNoDisplay = "quorvix: no display to show the window on (neither DISPLAY nor "
                                        "WAYLAND_DISPLAY is set); on the command line: quorvix-cli analyse ";
// What the main window says as it is built when the companion link has no folder (no XDG_RUNTIME_DIR).
constexpr std::string_view kWindowBuilt = "The companion program cannot reach this window";

struct Started {
    bool exited = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The test's own environment without anything that names a display, a platform, a home or a registry, then
// \p extra; the program's settings go to \p home.
std::vector<std::string> environmentFor(const std::vector<std::string>& extra, const TempDir& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        bool dropped = false;
        for (const std::string_view name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_RUNTIME_DIR=",
                                            "HOME=", "XDG_CONFIG_HOME=", "QUORVIX_"}) {
            dropped = dropped || startsWith(entry, name);
        }
        if (!dropped) {
            env.emplace_back(entry);
        }
    }
    env.push_back("HOME=" + home.path());
    env.push_back("XDG_CONFIG_HOME=" + home.file("config"));
    env.push_back("QUORVIX_REGISTRY_DIR=" + home.file("registry"));
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Runs \p program (the window program unless told) until it ends, or until its standard error holds \p until
// (then it is stopped); a minute at most.
Started start(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string_view until,
              const char* program = QUORVIX_APP) {
    Started result;
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = env;
    std::vector<char*> envp;
    for (std::string& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool stopped = false;
    while (open > 0 && !stopped && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 200) < 0 && errno != EINTR) {
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
        stopped = !until.empty() && result.err.find(until) != std::string::npos;
    }
    // Both pipes at their end: the program has ended, or is about to.
    int status = 0;
    if (open > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
    } else if (::waitpid(pid, &status, 0) == pid) {
        result.exited = true;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    for (const pollfd& f : fds) {
        if (f.fd >= 0) {
            ::close(f.fd);
        }
    }
    return result;
}

struct StartCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool windowShown;         ///< true: the window is built; false: one line says there is no display, exit status 1
    std::string instead = {}; ///< without a display, the path that line gives to quorvix-cli, as printed
    std::string path = {};    ///< what the shell makes of that word: the backup the window was given
};

TEST(AppStart, WithoutADisplayOneLineAndTheCommandLineInstead) {
    TempDir home;
    const std::string backup = quorvix::test::WriteBackup(home.file("SAGEBACK.001"), {}, "");
    ASSERT_EQ(backup.find_first_of(" '\"$\\"), std::string::npos) << "the temporary folder's name needs quotes";
    ASSERT_EQ(::mkdir(home.file("Bob's backups").c_str(), 0700), 0);
    const std::string spaced = quorvix::test::WriteBackup(home.file("Bob's backups/SAGE BACK.001"), {}, "");
    const std::vector<StartCase> cases = {
        {"nothing names a display", {}, {}, false, "PATH"},
        {"nothing names a display, a backup given", {backup}, {}, false, backup, backup},
        {"a backup in a folder whose name needs quotes",
         {spaced},
         {},
         false,
         "'" + home.path() + "/Bob'\\''s backups/SAGE BACK.001'",
         spaced},
        {"a path with spaces given as several arguments, as the window joins them",
         {home.file("Bob's"), "backups/SAGE", "BACK.001"},
         {},
         false,
         "'" + home.path() + "/Bob'\\''s backups/SAGE BACK.001'",
         spaced},
        {"DISPLAY and WAYLAND_DISPLAY set but empty",
         {backup},
         {"DISPLAY=", "WAYLAND_DISPLAY="},
         false,
         backup,
         backup},
        {"X asked for", {}, {"QT_QPA_PLATFORM=xcb"}, false, "PATH"},
        {"Wayland, then X asked for", {}, {"QT_QPA_PLATFORM=wayland;xcb"}, false, "PATH"},
        {"X asked for on the command line over offscreen",
         {"-platform", "xcb", spaced},
         {"QT_QPA_PLATFORM=offscreen"},
         false,
         "'" + home.path() + "/Bob'\\''s backups/SAGE BACK.001'",
         spaced},
        {"offscreen, as the tests run", {backup}, {"QT_QPA_PLATFORM=offscreen"}, true},
        {"offscreen with an option", {}, {"QT_QPA_PLATFORM=offscreen:fontconfig"}, true},
        {"X, else offscreen", {}, {"QT_QPA_PLATFORM=xcb;offscreen"}, true},
        {"minimal on the command line", {"-platform", "minimal", backup}, {}, true},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Started run = start(c.args, environmentFor(c.env, home), c.windowShown ? kWindowBuilt : "");
        if (c.windowShown) {
            EXPECT_FALSE(run.exited) << "exit status " << run.exitCode << ": " << run.err;
            EXPECT_NE(run.err.find(kWindowBuilt), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("no display"), std::string::npos) << run.err;
        } else {
            EXPECT_TRUE(run.exited);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, std::string(kNoDisplay) + c.instead + "\n");
            EXPECT_EQ(run.out, "");
            if (!c.path.empty()) {
                // Pasted into a shell, the word is the backup's path again.
                const Started shell =
                    start({"-c", "printf %s " + c.instead}, environmentFor({}, home), "", "/bin/bash");
                EXPECT_EQ(shell.out, c.path) << shell.err;
            }
        }
    }
}

} // namespace
