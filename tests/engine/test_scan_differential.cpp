// The engine's scans against the plain reference scans, on random backups, with every kernel and with
// blocks small enough that names, records and zero runs cross block boundaries.

#include "backup_builder.h"
#include "engine/scan_options.h"
#include "random_backup.h"
#include "reference_scans.h"

#include <gtest/gtest.h>

namespace quorvix {
namespace {

using test::TempDir;

struct Variant {
    ScanKernel kernel;
    std::size_t blockSize;
};

std::vector<Variant> variants() {
    std::vector<Variant> all;
    // Best is one of the others on every processor: the others cover it.
    for (const ScanKernel kernel : kEveryKernel) {
        if (!ScanKernelAvailable(kernel)) {
            continue;
        }
        for (const std::size_t blockSize :
             {std::size_t{61}, std::size_t{64}, std::size_t{1000}, PartReader::kDefaultBlockSize}) {
            all.push_back({kernel, blockSize});
        }
    }
    return all;
}

TEST(ScanDifferential, RandomBackupsGiveTheReferenceResults) {
    const auto all = variants();
    ASSERT_FALSE(all.empty());
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        TempDir dir;
        const auto parts = test::WriteRandomBackup(dir.path(), seed, 500 + (seed * 997) % 30000);
        // Usually the set from its first part; now and then a later part on its own.
        const std::string chosen = seed % 7 == 0 && parts.size() > 1 ? parts[1] : parts[0];

        const std::string version = test::ReferenceGetDataVersion(chosen);
        BackupInfo expected;
        ContentsMap expectedMap;
        test::ReferenceListBackupContents(chosen, expected, &expectedMap);
        for (const Variant& v : all) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", kernel " + std::to_string(static_cast<int>(v.kernel)) +
                         ", block " + std::to_string(v.blockSize));
            const ScanOptions options{v.blockSize, v.kernel};
            EXPECT_EQ(GetDataVersion(chosen, options), version);
            BackupInfo got;
            ListBackupContents(chosen, got, options);
            ASSERT_EQ(got.ContentsLines, expected.ContentsLines);
            EXPECT_EQ(got.ContentsCount, expected.ContentsCount);
            // The same listing with its map: the lines do not change, and the map is the reference's.
            BackupInfo mapped;
            ContentsMap map;
            ListBackupContents(chosen, mapped, options, &map);
            EXPECT_EQ(mapped.ContentsLines, expected.ContentsLines);
            ASSERT_EQ(map, expectedMap);
        }
    }
}

TEST(ScanDifferential, PartsOfSeveralLargeBlocksGiveTheReferenceResults) {
    // Parts of several 64 KiB blocks, each block's look-ahead carried into the next.
    for (std::uint32_t seed = 1000; seed < 1008; ++seed) {
        TempDir dir;
        const auto parts = test::WriteRandomBackup(dir.path(), seed, 400000);
        const std::string version = test::ReferenceGetDataVersion(parts[0]);
        BackupInfo expected;
        test::ReferenceListBackupContents(parts[0], expected);
        for (const ScanKernel kernel : {ScanKernel::Portable, ScanKernel::Best}) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const ScanOptions options{std::size_t{64} << 10, kernel};
            EXPECT_EQ(GetDataVersion(parts[0], options), version);
            BackupInfo got;
            ListBackupContents(parts[0], got, options);
            EXPECT_EQ(got.ContentsLines, expected.ContentsLines);
        }
    }
}

TEST(ScanDifferential, ManyLongRunsInOneBlockGiveTheReferenceResults) {
    // The long runs a block's quick pass meets are kept for their notes, a few dozen at a time: hundreds of
    // them between entries, with an entry among them, across parts and one run spanning a part's end.
    test::DataBuilder data;
    data.entry("\\ACCDATA\\FIRST.DTA");
    for (std::size_t i = 0; i < 700; ++i) {
        data.zeros(266 + i % 200).filler(1 + i % 70);
        if (i == 333) {
            data.entry("\\ACCDATA\\MIDDLE.DTA");
        }
    }
    data.zeros(5000).entry("\\ACCDATA\\LAST.DTA").zeros(300).filler(3);
    TempDir dir;
    const std::size_t cut = data.size() / 2;
    const auto parts = test::WritePartSet(dir.path(), "RUNS", {}, data.str(), {cut, data.size() - 5200});
    BackupInfo expected;
    ContentsMap expectedMap;
    test::ReferenceListBackupContents(parts[0], expected, &expectedMap);
    ASSERT_EQ(expected.ContentsCount, 3);
    ASSERT_GT(expectedMap.runs.size(), 700U);
    ASSERT_EQ(expectedMap.parts.size(), 3U);
    for (const Variant& v : variants()) {
        SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(v.kernel)) + ", block " + std::to_string(v.blockSize));
        BackupInfo got;
        ContentsMap map;
        ListBackupContents(parts[0], got, ScanOptions{v.blockSize, v.kernel}, &map);
        EXPECT_EQ(got.ContentsLines, expected.ContentsLines);
        EXPECT_EQ(map, expectedMap);
    }
}

TEST(ScanDifferential, GeneratorReachesTheInterestingCases) {
    // Guards the test above against a generator that drifts into boring data.
    int found = 0;
    int damaged = 0;
    int entries = 0;
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        TempDir dir;
        const auto parts = test::WriteRandomBackup(dir.path(), seed, 500 + (seed * 997) % 30000);
        found += test::ReferenceGetDataVersion(parts[0]).empty() ? 0 : 1;
        BackupInfo info;
        test::ReferenceListBackupContents(parts[0], info);
        damaged += info.ContentsLines[0].find("CORRUPT") != std::string::npos ? 1 : 0;
        entries += info.ContentsCount > 0 ? 1 : 0;
    }
    EXPECT_GT(found, 30);
    EXPECT_GT(damaged, 30);
    EXPECT_GT(entries, 100);
}

} // namespace
} // namespace quorvix
