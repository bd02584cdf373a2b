// The progress line: its text, the tally of bytes across threads, and quorvix-cli on a real pseudo-terminal
// (QUORVIX_PROGRESS_AFTER_MS=0 shows it for backups small enough to scan in a moment).

#include "backup_builder.h"
#include "child_process.h"
#include "cli/progress.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using quorvix::cli::ProgressFigures;
using quorvix::test::DataBuilder;
using quorvix::test::ErrTo;
using quorvix::test::TempDir;

constexpr std::int64_t kMiB = 1 << 20;

TEST(CliProgress, TextSaysBytesRateAndTimeLeft) {
    const struct {
        ProgressFigures figures;
        const char* text;
    } cases[] = {
        {{0, 4 * kMiB * 1024, 0.0, 0, 1}, "0.0 of 4.0 GiB"},
        {{kMiB, 4 * kMiB * 1024, 0.05, 0, 1}, "0.0 of 4.0 GiB"}, // too early for a rate
        {{1024 * kMiB, 4 * kMiB * 1024, 2.0, 0, 1}, "1.0 of 4.0 GiB, 512 MiB/s, 0:06 left"},
        {{3 * kMiB, 12 * kMiB, 1.0, 3, 12}, "3 of 12 backups, 3.0 of 12.0 MiB, 3.0 MiB/s, 0:03 left"},
        {{kMiB, 3601 * kMiB, 1.0, 0, 2}, "0 of 2 backups, 0.0 of 3.5 GiB, 1.0 MiB/s, 1:00:00 left"},
        {{512, 2048, 1.0, 1, 1}, "0.5 of 2.0 KiB, 0.0 MiB/s, 0:03 left"},
        {{9 * kMiB, 8 * kMiB, 1.0, 2, 2}, "2 of 2 backups, 8.0 of 8.0 MiB, 8.0 MiB/s, 0:00 left"}, // grown files
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quorvix::cli::ProgressText(c.figures), c.text);
    }
}

TEST(CliProgress, DelayIsHalfASecondUnlessSetToANumber) {
    const struct {
        const char* setting;
        std::chrono::milliseconds delay;
    } cases[] = {{nullptr, 500ms},
                 {"", 500ms},
                 {"0", 0ms},
                 {"1500", 1500ms},
                 {"-5", 500ms},
                 {"2s", 500ms},
                 {"99999999999999999999", 500ms}};
    for (const auto& c : cases) {
        EXPECT_EQ(quorvix::cli::ProgressDelay(c.setting), c.delay) << (c.setting != nullptr ? c.setting : "(unset)");
    }
}

// Scans on several threads add block by block and stop early; each backup counts in full once done, and the
// sum seen from another thread never goes back.
TEST(CliProgress, TallyCountsEveryBackupInFullOnceDone) {
    quorvix::cli::ScanTally tally;
    constexpr int kThreads = 4;
    constexpr int kBackups = 50;
    constexpr std::int64_t kSet = std::int64_t{10} * 4096;
    std::atomic<bool> running{true};
    std::int64_t highest = 0;
    bool wentBack = false;
    std::thread watcher([&] {
        while (running) {
            const std::int64_t now = tally.done();
            wentBack = wentBack || now < highest;
            highest = std::max(highest, now);
        }
    });
    std::vector<std::thread> scanners;
    scanners.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        scanners.emplace_back([&, t] {
            for (int b = 0; b < kBackups; ++b) {
                std::atomic<std::int64_t>* counter = tally.start();
                for (int block = 0; block < (b + t) % 11; ++block) { // some stop before the end of the set
                    counter->fetch_add(4096, std::memory_order_relaxed);
                }
                tally.finish(counter, kSet);
            }
        });
    }
    for (std::thread& s : scanners) {
        s.join();
    }
    running = false;
    watcher.join();
    EXPECT_EQ(tally.done(), std::int64_t{kThreads} * kBackups * kSet);
    EXPECT_FALSE(wentBack);
}

TEST(CliProgress, LineIsDrawnAfterTheDelayAndTakenOffForOutput) {
    TempDir dir;
    const std::string path = quorvix::test::WriteBackup(dir.file("S.001"), {}, DataBuilder().filler(4096).str());
    for (const std::chrono::milliseconds delay : {std::chrono::milliseconds(0), std::chrono::milliseconds(1h)}) {
        SCOPED_TRACE(delay.count());
        std::string terminal;
        std::vector<std::string> events;
        {
            quorvix::cli::ScanProgress progress([&](std::string_view piece) { terminal.append(piece); }, {path}, delay);
            const int scanned = progress.scanning(0, [&](std::atomic<std::int64_t>* counter) {
                EXPECT_NE(counter, nullptr);
                counter->fetch_add(4096);
                return 7;
            });
            EXPECT_EQ(scanned, 7);
            progress.written([&] { terminal += "<result>"; });
        }
        if (delay == 0ms) {
            // Drawn at least once, each time over the line before; off before the result and at the end.
            // The ticker may draw before the result only, or after it as well: either way the last line drawn is
            // taken off again.
            const std::size_t lastLine = terminal.rfind(" of 4.3 KiB\033[K");
            ASSERT_NE(lastLine, std::string::npos) << terminal;
            EXPECT_NE(terminal.find("\r\033[K", lastLine), std::string::npos) << terminal;
            const std::size_t result = terminal.find("<result>");
            EXPECT_TRUE(result == 0 || terminal.substr(result - 4, 4) == "\r\033[K") << terminal;
        } else {
            EXPECT_EQ(terminal, "<result>");
        }
    }
    // No terminal: no counter, nothing drawn.
    quorvix::cli::ScanProgress off({}, {path}, 0ms);
    EXPECT_TRUE(off.scanning(0, [](std::atomic<std::int64_t>* counter) { return counter == nullptr; }));
}

// With several jobs the results are written in the order given, so the backups after a long first one finish long
// before any result is written: the line counts them as they finish.
TEST(CliProgress, BackupsAreCountedAsTheyFinish) {
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"A.001", "B.001", "C.001"}) {
        paths.push_back(quorvix::test::WriteBackup(dir.file(name), {}, DataBuilder().filler(4096).str()));
    }
    std::mutex mutex;
    std::string terminal;
    quorvix::cli::ScanProgress progress(
        [&](std::string_view piece) {
            const std::lock_guard lock(mutex);
            terminal.append(piece);
        },
        paths, 0ms);
    // The second and third are done; the first is still being read, and nothing has been written.
    for (const std::size_t index : {std::size_t{1}, std::size_t{2}}) {
        progress.scanning(index, [](std::atomic<std::int64_t>* counter) { return counter->fetch_add(4096); });
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        const std::lock_guard lock(mutex);
        shown = terminal.find("\r2 of 3 backups, ") != std::string::npos;
    }
    progress.finish();
    EXPECT_TRUE(shown) << terminal;
    EXPECT_EQ(terminal.find("\r0 of 3 backups, 8."), std::string::npos) << terminal;
}

// quorvix-cli itself, with its standard error on a pseudo-terminal or a pipe.
TEST(CliProgress, OnATerminalOnlyAndNeverInTheOutput) {
    TempDir dir;
    std::int64_t total = 0;
    for (const char* name : {"A.001", "B.001", "C.001"}) {
        DataBuilder d;
        d.entry("\\ACCDATA\\SALES.DTA").filler(2 * kMiB).versionEntry(0x88, 0x29);
        total += static_cast<std::int64_t>(
            std::filesystem::file_size(quorvix::test::WriteBackup(dir.file(name), {}, d.str())));
    }
    ASSERT_GT(total, 6 * kMiB);
    ASSERT_LT(total, 6 * kMiB + kMiB / 20); // shown as 6.0 MiB
    const std::string missing = dir.file("missing.001");
    const struct {
        std::vector<std::string> args;
        ErrTo errTo;
        bool line;
    } cases[] = {
        {{"analyse", dir.path()}, ErrTo::Terminal, true},
        {{"analyse", "--json", dir.path()}, ErrTo::Terminal, true},
        {{"contents", "--no-list-file", "--format", "csv", dir.path()}, ErrTo::Terminal, true},
        {{"contents", "--no-list-file", dir.path(), missing}, ErrTo::Terminal, true},
        {{"analyse", "--quiet", dir.path()}, ErrTo::Terminal, false},
        {{"contents", "-q", "--no-list-file", "--format", "csv", dir.path()}, ErrTo::Terminal, false},
        {{"analyse", dir.path()}, ErrTo::Pipe, false},
        {{"contents", "--no-list-file", "--json", dir.path(), missing}, ErrTo::Pipe, false},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& a : c.args) {
            name += a + " ";
        }
        SCOPED_TRACE(name + (c.errTo == ErrTo::Terminal ? "(terminal)" : "(pipe)"));
        const auto run = quorvix::test::RunChild(QUORVIX_CLI, c.args, c.errTo, {{"QUORVIX_PROGRESS_AFTER_MS", "0"}});
        // Standard output is what it is without the line anywhere.
        const auto plain = quorvix::test::RunChild(QUORVIX_CLI, c.args, ErrTo::Pipe);
        EXPECT_EQ(run.out, plain.out);
        EXPECT_EQ(run.exitCode, plain.exitCode);

        // What reached standard error besides the line: the diagnostics, the terminal's CR LF for LF undone.
        std::string rest;
        std::size_t lines = 0;
        for (std::size_t at = 0; at < run.err.size();) {
            if (run.err.compare(at, 4, "\r\033[K") == 0) {
                at += 4;
                continue;
            }
            if (run.err[at] == '\r' && run.err.compare(at, 2, "\r\n") != 0) {
                const std::size_t end = run.err.find("\033[K", at);
                ASSERT_NE(end, std::string::npos) << run.err;
                const std::string text = run.err.substr(at + 1, end - at - 1);
                EXPECT_NE(text.find(" backups, "), std::string::npos) << text;
                EXPECT_NE(text.find(" of 6.0 MiB"), std::string::npos) << text;
                ++lines;
                at = end + 3;
                // Taken off, or drawn over by the next, before anything else is written and at the end.
                EXPECT_TRUE(run.err.compare(at, 4, "\r\033[K") == 0 ||
                            (run.err.compare(at, 1, "\r") == 0 && run.err.compare(at, 2, "\r\n") != 0))
                    << run.err;
                continue;
            }
            rest += run.err[at] == '\r' ? "" : run.err.substr(at, 1);
            ++at;
        }
        EXPECT_EQ(lines > 0, c.line) << run.err;
        if (c.line && plain.err.empty()) {
            EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\033[K") << "the line is left on the terminal";
        }
        EXPECT_EQ(rest, plain.err);
    }
}

} // namespace
