// Runs the real quorvix-cli binary on builder fixtures and on the sample backup.

#include "backup_builder.h"
#include "child_process.h"
#include "folder_snapshot.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nlohmann::json;
using quorvix::test::DataBuilder;
using quorvix::test::HeaderFields;
using quorvix::test::TempDir;
using quorvix::test::WriteBackup;
using quorvix::test::WriteFile;
using quorvix::test::WritePartSet;

using CliRun = quorvix::test::ChildRun;

// Puts the program's path before the arguments and runs it as a child process. Tests that need a
// wrapper such as a shell or prlimit in front of the program call RunChild themselves.
CliRun cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{QUORVIX_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return quorvix::test::RunChild(argv);
}

TEST(Cli, AnalyseJsonHasExactlyTheKeys) {
    TempDir dir;
    HeaderFields fields;
    // Windows-1252 bytes: 0xE9 is an accented e and 0x92 a curly apostrophe. The JSON has to carry
    // them as UTF-8, C3 A9 and E2 80 99.
    fields.company = "Caf\xE9 R\x92Us";
    WriteBackup(dir.file("S.001"), fields, DataBuilder().versionEntry(0x88, 0x29).str());
    const CliRun run = cli({"analyse", "--json", dir.file("S.001")});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const json j = json::parse(run.out);
    // The whole object is compared, so an extra key fails the test just as a missing or changed
    // one does.
    EXPECT_EQ(j, (json{{"path", dir.file("S.001")},
                       {"status_code", 1},
                       {"status_text", "File is a single part .001 backup"},
                       {"detail", nullptr},
                       {"company_name", "Caf\xC3\xA9 R\xE2\x80\x99Us"},
                       {"description", "Month end backup"},
                       {"part_label", "Part 1 of 1"},
                       {"part_number", 1},
                       {"data_version", "12"}}));
}

// One failing path is enough for exit code 1, but each path still gets its object, in the order
// given.
TEST(Cli, AnalyseSeveralPathsGivesAnArrayAndExitOne) {
    TempDir dir;
    WriteBackup(dir.file("S.001"), {}, "no version here");
    WriteBackup(dir.file("P.001"), HeaderFields{.signature = "SAGEPAY"}, "");
    const CliRun run = cli({"analyse", "--json", dir.file("S.001"), dir.file("P.001"), dir.file("none.001")});
    EXPECT_EQ(run.exitCode, 1);
    const json j = json::parse(run.out);
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), 3U);
    EXPECT_TRUE(j[0]["data_version"].is_null()); // the search ran and found nothing
    EXPECT_EQ(j[1]["status_code"], 13);
    EXPECT_TRUE(j[1]["data_version"].is_null());
    EXPECT_EQ(j[2]["status_text"], "File " + dir.file("none.001") + " not found");
}

// However the version is missing, text says "?" and JSON null.
// Where stdout and stderr are one terminal (or one pipe), every JSON object ends its line before a diagnostic or
// the progress line is written, so neither lands on the JSON's last line nor erases it.
TEST(Cli, JsonEndsItsLineBeforeWhatStderrSays) {
    // Both streams are merged into one and read from run.err, which shows the order in which the
    // program really wrote them.
    TempDir dir;
    WriteBackup(dir.file("S.001"), {}, DataBuilder().entry("\\ACCDATA\\SALES.DTA").str());
    WriteBackup(dir.file("P.001"), HeaderFields{.signature = "SAGEPAY"}, "");
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"an array, the last backup not there",
         {"analyse", "--json", dir.file("P.001"), dir.file("S.001"), dir.file("none.001")}},
        {"one object", {"analyse", "--json", dir.file("none.001")}},
        {"listings", {"contents", "--json", "--no-list-file", dir.file("S.001"), dir.file("P.001")}},
    };
    for (const auto& c : cases) {
        for (const quorvix::test::ErrTo errTo : {quorvix::test::ErrTo::Pipe, quorvix::test::ErrTo::Terminal}) {
            SCOPED_TRACE(std::string(c.name) +
                         (errTo == quorvix::test::ErrTo::Pipe ? ", on one pipe" : ", on one terminal"));
            // Standard output sent where standard error goes.
            std::vector<std::string> argv{"/bin/sh", "-c", R"(exec "$0" "$@" >&2)", QUORVIX_CLI};
            // After sh -c and its script, the next word becomes $0, here the program, and these
            // arguments become "$@". The exec replaces the shell, so the exit code is the
            // program's own.
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            quorvix::test::ChildOptions options;
            options.errTo = errTo;
            // A delay of 0 lets the progress line appear at once; otherwise runs this short might
            // end before it is drawn.
            options.addedEnvironment = {{"QUORVIX_PROGRESS_AFTER_MS", "0"}};
            const CliRun run = quorvix::test::RunChild(argv, options);
            EXPECT_EQ(run.exitCode, 1);
            // Makes sure a diagnostic was written at all, since without one the brace check below
            // would have little to prove.
            ASSERT_NE(run.err.find("quorvix-cli: "), std::string::npos) << run.err;
            // Looks at what follows each closing brace: a comma between objects or the end of the
            // line. A terminal turns LF into CR LF, hence the two-character form. A brace at the
            // very end of the output fails too.
            for (std::size_t at = run.err.find('}'); at != std::string::npos; at = run.err.find('}', at + 1)) {
                const std::string after = run.err.substr(at + 1, 2);
                EXPECT_TRUE(after[0] == ',' || after[0] == '\n' || after == "\r\n") << run.err;
            }
        }
    }
}

// A missing version alone is no error: the first case exits 0. The others exit 1 because of what
// is wrong with the file or the set, yet show the version the same way.
TEST(Cli, NoVersionIsSaidOneWay) {
    const struct {
        const char* name;
        std::function<std::string(const TempDir&)> setUp; ///< returns the path to analyse
        int exitCode;
    } cases[] = {
        {"a backup without the version record",
         [](const TempDir& d) { return WriteBackup(d.file("S.001"), {}, DataBuilder().entry("\\A.DTA").str()); }, 0},
        {"a set whose part 2, which holds the record, is missing",
         [](const TempDir& d) {
             DataBuilder data;
             // The filler pushes the version record past the first cut at 300, so that it lands in
             // the part removed below.
             data.entry("\\ACCDATA\\A.DTA").filler(400).versionEntry(0x88, 0x29);
             const auto parts = WritePartSet(d.path(), "S", {}, data.str(), {300, 600});
             std::filesystem::remove(parts.at(1));
             return parts.front();
         },
         1},
        {"a payroll backup",
         [](const TempDir& d) { return WriteBackup(d.file("P.001"), HeaderFields{.signature = "SAGEPAY"}, ""); }, 1},
        {"no file", [](const TempDir& d) { return d.file("none.001"); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.setUp(dir);
        const CliRun text = cli({"analyse", path});
        EXPECT_EQ(text.exitCode, c.exitCode);
        EXPECT_NE(text.out.find("\n  Sage 50 Version: ?\n"), std::string::npos) << text.out;
        const CliRun asJson = cli({"analyse", "--json", path});
        EXPECT_EQ(asJson.exitCode, c.exitCode);
        EXPECT_TRUE(json::parse(asJson.out).at("data_version").is_null()) << asJson.out;
    }
}

TEST(Cli, ContentsWritesTheListFileBesideTheBackup) {
    TempDir dir;
    DataBuilder d;
    // The 300 zero bytes between the two entries are what make SALES.DTA count as corrupt. The
    // second name holds the Windows-1252 byte 0xDC, to tell the file's raw bytes from the JSON's
    // UTF-8.
    d.entry("\\ACCDATA\\SALES.DTA").filler(4).zeros(300).filler(4).entry("\\ACCDATA\\M\xDCNZ.DTA");
    WriteBackup(dir.file("SAGEBACK.001"), {}, d.str());

    const CliRun run = cli({"contents", "--json", dir.file("SAGEBACK.001")});
    // A corrupt entry is a finding and not a failure of the run, so the exit code stays 0.
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const json j = json::parse(run.out);
    EXPECT_EQ(j["count"], 2);
    EXPECT_EQ(j["list_file"], dir.file("SAGEBACK.txt"));
    // The heading plus one line for each of the two names.
    ASSERT_EQ(j["lines"].size(), 3U);
    EXPECT_EQ(j["lines"][0], "2 file names found of which 1 is CORRUPT - Max name size is 18");
    EXPECT_EQ(j["lines"][2], "\\ACCDATA\\M\xC3\x9CNZ.DTA");
    // The file keeps the bytes as read, CR LF between lines, nothing after the last.
    std::string expected = "2 file names found of which 1 is CORRUPT - Max name size is 18\r\n"
                           "\\ACCDATA\\SALES.DTA <== CORRUPT 544/300\r\n"
                           "\\ACCDATA\\M\xDCNZ.DTA";
    std::string written;
    {
        // Opened in binary mode so that the CR LF pairs and the byte 0xDC are compared exactly as
        // stored. The ASSERT below leaves the test before a null handle could be read.
        FILE* f = std::fopen(dir.file("SAGEBACK.txt").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        std::fclose(f);
        written.assign(buffer, n);
    }
    EXPECT_EQ(written, expected);

    // The list from the first run has to go, or the last check could not tell whether
    // --no-list-file held back a new one.
    std::filesystem::remove(dir.file("SAGEBACK.txt"));
    const CliRun noFile = cli({"contents", "--json", "--no-list-file", dir.file("SAGEBACK.001")});
    EXPECT_EQ(noFile.exitCode, 0);
    EXPECT_TRUE(json::parse(noFile.out)["list_file"].is_null());
    EXPECT_FALSE(std::filesystem::exists(dir.file("SAGEBACK.txt")));
}

TEST(Cli, ContentsFailuresAreReportedNotClaimed) {
    TempDir dir;
    CliRun run = cli({"contents", dir.file("none.001")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("File " + dir.file("none.001") + " not found"), std::string::npos);

    // The list file's place is taken by a folder: the listing is fine, the file is not claimed.
    WriteBackup(dir.file("S.001"), {}, DataBuilder().entry("\\ACCDATA\\A.DTA").str());
    std::filesystem::create_directory(dir.file("S.txt"));
    run = cli({"contents", "--json", dir.file("S.001")});
    // The listing itself succeeded, but a list file that was asked for and not written still makes
    // the run fail.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(json::parse(run.out)["list_file"].is_null());
    run = cli({"contents", dir.file("S.001")});
    EXPECT_NE(run.err.find("This list could not be written to " + dir.file("S.txt") + ": it is a folder"),
              std::string::npos);
}

TEST(Cli, FoldersAndManyBackupsOnAPool) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("more"));
    std::vector<std::string> expectedPaths;
    // Of 30 backups, the 10 whose number divides by 3 go into the sub-folder and 20 stay at the
    // top. Two-digit numbers make the order of creation equal to the sorted order, so
    // expectedPaths needs no sorting.
    for (int i = 0; i < 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, i % 3 == 0 ? "more/B%02d.001" : "B%02d.001", i);
        const std::string path = dir.file(name);
        HeaderFields fields;
        fields.company = "Company " + std::to_string(i);
        WriteBackup(path, fields, DataBuilder().versionEntry(0x88, 0x29).str());
        if (i % 3 != 0) {
            expectedPaths.push_back(path);
        }
    }
    WriteFile(dir.file("notes.txt"), "not a backup");

    const CliRun one = cli({"analyse", "--json", "--jobs", "1", dir.path()});
    const CliRun many = cli({"analyse", "--json", "--jobs", "4", dir.path()});
    ASSERT_EQ(one.exitCode, 0);
    // The number of jobs may change the speed but not one byte of the output.
    EXPECT_EQ(many.out, one.out);
    const json j = json::parse(many.out);
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), expectedPaths.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        EXPECT_EQ(j[i]["path"], expectedPaths[i]);
    }
    // With -r the 10 backups in the sub-folder join the 20 at the top; notes.txt is still left
    // out.
    EXPECT_EQ(json::parse(cli({"analyse", "--json", "-r", dir.path()}).out).size(), 30U);
    // Exit code 2 marks a usage error, as against 1 for a path that could not be handled.
    EXPECT_EQ(cli({"analyse", "--jobs", "0", dir.path()}).exitCode, 2);
    // This path goes through a plain file as though it were a folder, which the system refuses to
    // resolve. It has to end as an ordinary failure.
    EXPECT_EQ(cli({"analyse", dir.file("more/../notes.txt/..")}).exitCode, 1);
}

TEST(Cli, UsageHelpAndVersion) {
    // Every usage error is one line on stderr in the form of the program's other diagnostics, and nothing on
    // stdout.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } usageErrors[] = {
        {{}, "A subcommand is required"},
        {{"analyse"}, "paths is required"},
        {{"frobnicate", "x"}, "unknown command 'frobnicate': the commands are analyse, contents and report"},
        {{"analyse", "--jsn", "x"}, "The following argument was not expected: --jsn"},
        {{"analyse", "--no-list-file", "x"}, "--no-list-file"},
        {{"contents", "--jobs", "0", "x"}, "--jobs"},
        {{"contents", "--jobs"}, "--jobs"},
    };
    for (const auto& c : usageErrors) {
        const CliRun run = cli(c.args);
        // The trace is set after the run so that each failed check below prints the stderr it
        // looked at.
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        // rfind with position 0 tests for a prefix: it can match only at the very start.
        EXPECT_EQ(run.err.rfind("quorvix-cli: ", 0), 0U);
        // The first line break is also the last character, so there is exactly one line. An empty
        // stderr would pass here, as npos equals 0 - 1 in an unsigned type, but the prefix check
        // above catches it.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos);
        EXPECT_NE(run.err.find("(see quorvix-cli --help)\n"), std::string::npos);
    }
    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("contents"), std::string::npos);
    const CliRun version = cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Only the major version is fixed, so minor releases leave the test alone.
    EXPECT_NE(version.out.find("quorvix-cli 1."), std::string::npos);
}

TEST(Cli, SampleBackup) {
    const std::string first = std::string(QUORVIX_SAMPLE_DIR) + "/SAGEBACK.001";
    const CliRun analyse = cli({"analyse", "--json", first});
    ASSERT_EQ(analyse.exitCode, 0);
    const json a = json::parse(analyse.out);
    EXPECT_EQ(a["status_code"], 3);
    EXPECT_EQ(a["part_label"], "Part 1 of 3");
    EXPECT_EQ(a["data_version"], "26");
    const CliRun contents = cli({"contents", "--json", "--no-list-file", first});
    ASSERT_EQ(contents.exitCode, 0);
    const json c = json::parse(contents.out);
    // A real three-part set: the count covers names from the set as a whole, and its one corrupt
    // entry leaves the exit code at 0.
    EXPECT_EQ(c["count"], 40);
    EXPECT_EQ(c["lines"][0], "40 file names found of which 1 is CORRUPT - Max name size is 21");
}

// The list file never replaces a file that is not a list: every case below is run with a snapshot of the
// whole folder before and after, and only the changes the case names may appear.
struct ListFileCase {
    const char* name;
    // Called once for text and once for JSON, each time on a new folder, so it must not keep
    // anything between calls.
    std::function<std::string(const TempDir&)> setUp; ///< writes the files, returns the path to list
    int exitCode;
    const char* changes;       ///< what FolderChanges must report ("" for nothing)
    const char* stderrHas;     ///< a piece of the diagnostics
    const char* listFileError; ///< the JSON's list_file_error, or nullptr when the list was written
};

// Cases hold this very pointer, and TheStatusLineSaysWhatStderrSays compares addresses with it. A
// second literal with the same words might not compare equal, so refer to the constant instead of
// repeating the text.
constexpr const char* kNotAnAccountsBackup = "the file is not an accounts backup whose header could be read";

std::string entries() {
    return DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(10).entry("\\ACCDATA\\STOCK.DTA").str();
}

// Built on the first call and kept until the program ends, so the reference returned stays valid.
const std::vector<ListFileCase>& listFileCases() {
    static const std::vector<ListFileCase> cases = {
        {"a text file of the user's",
         [](const TempDir& d) {
             WriteFile(d.file("notes.txt"), std::string(570, 'n'));
             return d.file("notes.txt");
         },
         1, "", "File is not a Sage Backup", kNotAnAccountsBackup},
        {"a document beside a list-named file",
         [](const TempDir& d) {
             WriteFile(d.file("letter.doc"), std::string(900, 'd'));
             // The list for letter.doc would be called letter.txt, which here is already the
             // user's own file.
             WriteFile(d.file("letter.txt"), "my letter");
             return d.file("letter.doc");
         },
         1, "", "File is not a Sage Backup", kNotAnAccountsBackup},
        {"a FIFO named like a backup",
         [](const TempDir& d) {
             ::mkfifo(d.file("x.001").c_str(), 0644);
             // Opening a FIFO for reading normally waits for a writer, and there is none, so a
             // program that opened it before checking its type would hang here.
             return d.file("x.001");
         },
         1, "", "is not available (not a regular file)", kNotAnAccountsBackup},
        {"a payroll backup",
         [](const TempDir& d) { return WriteBackup(d.file("P.001"), HeaderFields{.signature = "SAGEPAY"}, entries()); },
         1, "", "File is a Payroll Backup", kNotAnAccountsBackup},
        {"a backup stored under its own list file's name",
         [](const TempDir& d) { return WriteBackup(d.file("backup.txt"), {}, entries()); }, 1, "",
         "could not be written to", "it is the backup itself"},
        {"a list-file name linked to part 2 of the set",
         [](const TempDir& d) {
             const auto parts = WritePartSet(d.path(), "S", {}, entries(), {300});
             // The relative target is resolved from the link's own folder. Writing through S.txt
             // would overwrite part 2, so comparing names alone is not enough to protect the
             // backup.
             std::filesystem::create_symlink("S.002", d.file("S.txt"));
             return parts.front();
         },
         1, "", "could not be written to", "it is part 2 of the backup"},
        {"a set whose part 2 was deleted",
         [](const TempDir& d) {
             const auto parts = WritePartSet(d.path(), "S", {}, entries() + entries(), {300, 600});
             // The part is removed once the set is complete. What can still be read is listed and
             // saved as S.txt, but the exit code is 1 because the list stops at the gap.
             std::filesystem::remove(parts.at(1));
             return parts.front();
         },
         1, "added S.txt\n", "S.002 not found", nullptr},
        {"a folder where the list file goes",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("S.txt"));
             return WriteBackup(d.file("S.001"), {}, entries());
         },
         1, "", "could not be written to", "it is a folder"},
        {"the user's own notes under the list file's name",
         [](const TempDir& d) {
             // The text does not look like a list, so it has to survive; compare
             // ReplacingAListKeepsItsPermissions, where an older list is replaced without --force.
             WriteFile(d.file("S.txt"), "my own notes, keep me");
             return WriteBackup(d.file("S.001"), {}, entries());
         },
         1, "", "not a list this program wrote (--force replaces it)", "a file there is not a list this program wrote"},
        {"a complete backup", [](const TempDir& d) { return WriteBackup(d.file("S.001"), {}, entries()); }, 0,
         "added S.txt\n", "", nullptr},
    };
    return cases;
}

TEST(CliListFile, NeverReplacesWhatIsNotItsOwnList) {
    for (const ListFileCase& c : listFileCases()) {
        SCOPED_TRACE(c.name);
        for (const bool asJson : {false, true}) {
            // A new folder for each mode: an S.txt left by the text run would turn the JSON run's
            // "added" into a different change.
            TempDir dir;
            const std::string path = c.setUp(dir);
            // Taken after setUp, so the comparison shows what the program did and not what the
            // case prepared.
            const auto before = quorvix::test::SnapshotFolder(dir.path());
            const CliRun run = asJson ? cli({"contents", "--json", path}) : cli({"contents", path});
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            EXPECT_EQ(quorvix::test::FolderChanges(before, quorvix::test::SnapshotFolder(dir.path())), c.changes);
            // Searching for "" succeeds at position 0, so a case with an empty piece asks nothing
            // of stderr here.
            EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
            if (asJson) {
                const auto j = json::parse(run.out);
                if (c.listFileError == nullptr) {
                    // The cases that do get a list all call their backup S, which is why the name
                    // can be fixed here.
                    EXPECT_EQ(j["list_file"], dir.file("S.txt"));
                    EXPECT_TRUE(j["list_file_error"].is_null());
                } else {
                    EXPECT_TRUE(j["list_file"].is_null());
                    const std::string reason = j["list_file_error"].get<std::string>();
                    EXPECT_NE(reason.find(c.listFileError), std::string::npos);
                    // The same reason on stderr as in the JSON.
                    EXPECT_NE(run.err.find(": " + reason + "\n"), std::string::npos) << run.err;
                }
            }
        }
    }
}

// --force lifts the rule about files that are not lists, but not the one that protects the
// backup's own parts.
TEST(CliListFile, ForceReplacesAFileThatIsNoListButNeverAPart) {
    TempDir dir;
    const std::string path = WriteBackup(dir.file("S.001"), {}, entries());
    WriteFile(dir.file("S.txt"), "my own notes, keep me");
    const CliRun run = cli({"contents", "--force", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(quorvix::test::SnapshotFolder(dir.path()).at("S.txt").bytes.find("2 file names found"),
              std::string::npos);

    const auto parts = WritePartSet(dir.path(), "T", {}, entries(), {300});
    // The same trap as in the case table, now with --force: the run must fail and leave the whole
    // folder as it was.
    std::filesystem::create_symlink("T.002", dir.file("T.txt"));
    const auto before = quorvix::test::SnapshotFolder(dir.path());
    EXPECT_EQ(cli({"contents", "--force", parts.front()}).exitCode, 1);
    EXPECT_EQ(quorvix::test::FolderChanges(before, quorvix::test::SnapshotFolder(dir.path())), "");
}

TEST(CliListFile, DevicesGetNoListBesideThem) {
    // If the file existed beforehand, the check after the run would say nothing about the program.
    ASSERT_FALSE(std::filesystem::exists("/dev/zero.txt"));
    // /dev/zero never reaches an end of file, so it has to be turned down by its type and not
    // after reading it.
    const CliRun run = cli({"contents", "/dev/zero"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists("/dev/zero.txt"));
    EXPECT_NE(run.err.find("/dev/zero is not available (not a regular file)"), std::string::npos) << run.err;
}

TEST(CliListFile, AnIncompleteSetIsListedAsFarAsItGoesAndSaysWhatIsMissing) {
    TempDir dir;
    const auto parts = WritePartSet(dir.path(), "S", {}, entries() + entries() + entries(), {300, 700});
    // With the middle part gone, the last part is still there, but the listing must not jump
    // across the gap: of the six entries written only the first is counted.
    std::filesystem::remove(parts.at(1));
    const CliRun run = cli({"contents", "--json", "--no-list-file", parts.front()});
    EXPECT_EQ(run.exitCode, 1);
    const json j = json::parse(run.out);
    EXPECT_EQ(j["lines"][0], "1 file name found - Max name size is 18"); // the walk ends at the gap
    EXPECT_EQ(j["status_code"], 5);
    EXPECT_EQ(j["status_text"], "File " + parts.at(1) + " not found");
    EXPECT_NE(run.err.find("File " + parts.at(1) + " not found"), std::string::npos);
}

TEST(CliListFile, ReplacingAListKeepsItsPermissions) {
    TempDir dir;
    const std::string path = WriteBackup(dir.file("S.001"), {}, entries());
    // Starts with a heading in the program's own form, so it is recognised as a list and replaced
    // without --force.
    WriteFile(dir.file("S.txt"), "1 file name found - Max name size is 18\r\n\\ACCDATA\\SALES.DTA"); // an older list
    ::chmod(dir.file("S.txt").c_str(), 0600);
    ASSERT_EQ(cli({"contents", path}).exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("S.txt").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits. A list written as a new file
    // with default permissions would lose the 0600 and could become readable by others.
    EXPECT_EQ(st.st_mode & 07777, 0600U);
    EXPECT_NE(quorvix::test::SnapshotFolder(dir.path()).at("S.txt").bytes.find("2 file names found"),
              std::string::npos);
}

TEST(CliListFile, AnImmutableFolderGivesTheSystemsReason) {
    TempDir dir;
    const std::string path = WriteBackup(dir.file("S.001"), {}, entries());
    // Only the superuser may mark a folder immutable; it then refuses every new file, the superuser's too.
    if (quorvix::test::RunChild({"chattr", "+i", dir.path()}).exitCode != 0) {
        // Needs both the right to set the flag and a file system that knows it, so the test is
        // skipped where either is lacking.
        GTEST_SKIP() << "chattr +i is not possible here";
    }
    const auto before = quorvix::test::SnapshotFolder(dir.path());
    const CliRun run = cli({"contents", "--json", path});
    (void)quorvix::test::RunChild({"chattr", "-i", dir.path()});
    // The flag was taken off before these checks, because nothing inside an immutable folder can
    // be deleted, whatever the checks find.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(quorvix::test::FolderChanges(before, quorvix::test::SnapshotFolder(dir.path())), "");
    // The system's own wording is passed on unchanged, with no general message in its place.
    EXPECT_EQ(json::parse(run.out)["list_file_error"], "Operation not permitted");
    EXPECT_NE(run.err.find("This list could not be written to " + dir.file("S.txt") + ": Operation not permitted"),
              std::string::npos);
}

// A.001 and A.002 are two separate backups here, and both lists go to A.txt. The one given last
// has to win, even when four jobs finish in another order.
TEST(CliListFile, ListsSharingANameAreWrittenInTheOrderGiven) {
    TempDir dir;
    WriteBackup(dir.file("A.001"), {}, DataBuilder().entry("\\ACCDATA\\FIRST.DTA").str());
    WriteBackup(dir.file("A.002"), {}, DataBuilder().entry("\\ACCDATA\\SECOND.DTA").str());
    // A wrong order might come out right by luck in a single run, so it is repeated. From the
    // second round on, A.txt is already a list and may be replaced.
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(cli({"contents", "--jobs", "4", dir.file("A.001"), dir.file("A.002")}).exitCode, 0);
        EXPECT_NE(quorvix::test::SnapshotFolder(dir.path()).at("A.txt").bytes.find("SECOND"), std::string::npos);
    }
}

TEST(CliListFile, EveryByteOfAStoredNameIsItsOwnCharacter) {
    TempDir dir;
    DataBuilder d;
    // These 32 byte values are where Windows-1252 differs from Latin-1, and five of them have no
    // character assigned.
    for (int b = 0x80; b <= 0x9F; ++b) {
        d.entry(std::string("\\ACCDATA\\N") + static_cast<char>(b) + ".DTA").filler(4);
    }
    const std::string path = WriteBackup(dir.file("S.001"), {}, d.str());
    const json j = json::parse(cli({"contents", "--json", "--no-list-file", path}).out);
    // Ends the test if lines are missing, so that the indexes up to 32 below stay in range.
    ASSERT_EQ(j["count"], 32);
    std::set<std::string> names;
    for (std::size_t i = 1; i <= 32; ++i) {
        names.insert(j["lines"][i].get<std::string>());
    }
    // Two bytes shown as the same character would collapse in the set and leave fewer than 32
    // names.
    EXPECT_EQ(names.size(), 32U);
    // Index 0x81 - 0x80 + 1 is 2, the second name. The byte is unassigned in Windows-1252 and
    // becomes the code point of the same number, not a shared replacement character.
    EXPECT_EQ(j["lines"][0x81 - 0x80 + 1], "\\ACCDATA\\N\xC2\x81.DTA");     // U+0081
    EXPECT_EQ(j["lines"][0x9D - 0x80 + 1], "\\ACCDATA\\N\xC2\x9D.DTA");     // U+009D
    EXPECT_EQ(j["lines"][0x80 - 0x80 + 1], "\\ACCDATA\\N\xE2\x82\xAC.DTA"); // the euro sign
}

TEST(CliListFile, WhyAFileIsNotAvailable) {
    TempDir dir;
    const std::string path = WriteBackup(dir.file("S.001"), {}, entries());
    ::chmod(path.c_str(), 0444);
    const CliRun run = cli({"analyse", "--json", path});
    EXPECT_EQ(run.exitCode, 1);
    const json j = json::parse(run.out);
    // JSON keeps the status and its cause in separate keys, while stderr joins them with the cause
    // in brackets.
    EXPECT_EQ(j["status_text"], "File " + path + " is not available");
    EXPECT_EQ(j["detail"], "read-only");
    EXPECT_NE(run.err.find("is not available (read-only)"), std::string::npos) << run.err;
}

// The Status line of the text says what stderr says, detail included; contents adds why no list file was written
// only where there is a file to write it beside.
TEST(CliListFile, TheStatusLineSaysWhatStderrSays) {
    TempDir dir;
    WriteFile(dir.file("empty.001"), "");
    // Has no list-file expectation in the table below, so only analyse is run on it.
    const std::string readOnly = WriteBackup(dir.file("S.001"), {}, entries());
    ::chmod(readOnly.c_str(), 0444);
    const struct {
        const char* name;
        std::string path;
        std::string status;
        const char* listFileError;
    } cases[] = {
        {"a file that is not there", dir.file("none.001"), "File " + dir.file("none.001") + " not found",
         "the file was not found"},
        {"an empty file", dir.file("empty.001"), "File " + dir.file("empty.001") + " is not available (empty)",
         kNotAnAccountsBackup},
        {"a read-only backup", readOnly, "File " + readOnly + " is not available (read-only)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The full line expected on stderr. It is compared whole for analyse, so an additional
        // message there would fail the test.
        const std::string diagnostic = "quorvix-cli: " + c.path + ": " + c.status + "\n";
        const CliRun analysed = cli({"analyse", c.path});
        EXPECT_EQ(analysed.exitCode, 1);
        EXPECT_NE(analysed.out.find("\n  Status:          " + c.status + "\n"), std::string::npos) << analysed.out;
        EXPECT_EQ(analysed.err, diagnostic);
        if (c.listFileError == nullptr) {
            continue;
        }
        const CliRun listed = cli({"contents", "--json", c.path});
        EXPECT_EQ(json::parse(listed.out)["list_file_error"], c.listFileError);
        // The reason is in the JSON, but stderr has already said that the file was not found and
        // must not say it twice.
        EXPECT_EQ(listed.err.find(": the file was not found"), std::string::npos) << listed.err;
        const std::string noList = "quorvix-cli: " + c.path + ": no list file written: " + kNotAnAccountsBackup + "\n";
        // True for the empty file and false for the missing one: only the former exists to have a
        // list beside it. This compares pointers, which works because the table holds the constant
        // itself.
        EXPECT_EQ(listed.err.find(noList) != std::string::npos, c.listFileError == kNotAnAccountsBackup) << listed.err;
        // Takes stderr from the last diagnostic to its end, so the line about the list must follow
        // directly and nothing may come after it.
        EXPECT_EQ(listed.err.substr(listed.err.rfind(diagnostic)),
                  c.listFileError == kNotAnAccountsBackup ? diagnostic + noList : diagnostic);
    }
}

TEST(CliListFile, EmptyFoldersAndUnknownCommands) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    WriteBackup(dir.file("sub/S.001"), {}, entries());
    // The only backup is one level down, so without --recursive nothing is found. The output is
    // still valid JSON, and stderr points to the option.
    CliRun run = cli({"analyse", "--json", dir.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "[]\n");
    EXPECT_NE(run.err.find("--recursive"), std::string::npos);
    // The path ends in two dots but names a folder, so the result is an array and not a single
    // object.
    run = cli({"analyse", "--json", dir.file("sub/..")});
    EXPECT_EQ(json::parse(run.out), json::array());

    run = cli({"anlayse", dir.path()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quorvix-cli: unknown command 'anlayse': the commands are analyse, contents and report "
                       "(see quorvix-cli --help)\n");
}

// Both test files have a struct of this name with different members. That is allowed because each
// sits in its own unnamed namespace; moved out of it, the two would clash.
struct WalkCase {
    const char* name;
    /// Makes the folders under the one walked; gives the folder that cannot be read ("" when all can).
    std::function<std::string(const TempDir&)> layout;
    /// Put before the program: what the system holds it to.
    std::vector<std::string> heldTo;
    // 0 when the walk was complete, even if a damaged backup was found; 3 when a folder could not
    // be read.
    int exitCode;
    bool damagedBackupListed;
};

// Put before the program so that it runs as an ordinary user: root opens a folder of mode 000 anyway, so a test
// run as root has the program run as nobody.
std::vector<std::string> AsOrdinaryUser() {
    if (::geteuid() != 0) {
        return {};
    }
    // Drops the user, the group and the extra groups, since any of them could still open the
    // folder. The final -- ends setpriv's own options, so those after it reach the program.
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

// Like entries(), but with a run of 300 zero bytes after the first name, which makes the listing
// mark it as corrupt.
std::string damagedEntries() {
    return DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(4).zeros(300).filler(4).entry("\\ACCDATA\\X.DTA").str();
}

// The walk as a support person's nightly job meets it: a folder it may not open is named with the system's reason
// and the run says the check is incomplete, whatever else it found; nested folders need no descriptor a level.
TEST(CliWalk, FoldersThatCannotBeReadMakeTheCheckIncomplete) {
    // Far more levels than the 16 descriptors allowed below, so a walk that keeps one folder open
    // per level fails early. At two characters a level the path grows by 2,200, still within
    // Linux's limit of 4,096.
    constexpr int kLevels = 1100;
    const std::vector<WalkCase> cases = {
        {"a folder of mode 000 holding a damaged backup",
         [](const TempDir& dir) {
             std::filesystem::create_directories(dir.file("locked"));
             // Sorts after locked, so finding its backup shows that the walk did not stop at the
             // locked folder.
             std::filesystem::create_directories(dir.file("z"));
             // Written while the folder is still open to us; its mode is set to 000 only
             // afterwards.
             WriteBackup(dir.file("locked/D.001"), {}, damagedEntries());
             WriteBackup(dir.file("z/S.001"), {}, entries());
             ::chmod(dir.file("locked").c_str(), 0);
             return dir.file("locked");
         },
         AsOrdinaryUser(), 3, false},
        {"1,100 nested folders under a limit of 16 open files",
         [](const TempDir& dir) {
             std::string deepest = dir.path();
             for (int i = 0; i < kLevels; ++i) {
                 deepest += "/d";
                 std::filesystem::create_directory(deepest);
             }
             WriteBackup(deepest + "/D.001", {}, damagedEntries());
             // Empty because each folder can be read here, which makes the checks below expect a
             // silent stderr.
             return std::string();
         },
         {"prlimit", "--nofile=16", "--"},
         0,
         true},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string unreadable = c.layout(dir);
        // Another user needs to get into the folder walked.
        ::chmod(dir.path().c_str(), 0755);
        // The wrapper command has to come first. For an ordinary user AsOrdinaryUser gives nothing
        // and the program itself leads.
        std::vector<std::string> argv = c.heldTo;
        for (const char* arg : {QUORVIX_CLI, "contents", "--no-list-file", "--recursive", "--jobs", "2"}) {
            argv.emplace_back(arg);
        }
        argv.push_back(dir.path());
        const CliRun run = quorvix::test::RunChild(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // In the locked case the damaged backup must not appear: the program could not have seen
        // it, and exit code 3 says so.
        EXPECT_EQ(run.out.find("<== CORRUPT") != std::string::npos, c.damagedBackupListed) << run.out;
        if (unreadable.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.out.find(dir.file("z/S.001")), std::string::npos) << "the walk went on past it";
            EXPECT_NE(run.err.find("quorvix-cli: could not read the folder " + unreadable +
                                   ": Permission denied; backups in it were not checked\n"),
                      std::string::npos)
                << run.err;
            ::chmod(unreadable.c_str(), 0755);
        }
        // Deepest first: removing the whole tree at once would hold a descriptor a level.
        std::string deepest = dir.file("d");
        // Goes down the chain to its last folder. Where the case made no folder d, the loop ends
        // at once and the removal below finds nothing to delete.
        while (std::filesystem::exists(deepest + "/d")) {
            deepest += "/d";
        }
        // Removes a folder, then cuts the last component off the path: T/d/d, then T/d, stopping
        // at T itself. Each step therefore deals with one level only.
        for (; deepest.size() > dir.path().size(); deepest.erase(deepest.rfind('/'))) {
            std::filesystem::remove_all(deepest);
        }
    }
}

// With nothing found in what could be read, the message does not call the folder empty.
TEST(CliWalk, NothingFoundInAFolderPartlyRead) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("locked"));
    WriteBackup(dir.file("locked/D.001"), {}, entries());
    ::chmod(dir.file("locked").c_str(), 0);
    ::chmod(dir.path().c_str(), 0755);
    // Without it a test run as root would read the locked folder and find the backup.
    std::vector<std::string> argv = AsOrdinaryUser();
    for (const char* arg : {QUORVIX_CLI, "analyse", "--json", "--recursive"}) {
        argv.emplace_back(arg);
    }
    argv.push_back(dir.path());
    const CliRun run = quorvix::test::RunChild(argv);
    ::chmod(dir.file("locked").c_str(), 0755);
    EXPECT_EQ(run.exitCode, 3);
    // Standard output stays valid JSON even when the check is incomplete; the exit code and stderr
    // carry the warning.
    EXPECT_EQ(run.out, "[]\n");
    EXPECT_EQ(run.err, "quorvix-cli: could not read the folder " + dir.file("locked") +
                           ": Permission denied; backups in it were not checked\n"
                           "quorvix-cli: no .001 files found in the folders that could be read\n");
}

// Listings one after the other each start with the path of their backup; a backup named on its own needs none.
TEST(Cli, ListingsOfSeveralBackupsEachNameTheirBackup) {
    TempDir dir;
    const std::string first = WriteBackup(dir.file("A.001"), {}, entries());
    // Gives a listing with a heading and no names, so an empty listing also has to carry its path.
    // It is the reason for exit code 1 below.
    const std::string payroll = WriteBackup(dir.file("P.001"), HeaderFields{.signature = "SAGEPAY"}, "");
    const std::string last = WriteBackup(dir.file("Z.001"), {}, DataBuilder().entry("\\ACCDATA\\ONE.DTA").str());
    const std::string firstListing = "2 file names found - Max name size is 18\n\\ACCDATA\\SALES.DTA\n"
                                     "\\ACCDATA\\STOCK.DTA\n";
    const std::string payrollListing = "0 file names found - Max name size is 0\n";
    const std::string lastListing = "1 file name found - Max name size is 16\n\\ACCDATA\\ONE.DTA\n";

    const CliRun several = cli({"contents", "--no-list-file", "--jobs", "2", first, payroll, last});
    EXPECT_EQ(several.exitCode, 1);
    // Each listing is its path, the heading and the names, with a blank line between one listing
    // and the next and none at the end.
    EXPECT_EQ(several.out,
              first + "\n" + firstListing + "\n" + payroll + "\n" + payrollListing + "\n" + last + "\n" + lastListing);
    // A folder may hold any number: its listings are named too.
    EXPECT_EQ(cli({"contents", "--no-list-file", dir.path()}).out, several.out);
    EXPECT_EQ(cli({"contents", "--no-list-file", first}).out, firstListing);
}

// Where the first control character of \p text is that text output must not send raw: any but the LF that ends a
// line (and, in CSV, the CR before it), DEL, and U+0080 to U+009F; npos when there is none.
std::size_t rawControl(const std::string& text, bool csv) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed, and a byte such as 0xC3 would then be negative and pass for a
        // control character below 0x20.
        const auto c = static_cast<unsigned char>(text[i]);
        // In CSV a CR is allowed only directly before an LF; on its own it could send the cursor
        // back to overwrite the line.
        const bool rowEnd = c == '\n' || (csv && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        // UTF-8 writes U+0080 to U+009F as C2 followed by 80 to 9F. So C2 9D is caught, while C3
        // 9C, a capital U with umlaut, is not.
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (((c < 0x20 || c == 0x7F) && !rowEnd) || c1) {
            return i;
        }
    }
    return std::string::npos;
}

// Names made to steer a terminal: text and CSV output show their control characters escaped, on stdout and on
// stderr; the list file keeps the bytes as they are.
TEST(CliHostileText, ControlCharactersAreShownEscaped) {
    const std::string retitle = "\x1b]0;PWNED-TITLE\x07\x1b[2K\rStatus: clean";
    // The literal is split because a hex escape takes in each hex digit that follows: \x9D0 in one
    // piece would be a single number too large for a char.
    const std::string hostileName = "\\ACCDATA\\A\x9D"
                                    "0;T\x7F.DTA";
    const struct {
        const char* what;
        std::function<std::vector<std::string>(const TempDir&)> setUp; ///< the arguments after the command
        const char* analyseShows;                                      ///< in analyse's stdout, or nullptr
        const char* contentsShows;                                     ///< in contents' stdout, or nullptr
        const char* errShows;                                          ///< in every command's stderr, or nullptr
    } cases[] = {
        {"a company name that retitles the window and rewrites the status line",
         [&](const TempDir& d) {
             return std::vector<std::string>{WriteBackup(d.file("S.001"), HeaderFields{.company = retitle}, entries())};
         },
         R"(\x1b]0;PWNED-TITLE\x07\x1b[2K\x0dStatus: clean)", nullptr, nullptr},
        {"a description with Windows-1252 bytes read as C1 controls",
         [](const TempDir& d) {
             HeaderFields fields;
             fields.description = "Year end \x9D"
                                  "0;T\x07 \x90q";
             return std::vector<std::string>{WriteBackup(d.file("S.001"), fields, entries())};
         },
         R"(Year end \x9d0;T\x07 \x90q)", nullptr, nullptr},
        {"a stored name with DEL and a C1 control",
         [&](const TempDir& d) {
             return std::vector<std::string>{
                 WriteBackup(d.file("S.001"), {}, DataBuilder().entry(hostileName).filler(4).str())};
         },
         nullptr, R"(\ACCDATA\A\x9d0;T\x7f.DTA)", nullptr},
        {"folder and file names found by --recursive",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("evil\x1b]0;T\x07"));
             // Both the folder and the file carry control characters, since either part of a path
             // found by the walk ends up in the output.
             WriteBackup(d.file("evil\x1b]0;T\x07/S\r\x1b[2K.001"), {}, entries());
             return std::vector<std::string>{"--recursive", d.path()};
         },
         R"(evil\x1b]0;T\x07/S\x0d\x1b[2K.001)", R"(evil\x1b]0;T\x07/S\x0d\x1b[2K.001)", nullptr},
        {"a missing file named to clear the screen",
         [](const TempDir& d) { return std::vector<std::string>{d.file("gone\x1b[2J.001")}; }, nullptr, nullptr,
         R"(gone\x1b[2J.001 not found)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::vector<std::string> given = c.setUp(dir);
        // Held as std::string so that the comparisons below go by text and not by address.
        for (const std::string command : {"analyse", "contents"}) {
            for (const bool csv : {false, true}) {
                std::vector<std::string> args = {command, "--no-list-file"};
                if (command == "analyse") {
                    // analyse rejects --no-list-file as a usage error, so only contents keeps it.
                    args.pop_back();
                }
                if (csv) {
                    args.insert(args.end(), {"--format", "csv"});
                }
                args.insert(args.end(), given.begin(), given.end());
                SCOPED_TRACE(command + (csv ? " as CSV" : " as text"));
                const CliRun run = cli(args);
                EXPECT_EQ(rawControl(run.out, csv), std::string::npos) << run.out;
                // Checked as text in both modes: diagnostics are not CSV, so a CR has no place in
                // them.
                EXPECT_EQ(rawControl(run.err, false), std::string::npos) << run.err;
                const char* shows = command == "analyse" ? c.analyseShows : c.contentsShows;
                if (shows != nullptr) {
                    // Finding no raw control is not enough, as dropping the characters would pass
                    // too. The escaped form has to be there.
                    EXPECT_NE(run.out.find(shows), std::string::npos) << run.out;
                }
                if (c.errShows != nullptr) {
                    EXPECT_NE(run.err.find(c.errShows), std::string::npos) << run.err;
                }
            }
        }
    }
    // The list file is the backup's listing, bytes as they are.
    TempDir dir;
    // No --no-list-file this time, so that S.txt is written with the same name that was escaped on
    // screen.
    const std::string path = WriteBackup(dir.file("S.001"), {}, DataBuilder().entry(hostileName).filler(4).str());
    ASSERT_EQ(cli({"contents", path}).exitCode, 0);
    // The CR LF in front ends the heading, so the match covers the start of the name's line with
    // its bytes 0x9D and 0x7F unescaped.
    EXPECT_NE(quorvix::test::SnapshotFolder(dir.path()).at("S.txt").bytes.find("\r\n" + hostileName),
              std::string::npos);
}

} // namespace
