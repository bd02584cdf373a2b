// The engine's scans against the plain reference scans, on random backups, with every kernel and with
// blocks small enough that names, records and zero runs cross block boundaries.

#include "backup_builder.h"
#include "engine/scan_options.h"
#include "random_backup.h"
#include "reference_scans.h"

#include <functional>
#include <gtest/gtest.h>

namespace quorvix {
namespace {

using test::TempDir;

struct Variant {
    ScanKernel kernel;
    std::size_t blockSize;
    bool readAhead;
    unsigned threads = 1; // more: each part in ranges of a few blocks, read and scanned at once

    [[nodiscard]] ScanOptions options() const {
        ScanOptions o;
        o.blockSize = blockSize;
        o.kernel = kernel;
        o.readAhead = readAhead;
        o.threads = threads;
        o.rangeSize = 1; // as short as the threads allow: a range of one block where there are enough of them
        return o;
    }
    [[nodiscard]] std::string name() const {
        return "kernel " + std::to_string(static_cast<int>(kernel)) + ", block " + std::to_string(blockSize) +
               (readAhead ? ", read ahead" : "") + ", threads " + std::to_string(threads);
    }
};

// On one thread (read ahead or not), or in ranges on several.
enum class Threads { One, Ranges, Both };

std::vector<Variant> variants(Threads which = Threads::Both) {
    std::vector<Variant> all;
    // Best is one of the others on every processor: the others cover it.
    for (const ScanKernel kernel : kEveryKernel) {
        if (!ScanKernelAvailable(kernel)) {
            continue;
        }
        for (const std::size_t blockSize :
             {std::size_t{61}, std::size_t{64}, std::size_t{1000}, PartReader::kDefaultBlockSize}) {
            // Read ahead, each block comes from the ring: blocks small enough that a part fills it many times.
            for (const bool readAhead : {false, true}) {
                if (which != Threads::Ranges) {
                    all.push_back({kernel, blockSize, readAhead});
                }
            }
            // In ranges: names, records and runs across their edges as well as the blocks'.
            if (which != Threads::One && blockSize < PartReader::kDefaultBlockSize) {
                for (const unsigned threads : {3U, 16U}) {
                    all.push_back({kernel, blockSize, false, threads});
                }
            }
        }
    }
    return all;
}

void CheckRandomBackups(const std::vector<Variant>& all) {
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
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + v.name());
            const ScanOptions options = v.options();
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

// Two tests, each of a length that suits a slow system (Wine): on one thread, and in ranges.
TEST(ScanDifferential, RandomBackupsGiveTheReferenceResults) {
    CheckRandomBackups(variants(Threads::One));
}

TEST(ScanDifferential, RandomBackupsInRangesGiveTheReferenceResults) {
    CheckRandomBackups(variants(Threads::Ranges));
}

TEST(ScanDifferential, PartsOfSeveralLargeBlocksGiveTheReferenceResults) {
    // Parts of several 64 KiB blocks, each block's look-ahead carried into the next.
    for (std::uint32_t seed = 1000; seed < 1008; ++seed) {
        TempDir dir;
        const auto parts = test::WriteRandomBackup(dir.path(), seed, 400000);
        const std::string version = test::ReferenceGetDataVersion(parts[0]);
        BackupInfo expected;
        test::ReferenceListBackupContents(parts[0], expected);
        for (const Variant& v : {Variant{ScanKernel::Portable, std::size_t{64} << 10, false},
                                 Variant{ScanKernel::Best, std::size_t{64} << 10, false},
                                 Variant{ScanKernel::Best, std::size_t{64} << 10, true},
                                 Variant{ScanKernel::Best, std::size_t{64} << 10, false, 4}}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + v.name());
            const ScanOptions options = v.options();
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
        SCOPED_TRACE(v.name());
        BackupInfo got;
        ContentsMap map;
        ListBackupContents(parts[0], got, v.options(), &map);
        EXPECT_EQ(got.ContentsLines, expected.ContentsLines);
        EXPECT_EQ(map, expectedMap);
    }
}

TEST(ScanDifferential, WhatCrossesARangeEdgeIsJoinedExactly) {
    // Parts in ranges of one 64-byte block each: each case is shifted over every offset of a block, so that every
    // range edge falls at every byte of it.
    struct Case {
        const char* name;
        std::function<void(test::DataBuilder&)> add;
    };
    const Case cases[] = {
        {"version entry", [](test::DataBuilder& d) { d.versionEntry(0x34, 0x59); }},
        // After "ACCDATA\" an "A" does not restart the match: the name after it is not the version's.
        {"version entry after ACCDATA\\",
         [](test::DataBuilder& d) { d.bytes("ACCDATA\\ACCDATA\\SETUP.DTA").filler(300).versionEntry(0x88, 0x29); }},
        {"prefixes of the name, then the name",
         [](test::DataBuilder& d) { d.bytes("ACCDATAACCDATA\\SETACCDATA\\SETUP.DTaACC").versionEntry(0x12, 0x34); }},
        {"names begun again inside the name",
         [](test::DataBuilder& d) {
             d.bytes(R"(ACCDATA\SETUPACCDATA\SETACCDATAACCDATA\ACCDATA\SETUP.DTA)")
                 .filler(300)
                 .versionEntry(0x55, 0x66);
         }},
        {"the name after a name cut short",
         [](test::DataBuilder& d) { d.bytes("ACCDATA\\SETUP.DTACCDATA\\SETUP.DTA").filler(300); }},
        {"entry then a long run", [](test::DataBuilder& d) { d.entry("\\ACCDATA\\SALES.DTA").zeros(300).filler(5); }},
        {"entry then runs of 265 and 266",
         [](test::DataBuilder& d) { d.entry("\\ACCDATA\\A.DTA").zeros(265).filler(1).zeros(266).filler(1); }},
        {"a run over several ranges",
         [](test::DataBuilder& d) { d.entry("\\ACCDATA\\B.DTA").zeros(1000).entry("\\ACCDATA\\C.DTA").zeros(400); }},
        {"a run before the first entry",
         [](test::DataBuilder& d) { d.zeros(700).entry("\\ACCDATA\\D.DTA").zeros(270); }},
        {"names back to back",
         [](test::DataBuilder& d) { d.entry("\\ACCDATA\\E.DTA").entry("\\ACCDATA\\F.DTA").entry("\\X\\G.DTA"); }},
    };
    for (const Case& c : cases) {
        for (std::size_t shift = 0; shift < 70; ++shift) {
            SCOPED_TRACE(std::string(c.name) + ", shifted by " + std::to_string(shift));
            test::DataBuilder data;
            data.filler(shift);
            c.add(data);
            data.filler(64);
            TempDir dir;
            // A second part: a run or a name may go on across the parts too.
            const auto parts = test::WritePartSet(dir.path(), "EDGE", {}, data.str(), {data.size() - 40});
            const std::string version = test::ReferenceGetDataVersion(parts[0]);
            BackupInfo expected;
            ContentsMap expectedMap;
            test::ReferenceListBackupContents(parts[0], expected, &expectedMap);
            for (const ScanKernel kernel : {ScanKernel::Portable, ScanKernel::Best}) {
                for (const unsigned threads : {2U, 64U}) {
                    const Variant v{kernel, 64, false, threads};
                    SCOPED_TRACE(v.name());
                    EXPECT_EQ(GetDataVersion(parts[0], v.options()), version);
                    BackupInfo got;
                    ContentsMap map;
                    ListBackupContents(parts[0], got, v.options(), &map);
                    ASSERT_EQ(got.ContentsLines, expected.ContentsLines);
                    ASSERT_EQ(map, expectedMap);
                }
            }
        }
    }
}

TEST(ScanDifferential, ARangeOfMoreLongRunsThanItKeepsIsListedExactly) {
    // Thousands of damage runs before the first entry of the second range: more than a range keeps for the
    // entry before it, with an entry before the range (the range is listed again) and without one.
    struct Case {
        const char* name;
        bool entryFirst;
    };
    for (const Case c : {Case{"an entry before the runs", true}, Case{"no entry before the runs", false}}) {
        SCOPED_TRACE(c.name);
        test::DataBuilder data;
        if (c.entryFirst) {
            data.entry("\\ACCDATA\\FIRST.DTA");
        }
        for (std::size_t i = 0; i < 40000; ++i) {
            data.zeros(267 + i % 3).filler(1);
        }
        data.entry("\\ACCDATA\\LAST.DTA").zeros(300).filler(2);
        TempDir dir;
        const std::string path = test::WriteBackup(dir.file("RUNS.001"), {}, data.str());
        BackupInfo expected;
        ContentsMap expectedMap;
        test::ReferenceListBackupContents(path, expected, &expectedMap);
        for (const unsigned threads : {2U, 3U}) {
            const Variant v{ScanKernel::Best, std::size_t{64} << 10, false, threads};
            SCOPED_TRACE(v.name());
            BackupInfo got;
            ContentsMap map;
            ListBackupContents(path, got, v.options(), &map);
            EXPECT_EQ(got.ContentsLines, expected.ContentsLines);
            EXPECT_EQ(map, expectedMap);
        }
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
