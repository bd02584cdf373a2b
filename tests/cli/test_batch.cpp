#include "backup_builder.h"
#include "batch.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace {

using quorvix::test::TempDir;
using quorvix::test::WriteFile;

TEST(Batch, FoldersBecomeTheirSortedBackups) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("sub/deeper"));
    for (const char* name : {"b.001", "a.001", "a.002", "notes.txt", "sub/c.001", "sub/deeper/d.001", "X.0011"}) {
        WriteFile(dir.file(name), "x");
    }
    std::filesystem::create_directory(dir.file("folder.001"));
    using V = std::vector<std::string>;
    EXPECT_EQ(quorvix::cli::ExpandPaths({dir.path()}, false).paths, (V{dir.file("a.001"), dir.file("b.001")}));
    EXPECT_EQ(quorvix::cli::ExpandPaths({dir.path()}, true).paths,
              (V{dir.file("a.001"), dir.file("b.001"), dir.file("sub/c.001"), dir.file("sub/deeper/d.001")}));
    // Files are taken as given, whatever their extension, and missing paths too (they are reported later).
    EXPECT_EQ(quorvix::cli::ExpandPaths({dir.file("a.002"), "missing.001", dir.file("sub")}, false).paths,
              (V{dir.file("a.002"), "missing.001", dir.file("sub/c.001")}));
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
            const std::size_t ahead = i - std::min(i, emitted.load());
            std::size_t seen = furthestAhead.load();
            while (ahead > seen && !furthestAhead.compare_exchange_weak(seen, ahead)) {
            }
            return i * 3;
        },
        [&](std::size_t i, std::size_t&& result) {
            EXPECT_EQ(result, i * 3);
            order.push_back(i);
            ++emitted;
        });
    ASSERT_EQ(order.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(order[i], i);
    }
    EXPECT_LE(furthestAhead.load(), 4 * kJobs);
}

} // namespace
