/*
 * Checks the batch side of the command line in-process: folders and files turned into a sorted
 * list of backups, the message for a folder that could not be read, and tasks run on several
 * threads with their results handed back in order. The walk tests build a small tree in a
 * temporary folder and compare whole path lists. Read errors come from a fault plan, which has to
 * be armed before the walk and disarmed after it.
 */
#include "backup_builder.h"
#include "cli/batch.h"
#include "fs/file_system_faults.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <system_error>

namespace {

using quorvix::test::TempDir;
using quorvix::test::WriteFile;

TEST(Batch, FoldersBecomeTheirSortedBackups) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("sub/deeper"));
    // The extension has to be .001 exactly: a.002 and X.0011 both stay out. b.001 is written
    // before a.001, so creation order cannot pass for sorting.
    for (const char* name : {"b.001", "a.001", "a.002", "notes.txt", "sub/c.001", "sub/deeper/d.001", "X.0011"}) {
        WriteFile(dir.file(name), "x");
    }
    // A folder with a backup's extension must not be listed as a backup.
    std::filesystem::create_directory(dir.file("folder.001"));
    using V = std::vector<std::string>;
    EXPECT_EQ(quorvix::cli::ExpandPaths({dir.path()}, false).paths, (V{dir.file("a.001"), dir.file("b.001")}));
    EXPECT_EQ(quorvix::cli::ExpandPaths({dir.path()}, true).paths,
              (V{dir.file("a.001"), dir.file("b.001"), dir.file("sub/c.001"), dir.file("sub/deeper/d.001")}));
    // Files are taken as given, whatever their extension, and missing paths too (they are reported later).
    const quorvix::cli::ExpandedPaths given =
        quorvix::cli::ExpandPaths({dir.file("a.002"), "missing.001", dir.file("sub")}, false);
    EXPECT_EQ(given.paths, (V{dir.file("a.002"), "missing.001", dir.file("sub/c.001")}));
    EXPECT_TRUE(given.failures.empty());
}

struct WalkCase {
    const char* name;
    const char* faultyFolder; ///< below the folder walked; "" for the folder itself
    bool failOpen;            ///< else its listing fails after its first entry
    bool recursive;
    std::vector<std::string> paths;
    std::vector<std::string> failedFolders;
};

// A folder the walk cannot open or list is named with the system's reason, and the walk goes on past it with
// what it could read. Links to files count as the files; links to folders (a loop here) are not followed.
TEST(Batch, FoldersThatCannotBeReadAreNamedAndTheWalkGoesOn) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("deep/more"));
    std::filesystem::create_directories(dir.file("sub"));
    std::filesystem::create_directories(dir.file("z"));
    for (const char* name : {"a.001", "sub/b.001", "deep/more/d.001", "z/e.001"}) {
        WriteFile(dir.file(name), "x");
    }
    // Where links cannot be made (Windows without the right to), the rows are checked without them.
    std::error_code noLinks;
    // Points back at the folder being walked: a walk that followed it would meet a.001 again as
    // z/loop/a.001.
    std::filesystem::create_directory_symlink(dir.path(), dir.file("z/loop"), noLinks);
    if (!noLinks) {
        std::filesystem::create_symlink(dir.file("a.001"), dir.file("z/link.001"), noLinks);
    }
    // The folder deep holds one entry, more, so a listing that fails after it still leads to
    // deep/more/d.001, while deep itself is reported.
    const std::vector<WalkCase> cases = {
        {"without --recursive no sub-folder is opened", "sub", true, false, {"a.001"}, {}},
        {"a folder that cannot be opened",
         "sub",
         true,
         true,
         {"a.001", "deep/more/d.001", "z/e.001", "z/link.001"},
         {"sub"}},
        {"a folder two levels down",
         "deep/more",
         true,
         true,
         {"a.001", "sub/b.001", "z/e.001", "z/link.001"},
         {"deep/more"}},
        {"a listing that fails after its one entry",
         "deep",
         false,
         true,
         {"a.001", "deep/more/d.001", "sub/b.001", "z/e.001", "z/link.001"},
         {"deep"}},
        {"the folder given", "", true, true, {}, {""}},
    };
    const auto under = [&dir](const std::string& name) { return name.empty() ? dir.path() : dir.file(name); };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        quorvix::fs::faults::Plan plan;
        plan.path = under(c.faultyFolder);
        plan.failOpen = c.failOpen;
        plan.failList = !c.failOpen;
        quorvix::fs::faults::Arm(plan);
        const quorvix::cli::ExpandedPaths walked = quorvix::cli::ExpandPaths({dir.path()}, c.recursive);
        // Disarmed before the checks, because a failing ASSERT leaves the test at once and would
        // leave the plan armed for later tests.
        quorvix::fs::faults::Disarm();
        std::vector<std::string> expected;
        for (const std::string& name : c.paths) {
            if (!noLinks || name != "z/link.001") {
                expected.push_back(dir.file(name));
            }
        }
        EXPECT_EQ(walked.paths, expected);
        ASSERT_EQ(walked.failures.size(), c.failedFolders.size());
        for (std::size_t i = 0; i < walked.failures.size(); ++i) {
            EXPECT_EQ(walked.failures[i].folder, under(c.failedFolders[i]));
            // Compared with the library's own message for the error, since its wording differs
            // between platforms.
            EXPECT_EQ(walked.failures[i].reason, std::make_error_code(std::errc::io_error).message());
        }
    }
}

TEST(Batch, AFolderFailureNamesTheFolderAndTheReason) {
    EXPECT_EQ(quorvix::cli::FolderFailureText({"/srv/b\x1b[2Jackups", "Permission denied"}),
              "quorvix-cli: could not read the folder /srv/b\\x1b[2Jackups: Permission denied; backups in it were not "
              "checked\n");
}

TEST(Batch, ResultsComeInOrderWithinABoundedWindow) {
    constexpr std::size_t kCount = 2000;
    constexpr unsigned kJobs = 4;
    std::atomic<std::size_t> emitted{0};
    std::atomic<std::size_t> furthestAhead{0};
    std::vector<std::size_t> order;
    quorvix::cli::RunOrdered<std::size_t>(
        kCount, kJobs,
        [&](std::size_t i) {
            // Uneven work, so that later tasks often finish first.
            thread_local std::mt19937 gen(static_cast<unsigned>(i));
            std::this_thread::sleep_for(std::chrono::microseconds(gen() % 200));
            // How far this task runs ahead of the results handed over: task 10 with 7 emitted is 3
            // ahead. The min keeps the unsigned subtraction from wrapping.
            const std::size_t ahead = i - std::min(i, emitted.load());
            std::size_t seen = furthestAhead.load();
            // Keeps the maximum across threads. A failed exchange reloads seen, so the loop ends
            // once this value is stored or another thread has stored one at least as large.
            while (ahead > seen && !furthestAhead.compare_exchange_weak(seen, ahead)) {
            }
            return i * 3;
        },
        [&](std::size_t i, std::size_t&& result) {
            EXPECT_EQ(result, i * 3);
            // A plain vector without a lock: this relies on results being handed over one at a
            // time.
            order.push_back(i);
            ++emitted;
        });
    ASSERT_EQ(order.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(order[i], i);
    }
    // With 4 jobs, no task may start more than 16 places ahead of the last result emitted.
    EXPECT_LE(furthestAhead.load(), 4 * kJobs);
}

} // namespace
