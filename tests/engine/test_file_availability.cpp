#include "backup_builder.h"
#include "engine/validate_backup.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvix {
namespace {

using test::TempDir;
using test::WriteFile;

// Holds a descriptor open for the life of the object.
struct OpenFile {
    explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
};

TEST(IsFileAvailable, PlainFileIsAvailableAndUntouched) {
    TempDir dir;
    const std::string path = dir.file("a.001");
    WriteFile(path, "backup bytes");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EXPECT_TRUE(IsFileAvailable(path));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The probe lock was released: a second call still succeeds.
    EXPECT_TRUE(IsFileAvailable(path));
}

TEST(IsFileAvailable, RefusesWhatCannotBeOpenedExclusively) {
    TempDir dir;
    WriteFile(dir.file("empty.001"), "");
    WriteFile(dir.file("readonly.001"), "x");
    ::chmod(dir.file("readonly.001").c_str(), 0444);
    ASSERT_EQ(::mkfifo(dir.file("pipe.001").c_str(), 0666), 0);
    ASSERT_EQ(::mkdir(dir.file("folder.001").c_str(), 0777), 0);

    EXPECT_FALSE(IsFileAvailable(dir.file("missing.001")));
    EXPECT_FALSE(IsFileAvailable(dir.file("empty.001")));
    EXPECT_FALSE(IsFileAvailable(dir.file("readonly.001"))); // even for root
    EXPECT_FALSE(IsFileAvailable(dir.file("pipe.001")));     // and the open does not block
    EXPECT_FALSE(IsFileAvailable(dir.file("folder.001")));
    EXPECT_FALSE(IsFileAvailable("/dev/null"));
    EXPECT_FALSE(IsFileAvailable(""));
}

TEST(IsFileAvailable, RefusesAFileAnotherHolderHasLocked) {
    TempDir dir;
    const std::string path = dir.file("locked.001");
    WriteFile(path, "x");
    {
        OpenFile holder(path);
        ASSERT_GE(holder.fd, 0);
        ASSERT_EQ(::flock(holder.fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_FALSE(IsFileAvailable(path));
    }
    EXPECT_TRUE(IsFileAvailable(path));
    {
        OpenFile holder(path);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(holder.fd, F_OFD_SETLK, &lock), 0);
        EXPECT_FALSE(IsFileAvailable(path));
    }
    EXPECT_TRUE(IsFileAvailable(path));
}

TEST(IsFileAvailable, ThreadsOfOneProcessDoNotSeeEachOthersProbe) {
    TempDir dir;
    const std::string path = dir.file("shared.001");
    WriteFile(path, "x");
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                refused += IsFileAvailable(path) ? 0 : 1;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(refused.load(), 0);
}

} // namespace
} // namespace quorvix
