// The files an OutputFile writes beside its target: private while they are written, given the mode a plain creation
// or the replaced file would have once finished, and removed when the program is interrupted.

#include "backup_builder.h"
#include "child_process.h"
#include "folder_snapshot.h"
#include "fs/file_system.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvix {
namespace {

using test::TempDir;

// The permission bits of \p path itself (a link is not followed); 0 when there is nothing.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0U;
}

// The mode the system gives a file created plainly (mode 0666, as a program's fopen asks) at \p path.
unsigned PlainCreationMode(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return 0;
    }
    (void)::close(fd);
    return ModeOf(path);
}

// Sets the process's umask for the life of the object.
class UmaskSet {
public:
    explicit UmaskSet(mode_t mask) : m_before(::umask(mask)) {}
    ~UmaskSet() { (void)::umask(m_before); }
    UmaskSet(const UmaskSet&) = delete;
    UmaskSet& operator=(const UmaskSet&) = delete;

private:
    mode_t m_before;
};

// How the file is finished and what it is renamed over.
enum class Ending {
    CreatedPlainly,   ///< finish(), then createTarget: nothing was there
    ReplacingNothing, ///< finishAsReplacement where nothing is, then replaceTarget
    ReplacingAFile,   ///< finishAsReplacement over a regular file of mode 0640
    ReplacingALink,   ///< finishAsReplacement over a link: the link's target keeps its bits, the new file does not
    StampedWith0604,  ///< finish(stamp) with 0604
};

struct ModeCase {
    const char* name;
    mode_t umask;
    Ending ending;
};

void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << c.name;
}

class TemporaryMode : public testing::TestWithParam<ModeCase> {};

TEST_P(TemporaryMode, PrivateWhileWrittenThenAsBefore) {
    const ModeCase& c = GetParam();
    const TempDir dir;
    const UmaskSet mask(c.umask);
    const std::string target = dir.file("over.html");
    const unsigned plainMode = PlainCreationMode(dir.file("plain"));
    ASSERT_NE(plainMode, 0U);
    unsigned expected = plainMode;
    if (c.ending == Ending::ReplacingAFile) {
        test::WriteFile(target, "last night's page");
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        expected = 0640;
    } else if (c.ending == Ending::ReplacingALink) {
        const std::string pointed = dir.file("elsewhere.html");
        test::WriteFile(pointed, "last night's page");
        ASSERT_EQ(::chmod(pointed.c_str(), 0640), 0);
        ASSERT_EQ(::symlink(pointed.c_str(), target.c_str()), 0);
    } else if (c.ending == Ending::StampedWith0604) {
        expected = 0604;
    }

    fs::OutputFile file;
    std::string why;
    ASSERT_TRUE(file.createBeside(target, &why)) << why;
    const std::string temp = file.writtenPath();
    EXPECT_EQ(ModeOf(temp), 0600U) << "just created";
    ASSERT_TRUE(file.write("Abbey Plumbing", 14, &why)) << why;
    EXPECT_EQ(ModeOf(temp), 0600U) << "written";

    switch (c.ending) {
    case Ending::CreatedPlainly:
        ASSERT_TRUE(file.finish(&why)) << why;
        ASSERT_TRUE(file.createTarget(&why)) << why;
        break;
    case Ending::ReplacingNothing:
    case Ending::ReplacingAFile:
    case Ending::ReplacingALink:
        ASSERT_TRUE(file.finishAsReplacement(&why)) << why;
        ASSERT_TRUE(file.replaceTarget(&why)) << why;
        break;
    case Ending::StampedWith0604:
        ASSERT_TRUE(file.finish(fs::FileStamp{0604, std::nullopt}, &why)) << why;
        ASSERT_TRUE(file.replaceTarget(&why)) << why;
        break;
    }
    EXPECT_EQ(ModeOf(target), expected) << std::oct << "umask 0" << c.umask;
    EXPECT_EQ(ModeOf(temp), 0U) << "the temporary is gone";
    if (c.ending == Ending::ReplacingALink) {
        EXPECT_EQ(ModeOf(dir.file("elsewhere.html")), 0640U) << "what the link pointed to is left alone";
    }
}

// Every ending under each umask: a mask that hides the page from others (077, 027) must reach the finished page.
std::vector<ModeCase> ModeCases() {
    const std::pair<const char*, mode_t> masks[] = {{"Umask022", 022}, {"Umask077", 077}, {"Umask027", 027}};
    const std::pair<const char*, Ending> endings[] = {{"CreatedPlainly", Ending::CreatedPlainly},
                                                      {"ReplacingNothing", Ending::ReplacingNothing},
                                                      {"ReplacingAFile", Ending::ReplacingAFile},
                                                      {"ReplacingALink", Ending::ReplacingALink},
                                                      {"StampedWith0604", Ending::StampedWith0604}};
    static std::vector<std::string> names;
    std::vector<ModeCase> cases;
    names.reserve(std::size(masks) * std::size(endings));
    for (const auto& [maskName, mask] : masks) {
        for (const auto& [endingName, ending] : endings) {
            names.push_back(std::string(maskName) + endingName);
            cases.push_back({names.back().c_str(), mask, ending});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Endings, TemporaryMode, testing::ValuesIn(ModeCases()),
                         [](const testing::TestParamInfo<ModeCase>& row) { return std::string(row.param.name); });

// A plain finish follows the umask of the moment it finishes, not the one the program started with.
TEST(TemporaryMode, AFinishFollowsTheUmaskChangedSinceTheStart) {
    const TempDir dir;
    const UmaskSet startMask(022);
    fs::OutputFile file;
    std::string why;
    ASSERT_TRUE(file.createBeside(dir.file("over.html"), &why)) << why;
    const UmaskSet laterMask(077);
    ASSERT_TRUE(file.finish(&why)) << why;
    ASSERT_TRUE(file.createTarget(&why)) << why;
    EXPECT_EQ(ModeOf(dir.file("over.html")), 0600U);
}

struct InterruptionCase {
    int signal;
    bool busy; ///< threads create and discard files beside the target all the while
};

void PrintTo(const InterruptionCase& c, std::ostream* out) {
    *out << sigabbrev_np(c.signal) << (c.busy ? " busy" : "");
}

class InterruptedWriter : public testing::TestWithParam<InterruptionCase> {};

TEST_P(InterruptedWriter, LeavesNothingBesideTheTarget) {
    const InterruptionCase& c = GetParam();
    const TempDir dir;
    const std::string target = dir.file("over.html");
    test::WriteFile(target, "last night's page");
    const auto before = test::SnapshotFolder(dir.path());

    test::ChildOptions options;
    options.stopWhenErrorHolds = "ready\n";
    options.stopSignal = c.signal;
    options.timeout = std::chrono::seconds(60);
    std::vector<std::string> argv{INTERRUPTED_WRITER_PATH, target};
    if (c.busy) {
        argv.emplace_back("--busy");
    }
    const test::ChildRun run = test::RunChild(argv, options);

    ASSERT_FALSE(run.timedOut) << run.err;
    // It had its two temporaries beside the target when it was interrupted.
    const std::string named = "temporary " + target + ".";
    const auto first = run.err.find(named);
    ASSERT_NE(first, std::string::npos) << run.err;
    EXPECT_NE(run.err.find(named, first + 1), std::string::npos) << run.err;
    EXPECT_EQ(run.signal, c.signal) << "the exit status names the signal; " << run.err;
    EXPECT_EQ(test::FolderChanges(before, test::SnapshotFolder(dir.path())), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedWriter,
                         testing::Values(InterruptionCase{SIGINT, false}, InterruptionCase{SIGTERM, false},
                                         InterruptionCase{SIGHUP, false}, InterruptionCase{SIGINT, true},
                                         InterruptionCase{SIGTERM, true}, InterruptionCase{SIGHUP, true}),
                         [](const testing::TestParamInfo<InterruptionCase>& row) {
                             return std::string(sigabbrev_np(row.param.signal)) + (row.param.busy ? "Busy" : "");
                         });

} // namespace
} // namespace quorvix
