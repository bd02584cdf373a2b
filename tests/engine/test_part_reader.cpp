/*
 * Tests how a part is read block by block, with and without a thread that reads ahead into a ring,
 * and how WalkParts reports a part that changes meanwhile. A reader is opened on a path and next
 * is called until it returns false; only failed then tells a read error from a regular end. The
 * same reader can be opened again for another part. The files are cut, removed or stopped between
 * two blocks, so the tests also fix how many blocks may still arrive afterwards.
 */
#include "backup_builder.h"
#include "engine/part_reader.h"
#include "engine/part_walk.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace quorvix {
namespace {

using test::TempDir;
using test::WriteFile;

// The standard fixes the output of mt19937 for a given seed, so each run gets the same bytes, and
// a block handed out at the wrong place shows up as a mismatch.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return s;
}

TEST(PartReader, BlocksCoverThePartWithLookAhead) {
    TempDir dir;
    struct Case {
        std::size_t size;
        std::size_t blockSize;
        bool readAhead; // from the ring a thread fills: parts of fewer blocks than it has, and of many more
    };
    // The sizes lie around the block limits: 1000 and 4000 fill their last block exactly, 4001
    // leaves one byte for a fifth, and 300007 with blocks of 65536 gives four full ones and one of
    // 37863.
    for (const Case c : {Case{1, 1000, false}, Case{264, 1000, false}, Case{1000, 1000, false}, Case{1265, 1000, false},
                         Case{5007, 1000, false}, Case{300007, std::size_t{64} << 10, false},
                         Case{std::size_t{64} << 10, std::size_t{64} << 10, false}, Case{1, 1000, true},
                         Case{1265, 1000, true}, Case{4000, 1000, true}, Case{4001, 1000, true},
                         Case{50007, 1000, true}, Case{300007, std::size_t{64} << 10, true}}) {
        const std::size_t size = c.size;
        SCOPED_TRACE(std::to_string(size) + (c.readAhead ? " read ahead" : ""));
        const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
        WriteFile(dir.file("p.001"), bytes);
        PartReader reader(c.blockSize, c.readAhead);
        ASSERT_TRUE(reader.open(dir.file("p.001")));
        std::int64_t expectedOffset = 0;
        Block block;
        while (reader.next(block)) {
            ASSERT_EQ(block.offset, expectedOffset);
            // Reads on past block.length: the look-ahead must show the bytes that follow in the
            // part, and zeros beyond its end. For the part of one byte, everything after data[0]
            // is zero.
            for (std::size_t i = 0; i < block.length + PartReader::kLookAhead; ++i) {
                const auto at = static_cast<std::size_t>(block.offset) + i;
                const auto want = at < bytes.size() ? static_cast<std::uint8_t>(bytes[at]) : std::uint8_t{0};
                ASSERT_EQ(block.data[i], want) << "at " << at;
            }
            // The next block must start where this one ends, so the lengths add up to the size
            // without gaps or overlaps.
            expectedOffset += static_cast<std::int64_t>(block.length);
        }
        EXPECT_FALSE(reader.failed());
        EXPECT_EQ(expectedOffset, static_cast<std::int64_t>(size));
    }
}

TEST(PartReader, PartCutShortWhileReadIsAnError) {
    TempDir dir;
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead);
        // Read ahead, the ring may hold blocks read before the cut: far fewer than the part has.
        WriteFile(dir.file("p.001"), randomBytes(100000, 1));
        PartReader reader(1000, readAhead);
        ASSERT_TRUE(reader.open(dir.file("p.001")));
        Block block;
        ASSERT_TRUE(reader.next(block));
        // Cut while the reader has it open: of 100 blocks three remain. A reader without the ring
        // can thus hand out no more than three, and one with it also those already held.
        std::filesystem::resize_file(dir.file("p.001"), 3000);
        std::size_t blocks = 1;
        while (reader.next(block)) {
            ++blocks;
        }
        EXPECT_TRUE(reader.failed());
        EXPECT_LT(blocks, 3 + PartReader::kRingSlots);
        // A failed open must leave nothing behind from the part before, so next has no block to
        // give.
        EXPECT_FALSE(reader.open(dir.file("missing.001")));
        EXPECT_FALSE(reader.next(block));
    }
}

TEST(PartReader, AStopEndsReadingBeforeTheNextRead) {
    TempDir dir;
    WriteFile(dir.file("p.001"), randomBytes(100000, 2));
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead);
        // Declared before the reader, which gets its address, and therefore destroyed after it.
        std::atomic<bool> stop{false};
        PartReader reader(1000, readAhead, &stop);
        ASSERT_TRUE(reader.open(dir.file("p.001")));
        Block block;
        ASSERT_TRUE(reader.next(block));
        stop.store(true);
        // Only the blocks already in the ring are still handed out; then the part ends as if it were whole.
        std::size_t after = 0;
        while (reader.next(block)) {
            ++after;
        }
        EXPECT_FALSE(reader.failed());
        EXPECT_LE(after, readAhead ? PartReader::kRingSlots : 100);
        // The same reader reads the next part from its start.
        stop.store(false);
        ASSERT_TRUE(reader.open(dir.file("p.001")));
        std::int64_t total = 0;
        while (reader.next(block)) {
            total += static_cast<std::int64_t>(block.length);
        }
        EXPECT_EQ(total, 100000);
    }
}

TEST(PartWalk, PartThatChangesUnderTheScanEndsAsNotAvailable) {
    TempDir dir;
    const std::string path = dir.file("big.001");
    // Many blocks: the part is cut to one block while the first is scanned.
    WriteFile(path, std::string(20 * PartReader::kDefaultBlockSize, 'x'));
    int blocks = 0;
    // The callback returns true each time, so the walk ends because of the part and not at the
    // callback's wish.
    const PartWalkEnd end = WalkParts(path, [&](const Block&) {
        if (++blocks == 1) {
            std::filesystem::resize_file(path, PartReader::kDefaultBlockSize);
        }
        return true;
    });
    EXPECT_EQ(end.problem, PartCheck::NotAvailable);
    EXPECT_EQ(end.path, path);

    blocks = 0;
    // The first walk left the file one block long, so a single call covers the whole part.
    const PartWalkEnd removed = WalkParts(path, [&](const Block&) {
        std::filesystem::remove(path); // an open file stays readable after removal
        ++blocks;
        return true;
    });
    EXPECT_EQ(removed.problem, PartCheck::Ok);
    EXPECT_EQ(blocks, 1);
}

} // namespace
} // namespace quorvix
