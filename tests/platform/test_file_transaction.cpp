// The transaction over several files, over the file layer that fails on demand: every file written, or, when
// one fails, every one written before it put back as it was.

#include "backup_builder.h"
#include "platform/file_system.h"
#include "platform/file_system_faults.h"
#include "platform/file_transaction.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace quorvix {
namespace {

using test::TempDir;

// Disarms the plan however the test ends.
struct Armed {
    explicit Armed(const fs::faults::Plan& plan) { fs::faults::Arm(plan); }
    ~Armed() { fs::faults::Disarm(); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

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

// The second file cannot be written: it is left as it was, and the first is put back, whether it was replaced
// (its content comes back) or created (it is removed again).
TEST(FileTransaction, TheSecondFailsAndTheFirstIsPutBack) {
    for (const bool firstExisted : {true, false}) {
        SCOPED_TRACE(firstExisted ? "the first file existed" : "the first file was new");
        TempDir dir;
        const std::string first = dir.file("first.txt");
        const std::string second = dir.file("second.txt");
        if (firstExisted) {
            Write(first, "first before");
        }
        Write(second, "second before");
        fs::FileTransaction files;
        ASSERT_TRUE(files.write(first, "first after"));
        EXPECT_EQ(Read(first), "first after");
        {
            fs::faults::Plan plan;
            plan.path = second;
            plan.failWrite = true;
            const Armed armed(plan);
            fs::FileTransaction::Failure failure;
            EXPECT_FALSE(files.write(second, "second after", &failure));
            EXPECT_EQ(failure.step, fs::FileTransaction::Step::Write);
            EXPECT_FALSE(failure.reason.empty());
        }
        EXPECT_EQ(Read(second), "second before");
        EXPECT_TRUE(files.rollBack());
        EXPECT_EQ(files.size(), 0U);
        EXPECT_EQ(Read(first), firstExisted ? "first before" : "<missing>");
        EXPECT_EQ(Read(second), "second before");
        EXPECT_EQ(Names(dir.path()), firstExisted ? (std::vector<std::string>{"first.txt", "second.txt"})
                                                  : std::vector<std::string>{"second.txt"});
    }
}

} // namespace
} // namespace quorvix
