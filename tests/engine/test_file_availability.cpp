/*
 * Probes files with IsFileAvailable and UnavailableReason: to be available, a file has to be
 * regular, not empty, writable and free of another holder's lock. The reason is an empty string
 * for an available file, but also for a missing one and for an empty path, so the yes or no has to
 * come from IsFileAvailable. The obstacles are set up for real, with file modes, a pipe, another
 * user and locks held through a second descriptor.
 */
#include "backup_builder.h"
#include "engine/file_availability.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quorvix {
namespace {

using test::TempDir;
using test::WriteFile;

// Holds a descriptor open for the life of the object.
struct OpenFile {
    // A failed open leaves -1 in fd, which the tests assert on before they lock. Closing the
    // descriptor also drops the lock taken through it.
    explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // A copy would close the same descriptor twice.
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

    // Each refusal with the reason given beside the fixed status text.
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("missing.001"), ""}, // not found is a status of its own
        {dir.file("empty.001"), "empty"},
        {dir.file("readonly.001"), "read-only"},      // even for root
        {dir.file("pipe.001"), "not a regular file"}, // and the open does not block
        {dir.file("folder.001"), "not a regular file"},
        {"/dev/null", "not a regular file"},
        {"", ""},
    };
    for (const auto& [path, reason] : cases) {
        EXPECT_FALSE(IsFileAvailable(path)) << path;
        EXPECT_EQ(UnavailableReason(path), reason) << path;
    }
    WriteFile(dir.file("fine.001"), "x");
    EXPECT_EQ(UnavailableReason(dir.file("fine.001")), "");
}

TEST(IsFileAvailable, AnotherUsersFileIsRefusedForItsRealCause) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // The folder is opened to other users below, because the child could not reach the files in it
    // otherwise.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    struct Case {
        const char* name;
        mode_t mode;
        const char* reason; // as an ordinary user sees root's file
    };
    const Case cases[] = {
        {"theirs.001", 0644, "permission denied"}, // readable, but not writable by this user
        {"nobits.001", 0000, "permission denied"}, // not even readable: no "read-only" about it
        {"readonly.001", 0444, "read-only"},       // readable by all, marked read-only
        {"writable.001", 0666, ""},                // open to all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        WriteFile(path, "x");
        ::chmod(path.c_str(), c.mode);
        // A child that has become nobody sees root's file as nobody would.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child reports by exit code, since a failed check would be recorded in its own copy
        // of the process: 0 for both answers as expected, 1 for a wrong one, 2 if it could not
        // change user. _exit skips the exit handlers inherited from the parent.
        if (child == 0) {
            // The group goes first: once the user is no longer root, setgid would be refused.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(2);
            }
            ::_exit(UnavailableReason(path) == c.reason && IsFileAvailable(path) == (*c.reason == '\0') ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(IsFileAvailable, RefusesAFileAnotherHolderHasLocked) {
    TempDir dir;
    const std::string path = dir.file("locked.001");
    WriteFile(path, "x");
    {
        // An flock lock belongs to the open file description, so a holder in this same process
        // conflicts with the probe as another process would.
        OpenFile holder(path);
        ASSERT_GE(holder.fd, 0);
        ASSERT_EQ(::flock(holder.fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_FALSE(IsFileAvailable(path));
        EXPECT_EQ(UnavailableReason(path), "locked by another process");
    }
    EXPECT_TRUE(IsFileAvailable(path));
    {
        OpenFile holder(path);
        // Zero-filled because F_OFD_SETLK requires l_pid to be 0; start and length 0 cover the
        // whole file. Even this shared read lock must make the file unavailable.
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
    // Counts refusals over 8 x 500 = 4000 probes. Locks held through other descriptors of one
    // process do conflict, so overlapping probes could refuse each other; the count must still be
    // 0.
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    threads.reserve(8);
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
