// What the validation and the two scans make of a part that passed the availability and length tests and
// then cannot be read: the file layer fails on demand, at the open or at a chosen offset.

#include "armed_faults.h"
#include "backup_builder.h"
#include "engine/contents_listing.h"
#include "engine/data_version.h"
#include "engine/scan_options.h"
#include "engine/validate_backup.h"

#include <gtest/gtest.h>

namespace quorvix {
namespace {

using test::DataBuilder;
using test::TempDir;

std::string data() {
    return DataBuilder()
        .entry("\\ACCDATA\\SALES.DTA")
        .filler(3000)
        .versionEntry(0x34, 0x59)
        .filler(3000)
        .entry("\\ACCDATA\\STOCK.DTA")
        .str();
}

TEST(ReadFailures, TheHeaderCannotBeRead) {
    TempDir dir;
    const auto parts = test::WritePartSet(dir.path(), "S", {}, data(), {2000});
    struct Case {
        std::string path;
        std::int64_t failReadAt;
        StatusCode code;
        bool failOpen;
    };
    const Case cases[] = {
        {parts[0], -1, status::kNotAvailable, true},          {parts[0], 100, status::kNotAvailable, false},
        {parts[1], -1, status::kLaterPartNotAvailable, true}, {parts[1], 0, status::kLaterPartNotAvailable, false},
        {parts[1], 273, status::kMultiPart001, false}, // only the header is read
    };
    for (const Case& c : cases) {
        const test::ArmedFaults armed({c.path, c.failOpen, c.failReadAt});
        BackupInfo info;
        EXPECT_EQ(ValidateBackup(parts[0], info), c.code) << c.path << " " << c.failReadAt;
        if (c.code != status::kMultiPart001) {
            EXPECT_EQ(info.StatusText, "File " + c.path + " is not available");
            EXPECT_EQ(info.StatusDetail, "it could not be read");
        }
    }
}

TEST(ReadFailures, AScanStopsWhereAReadFails) {
    TempDir dir;
    const auto parts = test::WritePartSet(dir.path(), "S", {}, data(), {2000});
    BackupInfo whole;
    ASSERT_TRUE(ListBackupContents(parts[0], whole));
    ASSERT_EQ(whole.ContentsCount, 3);
    ASSERT_EQ(GetDataVersion(parts[0]), "26");

    for (const ScanKernel kernel : kEveryKernel) {
        for (const std::size_t blockSize : {std::size_t{64}, std::size_t{1000}, std::size_t{256} << 10}) {
            for (const bool readAhead : {false, true}) {
                ScanOptions options{blockSize, kernel};
                options.readAhead = readAhead;
                {
                    // Part 2 holds the version entry and the last entry; its first block fails.
                    const test::ArmedFaults armed({parts[1], false, 10});
                    BackupInfo info;
                    EXPECT_FALSE(ListBackupContents(parts[0], info, options));
                    EXPECT_EQ(info.ContentsLines.front(), "File " + parts[1] + " is not available");
                    EXPECT_EQ(info.ContentsDetail, "it could not be read");
                    EXPECT_EQ(info.ContentsCount, 1); // the entry of part 1 stays listed
                    EXPECT_EQ(GetDataVersion(parts[0], options), "");
                }
                {
                    const test::ArmedFaults armed({parts[0], true, -1});
                    BackupInfo info;
                    EXPECT_FALSE(ListBackupContents(parts[0], info, options));
                    EXPECT_EQ(info.ContentsCount, 0);
                    EXPECT_EQ(info.ContentsLines.front(), "File " + parts[0] + " is not available");
                }
            }
        }
    }
}

TEST(ReadFailures, AReadAheadScanStopsAtTheSameBlock) {
    // A failure in the middle of part 2, while the ring holds blocks read before it: the scan ends where the scan
    // that reads each block when it asks for it ends.
    TempDir dir;
    const auto parts = test::WritePartSet(dir.path(), "S", {}, data(), {2000});
    for (const std::int64_t failReadAt : {std::int64_t{500}, std::int64_t{1500}, std::int64_t{2999}}) {
        for (const std::size_t blockSize : {std::size_t{64}, std::size_t{300}, std::size_t{1000}}) {
            SCOPED_TRACE("fail at " + std::to_string(failReadAt) + ", block " + std::to_string(blockSize));
            const test::ArmedFaults armed({parts[1], false, failReadAt});
            ScanOptions plain{blockSize, ScanKernel::Best};
            ScanOptions ahead = plain;
            ahead.readAhead = true;
            BackupInfo expected;
            EXPECT_FALSE(ListBackupContents(parts[0], expected, plain));
            BackupInfo got;
            EXPECT_FALSE(ListBackupContents(parts[0], got, ahead));
            EXPECT_EQ(got.ContentsLines, expected.ContentsLines);
            EXPECT_EQ(got.ContentsCount, expected.ContentsCount);
            EXPECT_EQ(got.ContentsDetail, expected.ContentsDetail);
            EXPECT_EQ(GetDataVersion(parts[0], ahead), GetDataVersion(parts[0], plain));
        }
    }
}

} // namespace
} // namespace quorvix
