// The transaction over several files, over the file layer that fails on demand: every file written, or, when
// one fails, every one written before it put back as it was.

#include "armed_faults.h"
#include "backup_builder.h"
#include "fs/file_system.h"
#include "fs/file_transaction.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace quorvix {
namespace {

using test::TempDir;

void Write(const std::string& path, const std::string& content) {
    ASSERT_TRUE(fs::ReplaceFileAtomically(path, content));
}

std::string Read(const std::string& path) {
    std::string content;
    return fs::ReadWholeFile(path, content) ? content : std::string("<missing>");
}

// The names in \p folder and the folders below it, relative to it, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fs::ToNativePath(folder))) {
        names.push_back(fs::FromNativePath(entry.path().lexically_relative(fs::ToNativePath(folder))));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file written through the file layer with \p stamp, as a file left by an earlier release would be.
void WriteStamped(const std::string& path, const std::string& content, const fs::FileStamp& stamp) {
    fs::OutputFile file;
    ASSERT_TRUE(file.createBeside(path));
    ASSERT_TRUE(file.write(content.data(), content.size()));
    ASSERT_TRUE(file.finish(stamp));
    ASSERT_TRUE(file.replaceTarget());
}

fs::FileStamp StampOf(const std::string& path) {
    fs::FileStamp stamp;
    EXPECT_TRUE(fs::ReadFileStamp(path, stamp)) << path;
    return stamp;
}

// Bytes that differ from one piece of a copy to the next, \p size of them.
std::string LargeContent(std::size_t size, char seed) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>(seed + static_cast<char>(i % 251) +
                                       static_cast<char>(i / fs::FileTransaction::kCopyChunk));
    }
    return content;
}

// Times the tests give files: whole multiples of 100 ns, which every file system here keeps exactly.
constexpr std::int64_t kOldTime = 1000000000123456700;
constexpr std::int64_t kReleaseTime = 1700000000000000000;
// Longer than two pieces of a copy, and not a whole number of them.
constexpr std::size_t kLargeSize = 2 * fs::FileTransaction::kCopyChunk + 12345;

TEST(FileTransaction, WritesEveryFile) {
    TempDir dir;
    const std::string replaced = dir.file("replaced.txt");
    const std::string created = dir.file("sub") + fs::PreferredSeparator() + "created.txt";
    Write(replaced, "old");
    fs::FileTransaction files;
    EXPECT_TRUE(files.write(replaced, "new content"));
    EXPECT_TRUE(files.write(created, "brand new"));
    EXPECT_EQ(files.size(), 2U);
    files.commit();
    EXPECT_EQ(files.size(), 0U);
    EXPECT_EQ(Read(replaced), "new content");
    EXPECT_EQ(Read(created), "brand new");
    // Nothing left beside the targets.
    const std::string sub = std::string("sub") + fs::PreferredSeparator() + "created.txt";
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"replaced.txt", "sub", sub}));
}

// Installing copies a file longer than one piece of the copy whole, beside the target and then into place, with
// the time it is given; nothing is left beside it.
TEST(FileTransaction, InstallCopiesALargeFile) {
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "the file existed" : "the file was new");
        TempDir dir;
        TempDir staging;
        const std::string target = dir.file("program.bin");
        const std::string source = staging.file("program.bin");
        const std::string content = LargeContent(kLargeSize, 'a');
        Write(source, content);
        if (existed) {
            WriteStamped(target, LargeContent(kLargeSize + 1, 'z'), {0644, kOldTime});
        }
        fs::FileTransaction files;
        fs::FileTransaction::Failure failure;
        ASSERT_TRUE(files.install(target, source, {false, kReleaseTime}, &failure)) << failure.reason;
        files.commit();
        EXPECT_TRUE(Read(target) == content);
        EXPECT_EQ(StampOf(target).modifiedNs, kReleaseTime);
        EXPECT_EQ(Read(source), content);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"program.bin"});
    }
}

// How the second file of a transaction fails.
enum class SecondFails {
    Write,      ///< nothing can be written beside it
    SourceRead, ///< its staged copy cannot be read past the first piece
    Replace,    ///< the new file cannot be renamed into place
};

struct PutBackCase {
    const char* name;
    bool install;      ///< the files are installed from staged copies, not written from memory
    bool firstExisted; ///< the first file replaced one there, else it was new
    bool linksRefused; ///< the first file cannot have a second name, so a copy of it is kept aside
    SecondFails how;
    fs::FileTransaction::Step step; ///< the step the failure names
};

// The second file fails: it is left as it was, and the first is put back, whether it was replaced (the very file
// that was there comes back, with its time and permissions; where no second name could be made, a copy of it
// with both) or created (it is removed again). Nothing is left beside either.
TEST(FileTransaction, TheSecondFailsAndTheFirstIsPutBack) {
    using Step = fs::FileTransaction::Step;
    const PutBackCase cases[] = {
        {"write: the first existed", false, true, false, SecondFails::Write, Step::Write},
        {"write: the first was new", false, false, false, SecondFails::Write, Step::Write},
        {"write: the first existed, no links", false, true, true, SecondFails::Write, Step::Write},
        {"install: the first existed", true, true, false, SecondFails::Write, Step::Write},
        {"install: the first was new", true, false, false, SecondFails::Write, Step::Write},
        {"install: the first existed, no links", true, true, true, SecondFails::Write, Step::Write},
        {"install: the second's copy cannot be read", true, true, false, SecondFails::SourceRead, Step::Write},
        {"install: the second cannot be renamed into place", true, true, false, SecondFails::Replace, Step::Replace},
    };
    for (const PutBackCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir staging;
        const std::string first = dir.file("first.txt");
        const std::string second = dir.file("second.txt");
        // A second name for the first file, outside the transaction's folder, tells whether it comes back itself.
        const std::string witness = staging.file("first-witness");
        if (c.firstExisted) {
            WriteStamped(first, "first before", {0640, kOldTime});
            ASSERT_TRUE(fs::LinkFile(first, witness));
        }
        const fs::FileStamp firstBefore = c.firstExisted ? StampOf(first) : fs::FileStamp{};
        WriteStamped(second, "second before", {0640, kOldTime});
        const fs::FileStamp secondBefore = StampOf(second);
        const std::string firstSource = staging.file("first.txt");
        const std::string secondSource = staging.file("second.txt");
        Write(firstSource, "first after");
        Write(secondSource, LargeContent(kLargeSize, 's'));

        fs::FileTransaction files;
        {
            fs::faults::Plan plan;
            plan.path = first;
            plan.failLink = c.linksRefused;
            const test::ArmedFaults armed(plan);
            ASSERT_TRUE(c.install ? files.install(first, firstSource, {false, kReleaseTime})
                                  : files.write(first, "first after"));
        }
        EXPECT_EQ(Read(first), "first after");
        if (c.install) {
            EXPECT_EQ(StampOf(first).modifiedNs, kReleaseTime);
        }
        {
            fs::faults::Plan plan;
            plan.path = c.how == SecondFails::SourceRead ? secondSource : second;
            plan.failWrite = c.how == SecondFails::Write;
            plan.failReplace = c.how == SecondFails::Replace;
            plan.failReadAt =
                c.how == SecondFails::SourceRead ? std::int64_t{fs::FileTransaction::kCopyChunk} + 100 : -1;
            const test::ArmedFaults armed(plan);
            fs::FileTransaction::Failure failure;
            EXPECT_FALSE(c.install ? files.install(second, secondSource, {false, kReleaseTime}, &failure)
                                   : files.write(second, "second after", &failure));
            EXPECT_EQ(failure.step, c.step);
            EXPECT_FALSE(failure.reason.empty());
        }
        EXPECT_EQ(Read(second), "second before");
        EXPECT_EQ(StampOf(second).modifiedNs, secondBefore.modifiedNs);
        EXPECT_TRUE(files.rollBack());
        EXPECT_EQ(files.size(), 0U);
        EXPECT_EQ(Read(first), c.firstExisted ? "first before" : "<missing>");
        if (c.firstExisted) {
            const fs::FileStamp firstAfter = StampOf(first);
            EXPECT_EQ(firstAfter.modifiedNs, firstBefore.modifiedNs);
            EXPECT_EQ(firstAfter.permissions, firstBefore.permissions);
            EXPECT_EQ(fs::SameFile(first, witness), !c.linksRefused);
        }
        EXPECT_EQ(Read(second), "second before");
        EXPECT_EQ(Names(dir.path()), c.firstExisted ? (std::vector<std::string>{"first.txt", "second.txt"})
                                                    : std::vector<std::string>{"second.txt"});
    }
}

// The file layer's latch: a read that reaches the offset the reads are held from waits until they are released; one
// that ends before it goes on.
TEST(FaultPlan, HoldsTheReadsThatReachItsOffset) {
    struct Case {
        std::int64_t offset;
        std::size_t count;
        bool held;
    };
    constexpr std::int64_t kHeldFrom = 100;
    const Case cases[] = {
        {0, 50, false},  // before the offset
        {50, 50, false}, // up to the offset
        {50, 51, true},  // one byte past it
        {100, 1, true},  // from it
        {150, 10, true}, // after it
    };
    const TempDir dir;
    const std::string path = dir.file("held");
    Write(path, LargeContent(200, 'a'));
    const std::string content = Read(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
        fs::faults::Plan plan;
        plan.path = path;
        plan.holdReads = true;
        plan.holdReadsFrom = kHeldFrom;
        const test::ArmedFaults armed(plan);
        fs::InputFile file;
        ASSERT_TRUE(file.open(path));
        std::string got(c.count, '\0');
        std::atomic<bool> done{false};
        std::thread reader([&] {
            EXPECT_TRUE(file.readExactAt(got.data(), c.count, c.offset));
            done = true;
        });
        // Either the read ends, or it waits for the latch, and then for good until released.
        while (!done && fs::faults::HeldReads() == 0) {
            std::this_thread::yield();
        }
        EXPECT_EQ(!done, c.held);
        EXPECT_EQ(fs::faults::HeldReads(), c.held ? 1 : 0);
        fs::faults::ReleaseHeldReads();
        reader.join();
        EXPECT_EQ(fs::faults::HeldReads(), 0);
        EXPECT_EQ(got, content.substr(static_cast<std::size_t>(c.offset), c.count));
    }
}

} // namespace
} // namespace quorvix
