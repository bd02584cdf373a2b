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
                                        "WAYLAND_DISPLAY is set); on the command line: quorvix-cli analyse ";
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
            EXPECT_EQ(run.err, std::string(kNoDisplay) + c.instead + "\n");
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

} // namespace
