// The folder check over a file layer that fails on demand: each write of a check made to fail in turn (the page's
// temporaries, the page put in place, the summary and its putting in place). Afterwards the last good page, summary
// and history are as they were, nothing is left beside them, and the check says it was not completed.

#include "armed_faults.h"
#include "backup_builder.h"
#include "cli/overview.h"
#include "folder_snapshot.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace quorvix::cli {
namespace {

using test::DataBuilder;
using test::HeaderFields;
using test::TempDir;
using test::WriteBackup;

std::string Sound() {
    return DataBuilder().versionEntry(0x88, 0x29).entry("\\ACCDATA\\SALES.DTA").filler(900).str();
}

struct CheckRun {
    int status = -1;
    std::string out;
    std::string err;
};

CheckRun Check(const TempDir& dir) {
    OverviewRequest request;
    request.arguments = {dir.file("backups")};
    request.output = dir.file("out/page.html");
    request.force = true;
    request.historyPath = dir.file("out/history.db");
    request.summaryPath = dir.file("out/summary.txt");
    request.generator = "quorvix-cli test";
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunOverview(request, out, err);
    return {status, out.str(), err.str()};
}

TEST(OverviewFaults, AFailedWriteLeavesTheLastGoodCheckAsItWas) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("backups"));
    std::filesystem::create_directories(dir.file("out"));
    WriteBackup(dir.file("backups/a.001"), HeaderFields{.company = "Abbey"}, Sound());
    ASSERT_EQ(Check(dir).status, exit_status::kAllWell);
    // Tonight Abbey's backup is damaged: news that no failed check may swallow.
    WriteBackup(
        dir.file("backups/a.001"), HeaderFields{.company = "Abbey"},
        DataBuilder().versionEntry(0x88, 0x29).entry("\\ACCDATA\\SALES.DTA").filler(9).zeros(900).filler(9).str());
    struct Case {
        const char* what;
        const char* target;
        bool failWrite;
        bool failReplace;
        const char* errHas;
    };
    const Case cases[] = {
        {"the page's temporaries cannot be made", "out/page.html", true, false, "no report written to "},
        {"the page cannot be put in place", "out/page.html", false, true, "no report written to "},
        {"the summary cannot be written", "out/summary.txt", true, false, "no summary written to "},
        {"the summary cannot be put in place", "out/summary.txt", false, true, "no summary written to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = test::SnapshotFolder(dir.file("out"));
        CheckRun run;
        {
            fs::faults::Plan plan;
            plan.path = dir.file(c.target);
            plan.failWrite = c.failWrite;
            plan.failReplace = c.failReplace;
            const test::ArmedFaults armed(plan);
            run = Check(dir);
        }
        EXPECT_EQ(run.status, exit_status::kIncomplete) << run.err;
        EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
        // The page replaced before the summary failed is the one exception: its history still holds the night
        // before, so the news is said again, never lost.
        const std::string changes = test::FolderChanges(before, test::SnapshotFolder(dir.file("out")));
        if (std::string(c.target) == "out/summary.txt" && c.failReplace) {
            EXPECT_EQ(changes, "changed page.html\n");
        } else {
            EXPECT_EQ(changes, "");
        }
    }
    // The next check that can write says what changed since the last one recorded.
    const CheckRun good = Check(dir);
    EXPECT_EQ(good.status, exit_status::kAttention) << good.err;
    std::string summary;
    ASSERT_TRUE(fs::ReadWholeFile(dir.file("out/summary.txt"), summary));
    EXPECT_NE(summary.find("  newly damaged: Abbey ("), std::string::npos) << summary;
}

} // namespace
} // namespace quorvix::cli
