// The history between runs as the POSIX systems keep it: its mode, the files this user may not open or write, two
// processes recording at once, and a process killed at each step of a recording.

#include "folder_snapshot.h"
#include "history_steps.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvix::cli {
namespace {

using namespace history_test;
using test::FolderChanges;
using test::SnapshotFolder;
using test::TempDir;
using test::WriteFile;

// Runs \p body in a child process; its exit status, or 128 + the signal that ended it.
template <typename Body> int InChild(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Where a child stopped at a step tells the test so; it then waits to be killed.
int g_stopped = -1;

void TellAndWait() {
    const char stopped = 's';
    (void)(::write(g_stopped, &stopped, 1) == 1);
    for (;;) {
        ::pause();
    }
}

TEST(History, ANewHistoryIsPrivateWhateverTheUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0277}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        const std::string path = dir.file("history.db");
        const mode_t old = ::umask(mask);
        auto history = OpenOrFail(path);
        ::umask(old);
        ASSERT_NE(history, nullptr);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600U);
        // The journal of a recording goes with its commit.
        ASSERT_TRUE(history->recordRun(kJan1, Many("abbey", 3), nullptr));
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600U);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"history.db"});
    }
}

TEST(History, AnEmptyFileTakenAsNewIsMadePrivate) {
    TempDir dir;
    const std::string path = dir.file("history.db");
    WriteFile(path, "");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    auto history = OpenOrFail(path);
    ASSERT_NE(history, nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
}

TEST(History, RefusesAFifoWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string path = dir.file("history.db");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string why;
    EXPECT_EQ(History::Open(path, &why), nullptr);
    EXPECT_EQ(why, path + " is not a regular file, so not a history file");
}

TEST(History, RefusesWhatCannotBeCreatedOpenedOrWritten) {
    struct Case {
        const char* what;
        const char* name;
        mode_t mode;         // of the file, made before the test; 0 for none made
        const char* message; // a piece of it
    };
    const Case cases[] = {
        {"a folder that is not there", "missing/history.db", 0, "cannot be created: No such file or directory"},
        {"a file it may not open", "history.db", 0200, "cannot be opened: Permission denied"},
        {"a file it may only read", "history.db", 0444, "can be read but not written by this user"},
        {"in a folder it may not write", "locked/history.db", 0, "cannot be created: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        std::filesystem::create_directory(dir.file("locked"));
        const std::string path = dir.file(c.name);
        if (c.mode != 0) {
            WriteHistory(path, 1);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        if (::geteuid() == 0) {
            // root may open anything: the files are another user's to it, as they would be to an ordinary one.
            ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0755), 0);
        } else {
            ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0555), 0);
        }
        const auto before = SnapshotFolder(dir.path());
        const int result = InChild([&] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                return 2;
            }
            std::string why;
            const bool refused = History::Open(path, &why) == nullptr;
            std::fprintf(stderr, "%s\n", why.c_str());
            return refused && why.find(c.message) != std::string::npos ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(FolderChanges(before, SnapshotFolder(dir.path())), "");
    }
}

// ---- Several processes.

TEST(History, RunsRecordingAtOnceAllLand) {
    constexpr int kRuns = 4;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        const std::string path = dir.file("history.db"); // made by whichever comes first
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kRuns; ++i) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(gate[1]);
                char byte = 0;
                (void)(::read(gate[0], &byte, 1) == 0); // all start when the gate closes
                std::string why;
                auto history = History::Open(path, &why);
                if (history == nullptr) {
                    std::fprintf(stderr, "%s\n", why.c_str());
                    ::_exit(1);
                }
                const std::string client = "client" + std::to_string(i);
                if (!history->recordRun(kJan1 + i, Many(client, 2000), &why)) {
                    std::fprintf(stderr, "%s\n", why.c_str());
                    ::_exit(1);
                }
                history.reset();
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        auto history = OpenOrFail(path);
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(history->runCount(), kRuns);
        EXPECT_EQ(history->lastRun().size(), 2000U);
        for (int i = 0; i < kRuns; ++i) {
            const auto newest = history->previousBackup("client" + std::to_string(i), kJan1 + kDayNs);
            ASSERT_TRUE(newest.has_value());
            EXPECT_EQ(newest->storedFiles, 1999);
        }
        history.reset();
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"history.db"});
    }
}

// ---- A recording killed at each of its steps.

TEST(History, ARecordingKilledAtAnyStepLeavesTheHistoryAsItWas) {
    RegisterStepsVfs();
    const Sweep sweep;
    const int steps = sweep.steps();
    ASSERT_GT(steps, 10);
    int journalsLeft = 0; // a kill after the journal was begun leaves it, for the next opening to play back
    for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + " of " + std::to_string(steps));
        int paused[2];
        ASSERT_EQ(::pipe(paused), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(paused[0]);
            auto history = History::Open(sweep.path, nullptr, kStepsVfs);
            if (history == nullptr) {
                ::_exit(1);
            }
            g_stopped = paused[1];
            ArmSteps(0, step, TellAndWait);
            (void)sweep.recordThird(*history, nullptr);
            ::_exit(3); // not paused: the step was never reached
        }
        ::close(paused[1]);
        char byte = 0;
        const bool reached = ::read(paused[0], &byte, 1) == 1;
        ::close(paused[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(reached) << "the child ended with " << status;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // A journal left behind holds what the history holds, and is as private.
        struct stat journal {};
        if (::stat((sweep.path + "-journal").c_str(), &journal) == 0) {
            ++journalsLeft;
            EXPECT_EQ(journal.st_mode & 07777, 0600U);
        }
        sweep.expectAsBefore();
        sweep.restore();
    }
    EXPECT_GT(journalsLeft, steps / 2);
}

} // namespace
} // namespace quorvix::cli
