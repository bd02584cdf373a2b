// A scan on a thread of its own, over the file layer that reads slowly on demand: what it gives is what the plain
// call gives, how far it has come can be watched meanwhile, and a scan left behind stops before its next read and
// never reports.

#include "armed_faults.h"
#include "backup_builder.h"
#include "engine/background_scan.h"
#include "engine/contents_listing.h"
#include "engine/data_version.h"
#include "engine/part_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quorvix {
namespace {

using namespace std::chrono_literals;
using test::DataBuilder;
using test::TempDir;

std::string data() {
    return DataBuilder()
        .entry("\\ACCDATA\\SALES.DTA")
        .filler(3000)
        .versionEntry(0x34, 0x59)
        .filler(3000)
        .entry("\\ACCDATA\\STOCK.DTA")
        .zeros(400)
        .filler(2000)
        .str();
}

// What a scan's work leaves behind, shared with the thread that makes it.
struct Found {
    BackupInfo listing;
    std::string version;
};

TEST(BackgroundScan, GivesWhatThePlainCallsGive) {
    const TempDir dir;
    const auto parts = test::WritePartSet(dir.path(), "S", {}, data(), {2500, 6000});
    BackupInfo expected;
    ListBackupContents(parts[0], expected);
    ASSERT_GT(expected.ContentsCount, 1);

    // Each row: the path as typed, with spaces; the scan reads small blocks, so that the three parts take many.
    for (const std::string& typed : {parts[0], "  " + parts[0] + " "}) {
        const auto found = std::make_shared<Found>();
        std::atomic<int> told{0};
        BackgroundScan scan(
            typed,
            [found, typed](const ScanOptions& options) {
                ScanOptions small = options;
                small.blockSize = 512;
                ListBackupContents(typed, found->listing, small);
                found->version = GetDataVersion(typed, options);
            },
            [&told] { told.fetch_add(1); });
        ASSERT_TRUE(scan.waitUntilEnded(60s));
        EXPECT_TRUE(scan.hasEnded());
        EXPECT_EQ(told.load(), 1);
        EXPECT_EQ(found->listing.ContentsLines, expected.ContentsLines);
        EXPECT_EQ(found->version, GetDataVersion(parts[0]));
        const BackgroundScan::Progress progress = scan.progress();
        EXPECT_EQ(progress.parts, 3);
        EXPECT_EQ(progress.setBytes, BackupSetBytes(parts[0]));
        // The listing read every byte; the version search stopped in part 2, where the version entry is.
        EXPECT_GT(progress.bytesRead, progress.setBytes);
        EXPECT_LT(progress.bytesRead, 2 * progress.setBytes);
    }
}

TEST(BackgroundScan, ProgressIsWatchedWhileAScanRuns) {
    const TempDir dir;
    const auto parts = test::WritePartSet(dir.path(), "S", {}, data(), {2500, 6000});
    // Part 2 reads slowly: the scan is watched while it is there.
    const test::ArmedFaults slow({.path = parts[1], .readDelayMicroseconds = 2000});
    const auto found = std::make_shared<Found>();
    BackgroundScan scan(
        parts[0],
        [found, path = parts[0]](const ScanOptions& options) {
            ScanOptions small = options;
            small.blockSize = 256;
            ListBackupContents(path, found->listing, small);
        },
        [] {});
    std::vector<BackgroundScan::Progress> seen;
    while (!scan.hasEnded()) {
        seen.push_back(scan.progress());
        std::this_thread::sleep_for(1ms);
    }
    seen.push_back(scan.progress());
    ASSERT_GT(seen.size(), 2U);
    bool sawPart2 = false;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].part, seen[i - 1].part);
        EXPECT_GE(seen[i].bytesRead, seen[i - 1].bytesRead);
        EXPECT_LE(seen[i].bytesRead, seen[i].setBytes);
        sawPart2 = sawPart2 || (seen[i].part == 2 && seen[i].parts == 3 && seen[i].bytesRead < seen[i].setBytes);
    }
    EXPECT_TRUE(sawPart2);
    EXPECT_EQ(seen.back().part, 3);
    EXPECT_EQ(seen.back().bytesRead, seen.back().setBytes);
}

TEST(BackgroundScan, AScanLeftBehindStopsAndNeverReports) {
    const TempDir dir;
    const std::string path = test::WriteBackup(dir.file("SLOW.001"), {}, data() + std::string(1 << 20, 'x'));
    // Every read waits, as on a slow network share: read whole, this file would take many seconds.
    const test::ArmedFaults slow({.path = path, .readDelayMicroseconds = 20000});
    std::atomic<int> told{0};
    std::int64_t setBytes = 0;
    {
        const auto found = std::make_shared<Found>();
        BackgroundScan scan(
            path,
            [found, path](const ScanOptions& options) {
                ScanOptions small = options;
                small.blockSize = 4096;
                ListBackupContents(path, found->listing, small);
            },
            [&told] { told.fetch_add(1); });
        while (scan.progress().bytesRead == 0) {
            std::this_thread::sleep_for(1ms);
        }
        scan.abandon();
        ASSERT_TRUE(scan.waitUntilEnded(60s));
        setBytes = scan.progress().setBytes;
        // Stopped at the next read: a few blocks in, far from the end.
        EXPECT_LT(scan.progress().bytesRead, setBytes / 4);
    }
    EXPECT_EQ(told.load(), 0);
    EXPECT_GT(setBytes, 1 << 20);
}

} // namespace
} // namespace quorvix
