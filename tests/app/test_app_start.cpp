// Starts the real window program with and without a display, as over SSH, in a container or on a desktop.

#include "backup_builder.h"

#include "child_process.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h> // environ, with the GNU extensions g++ turns on
#include <vector>

namespace {

using quorvix::test::ChildOptions;
using quorvix::test::ChildRun;
using quorvix::test::RunChild;
using quorvix::test::TempDir;

constexpr std::string_view kNoDisplay = "quorvix: no display to show the window on (neither DISPLAY nor "
                                        "WAYLAND_DISPLAY is set); on the command line: ";
// Run from the build, the window offers the build's quorvix-cli by its path.
const std::string kBuildsCli = std::string(QUORVIX_CLI) + " analyse ";
// What the main window says as it is built when the companion link has no folder (no XDG_RUNTIME_DIR).
constexpr std::string_view kWindowBuilt = "The companion program cannot reach this window";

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

// Runs \p program (the window program unless told) with the environment \p env until it ends, or until its
// standard error holds \p until (then it is stopped); a minute at most.
ChildRun start(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string_view until,
               const char* program = QUORVIX_APP) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.environment = env;
    options.useOnlyEnvironment = true;
    options.stopWhenErrorHolds = until;
    options.timeout = std::chrono::minutes(1);
    return RunChild(argv, options);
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
        const ChildRun run = start(c.args, environmentFor(c.env, home), c.windowShown ? kWindowBuilt : "");
        if (c.windowShown) {
            EXPECT_FALSE(run.exited) << "exit status " << run.exitCode << ": " << run.err;
            EXPECT_NE(run.err.find(kWindowBuilt), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("no display"), std::string::npos) << run.err;
        } else {
            EXPECT_TRUE(run.exited);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, std::string(kNoDisplay) + kBuildsCli + c.instead + "\n");
            EXPECT_EQ(run.out, "");
            if (!c.path.empty()) {
                // Pasted into a shell, the word is the backup's path again.
                const ChildRun shell =
                    start({"-c", "printf %s " + c.instead}, environmentFor({}, home), "", "/bin/bash");
                EXPECT_EQ(shell.out, c.path) << shell.err;
            }
        }
    }
}

// The line offered without a display is one the shell can run: the quorvix-cli beside the program once installed,
// the one of the build when run from there, else the bare name for the PATH to find.
TEST(AppStart, TheCommandLineInsteadNamesAQuorvixCliThatRuns) {
    TempDir home;
    const std::string backup = quorvix::test::WriteBackup(home.file("SAGEBACK.001"), {}, "");
    TempDir installed;
    TempDir alone;
    // Hard links, so that the program's own path is the folder it was put in.
    ASSERT_EQ(::link(QUORVIX_APP, installed.file("quorvix").c_str()), 0);
    ASSERT_EQ(::link(QUORVIX_CLI, installed.file("quorvix-cli").c_str()), 0);
    ASSERT_EQ(::link(QUORVIX_APP, alone.file("quorvix").c_str()), 0);
    const struct {
        const char* name;
        std::string program;
        std::string offered;
    } cases[] = {
        {"run from the build", QUORVIX_APP, QUORVIX_CLI},
        {"installed beside quorvix-cli", installed.file("quorvix"), installed.file("quorvix-cli")},
        {"without a quorvix-cli beside it", alone.file("quorvix"), "quorvix-cli"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildRun run = start({backup}, environmentFor({}, home), "", c.program.c_str());
        EXPECT_EQ(run.exitCode, 1);
        const std::string line = std::string(kNoDisplay) + c.offered + " analyse " + backup + "\n";
        ASSERT_EQ(run.err, line);
        if (c.offered.find('/') != std::string::npos) {
            // Pasted into a shell without the program on the PATH, it analyses the backup.
            const ChildRun shell = start({"-c", run.err.substr(kNoDisplay.size())},
                                         environmentFor({"PATH=/usr/bin:/bin"}, home), "", "/bin/bash");
            EXPECT_EQ(shell.exitCode, 0) << shell.err;
            EXPECT_NE(shell.out.find(backup), std::string::npos) << shell.out << shell.err;
        }
    }
}

} // namespace
