// Files no backup should be, and a proof that the engine never writes: each gets its defined status or
// text, without a crash, a hang or a change on disk.

#include "backup_builder.h"
#include "engine/contents_listing.h"
#include "engine/data_version.h"
#include "engine/file_availability.h"
#include "engine/scan_options.h"
#include "engine/validate_backup.h"
#include "random_backup.h"
#include "shared/file_helpers.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvix {
namespace {

using test::DataBuilder;
using test::HeaderFields;
using test::TempDir;
using test::WriteBackup;
using test::WriteFile;

// One file to examine and what ValidateBackup, GetDataVersion and ListBackupContents must make of
// it. The test derives all expected texts from code and problem.
struct HostileCase {
    const char* name;
    // Makes the file in the folder and returns the path to examine.
    std::function<std::string(const TempDir&)> make;
    StatusCode code;
    const char* problem; // " not found", " is not available" ... after "File " + path; empty for a backup
};

// Adds folders of 200 characters, each within the usual limit of 255 for one name, and creates
// them one by one because create_directory makes only the last level. A step adds 201 characters
// with its slash and is taken only if the path stays shorter than length, so for 4000 the result
// has 3799 to 3999 characters.
std::string longFolder(const TempDir& dir, std::size_t length) {
    std::string path = dir.path();
    while (path.size() + 201 < length) {
        path += "/" + std::string(200, 'd');
        std::filesystem::create_directory(path);
    }
    return path;
}

TEST(HostileFiles, EachGetsItsDefinedResult) {
    const std::vector<HostileCase> cases = {
        {"FIFO",
         [](const TempDir& d) {
             ::mkfifo(d.file("X.001").c_str(), 0666);
             // Opening a FIFO for reading normally blocks until a writer opens it, and none does
             // here, so an engine that simply opened it would hang.
             return d.file("X.001");
         },
         status::kNotAvailable, " is not available"},
        {"device", [](const TempDir&) { return std::string("/dev/zero"); }, status::kNotAvailable, " is not available"},
        {"folder named like a backup",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("X.001"));
             return d.file("X.001");
         },
         status::kNotFound, " not found"},
        {"symbolic link loop",
         [](const TempDir& d) {
             // A symbolic link may be made before its target exists, so the first link can name
             // B.001. After the second, each leads to the other and the path never resolves to a
             // file.
             std::filesystem::create_symlink(d.file("B.001"), d.file("X.001"));
             std::filesystem::create_symlink(d.file("X.001"), d.file("B.001"));
             return d.file("X.001");
         },
         status::kNotFound, " not found"},
        {"path of 4,000 characters, a backup",
         [](const TempDir& d) {
             const std::string folder = longFolder(d, 4000);
             // Fills the path up to 3990 characters plus a slash and the ending, 3995 in all: a
             // folder of 3850 gets a name of 140 characters and ".001". That stays below the 4096
             // bytes of PATH_MAX on Linux.
             std::string path = folder + "/" + std::string(3990 - folder.size(), 'n') + ".001";
             WriteBackup(path, {}, DataBuilder().versionEntry(0x88, 0x29).str());
             return path;
         },
         status::kSinglePart001, ""},
        {"path too long for the system",
         [](const TempDir& d) { return longFolder(d, 4000) + "/" + std::string(250, 'n') + ".001"; }, status::kNotFound,
         " not found"},
        {"name with bytes 0x80 to 0xFF",
         [](const TempDir& d) {
             // These bytes are not valid UTF-8. The name must reach the system byte for byte, and
             // the status text must repeat it unchanged.
             std::string path = d.file("Caf\xE9 \x80\xFF.001");
             WriteBackup(path, {}, DataBuilder().versionEntry(0x88, 0x29).str());
             return path;
         },
         status::kSinglePart001, ""},
        {"file without read or write permission",
         [](const TempDir& d) {
             // The file is written first and loses its mode bits afterwards. Its content is a
             // regular backup, so only the permissions can lead to the expected status.
             WriteBackup(d.file("X.001"), {}, "");
             ::chmod(d.file("X.001").c_str(), 0);
             return d.file("X.001");
         },
         status::kNotAvailable, " is not available"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.make(dir);
        BackupInfo info;
        EXPECT_EQ(ValidateBackup(path, info), c.code);
        // An empty problem marks the cases that are real backups; both hold the version bytes 88
        // 29, hence "12" below.
        const bool backup = std::string(c.problem).empty();
        EXPECT_EQ(info.StatusText,
                  backup ? std::string("File is a single part .001 backup") : "File " + path + c.problem);
        EXPECT_EQ(GetDataVersion(path), backup ? "12" : "");
        // The same info goes on from the validation to the listing, which must fill ContentsLines
        // even when it returns false: the first line then carries the problem text.
        EXPECT_EQ(ListBackupContents(path, info), backup);
        EXPECT_EQ(info.ContentsLines[0],
                  backup ? "1 file name found - Max name size is 18" : "File " + path + c.problem);
    }
}

// Sparse: costs no disk space, and puts entries and runs past the 32-bit offsets.
TEST(HostileFiles, FiveGibibyteSparsePart) {
    TempDir dir;
    const std::string path = dir.file("BIG.001");
    constexpr std::int64_t kSize = std::int64_t{5} << 30;
    constexpr std::int64_t kLateEntry = kSize - 4096;
    WriteBackup(path, {}, DataBuilder().entry("\\ACCDATA\\EARLY.DTA").str());
    // Growing the file fills the gap with zeros without storing them, and these zeros are the run
    // the listing must report. The file now ends at kLateEntry, so the append below puts the
    // second entry exactly there.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(kLateEntry));
    {
        std::FILE* f = std::fopen(path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        const std::string tail = DataBuilder().versionEntry(0x36, 0x81).filler(100).str();
        std::fwrite(tail.data(), 1, tail.size(), f);
        // Closed before the file grows again: bytes still in the buffer would otherwise be
        // appended after the new end.
        std::fclose(f);
    }
    // The zeros this adds behind the tail put no CORRUPT mark on the last entry.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(kSize));

    BackupInfo info;
    EXPECT_EQ(ValidateBackup(path, info), status::kSinglePart001);
    EXPECT_EQ(GetDataVersion(path), "31");
    ASSERT_TRUE(ListBackupContents(path, info));
    // Counted from 1: the header has 273 bytes and the first entry 266, so the first zero is byte
    // 540. The run ends just before offset kLateEntry, which makes its length kLateEntry - 539.
    const std::int64_t runStart = 273 + 266 + 1;
    EXPECT_EQ(info.ContentsLines,
              (std::vector<std::string>{"2 file names found of which 1 is CORRUPT - Max name size is 18",
                                        "\\ACCDATA\\EARLY.DTA <== CORRUPT " + std::to_string(runStart) + "/" +
                                            std::to_string(kLateEntry - runStart + 1),
                                        "\\ACCDATA\\SETUP.DTA"}));
}

// What must stay the same for an entry to count as untouched. The access time is left out, since
// merely reading a file may change it.
struct Snapshot {
    std::string bytes;
    std::uintmax_t size;
    std::int64_t mtimeNs;
    mode_t mode;
    // Compares all four members, and through it the comparison of two maps covers paths as well as
    // contents.
    bool operator==(const Snapshot&) const = default;
};

// Records everything below folder, but not folder itself. lstat describes a link rather than its
// target, and the map orders entries by path, so the order in which the directory is read does not
// matter.
std::map<std::string, Snapshot> snapshot(const std::string& folder) {
    std::map<std::string, Snapshot> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        Snapshot s{{}, 0, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_mode};
        // Only regular files are opened; folders and other entries keep empty bytes and size 0 and
        // are compared by time and mode. A file that cannot be opened also has empty bytes, but
        // still its size.
        if (S_ISREG(st.st_mode)) {
            std::FILE* f = std::fopen(e.path().c_str(), "rb");
            char buffer[65536];
            std::size_t n = 0;
            while (f != nullptr && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
                s.bytes.append(buffer, n);
            }
            if (f != nullptr) {
                std::fclose(f);
            }
            s.size = static_cast<std::uintmax_t>(st.st_size);
        }
        files.emplace(e.path().native(), std::move(s));
    }
    return files;
}

TEST(HostileFiles, TheEngineNeverWrites) {
    TempDir dir;
    std::vector<std::string> chosen;
    WriteBackup(dir.file("S.001"), {}, DataBuilder().versionEntry(0x88, 0x29).zeros(400).filler(3).str());
    chosen.push_back(dir.file("S.001"));
    WriteBackup(dir.file("P.001"), HeaderFields{.signature = "SAGEPAY"}, "");
    chosen.push_back(dir.file("P.001"));
    // Fixed seeds give five further sets, each in its own folder; front() picks the first path
    // returned as the one to examine.
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        const std::string folder = dir.file("r" + std::to_string(seed));
        std::filesystem::create_directory(folder);
        chosen.push_back(test::WriteRandomBackup(folder, seed, 20000).front());
    }
    WriteFile(dir.file("readonly.001"), "x");
    ::chmod(dir.file("readonly.001").c_str(), 0444);
    chosen.push_back(dir.file("readonly.001"));
    // Timestamps must be able to show a change.
    std::filesystem::last_write_time(dir.file("S.001"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));

    // Taken after the last preparation, because the chmod and the changed time above would
    // otherwise count as differences.
    const auto before = snapshot(dir.path());
    for (const std::string& path : chosen) {
        // Each scan kernel this machine can run has its turn on every path; the others are
        // skipped.
        for (const ScanKernel kernel : kEveryKernel) {
            if (!ScanKernelAvailable(kernel)) {
                continue;
            }
            BackupInfo info;
            (void)IsFileAvailable(path);
            (void)ValidateBackup(path, info);
            (void)GetDataVersion(path, ScanOptions{4096, kernel});
            (void)ListBackupContents(path, info, ScanOptions{4096, kernel});
        }
    }
    // Added, removed and altered entries all make the maps unequal. A failure says only that they
    // differ, not where.
    EXPECT_TRUE(before == snapshot(dir.path()));
}

// A file written over another takes the read, write and execute bits of the entry it replaces, never a setuid,
// setgid or sticky bit, and nothing at all from what a replaced link points to.
TEST(HostileFiles, AReplacedFileGivesNoSpecialBitsAndALinkNone) {
    TempDir dir;
    // The mask can only be read by setting it, so a value is set and the old one restored at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // The mode of a newly created file: with a mask of 022 it is 0644.
    const mode_t defaultMode = 0666 & ~mask;
    struct Case {
        const char* name;
        mode_t before;    // of the file replaced, or of the link's target
        bool throughLink; // the name is a link to a file of that mode
        mode_t after;
    };
    const Case cases[] = {
        {"plain", 0640, false, 0640},
        {"setuid, setgid, sticky", 07777, false, 0777},
        {"setuid executable", 04755, false, 0755},
        {"link to a setuid file", 04777, true, defaultMode},
        {"link to a private file", 0600, true, defaultMode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string list = dir.file(std::string(c.name) + ".txt");
        const std::string target = dir.file(std::string(c.name) + ".target");
        // The mode is set by chmod after the file exists, because the umask applies to creation
        // but not to chmod.
        WriteFile(c.throughLink ? target : list, "");
        ASSERT_EQ(::chmod((c.throughLink ? target : list).c_str(), c.before), 0);
        if (c.throughLink) {
            std::filesystem::create_symlink(target, list);
        }
        ASSERT_TRUE(WriteTextFile(list, "0 file names found - Max name size is 0"));
        struct stat st {};
        // lstat does not follow links, so a regular file here proves that the link itself was
        // replaced and not written through.
        ASSERT_EQ(::lstat(list.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // 07777 keeps the permission and special bits and drops the file type. For 04755 the
        // expected rest is 0755.
        EXPECT_EQ(st.st_mode & 07777, c.after);
        if (c.throughLink) {
            // What the link pointed to is left as it was.
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.before);
            EXPECT_EQ(st.st_size, 0);
        }
    }
}

} // namespace
} // namespace quorvix
