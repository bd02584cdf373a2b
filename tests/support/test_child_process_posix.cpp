// The one child-process runner's own options, over real programs of the system: the folder a program starts in,
// names taken out of its environment, an input the test closes while it runs, and a program given up on.

#include "backup_builder.h"
#include "child_process.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using quorvix::test::ChildOptions;
using quorvix::test::ChildRun;
using quorvix::test::RunChild;
using quorvix::test::RunningChild;

TEST(RunChild, StartsInTheWorkingFolderGiven) {
    const quorvix::test::TempDir dir;
    ChildOptions options;
    options.workingFolder = dir.path();
    const ChildRun run = RunChild({"pwd", "-P"}, options);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(RunChild, LeavesOutTheNamesRemovedAndSetsTheNamesAdded) {
    ChildOptions options;
    options.addedEnvironment = {{"QUORVIX_CHILD_ADDED", "added"}};
    options.removedEnvironment = {"PATH"};
    const ChildRun run = RunChild({"/usr/bin/env"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("QUORVIX_CHILD_ADDED=added\n"), std::string::npos) << run.out;
    EXPECT_EQ(("\n" + run.out).find("\nPATH="), std::string::npos) << run.out;
}

TEST(RunChild, AnOpenInputKeepsTheProgramRunningUntilTheTestClosesIt) {
    ChildOptions options;
    options.inputOpen = true;
    bool ranWhileOpen = false;
    options.whileRunning = [&ranWhileOpen](const RunningChild& child) {
        // cat waits on its input: after a while it still runs.
        ::usleep(200'000);
        int status = 0;
        ranWhileOpen = ::waitpid(static_cast<pid_t>(child.id), &status, WNOHANG) == 0;
        child.closeInput();
        return true;
    };
    const ChildRun run = RunChild({"cat"}, options);
    EXPECT_TRUE(ranWhileOpen);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(run.timedOut);
}

TEST(RunChild, AProgramGivenUpOnIsKilledAndDidNotExit) {
    ChildOptions options;
    options.whileRunning = [](const RunningChild&) { return false; };
    const ChildRun run = RunChild({"sleep", "60"}, options);
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, SIGKILL);
}

} // namespace
