// Runs the real quorvix-cli binary on builder fixtures and on the sample backup.

#include "backup_builder.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

namespace {

using nlohmann::json;
using quorvix::test::DataBuilder;
using quorvix::test::HeaderSpec;
using quorvix::test::TempDir;
using quorvix::test::WriteBackup;
using quorvix::test::WriteFile;
using quorvix::test::WritePartSet;

struct CliRun {
    int exitCode = -1;
    std::string out;
};

std::string quote(const std::string& arg) {
    std::string q = "'";
    for (const char c : arg) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

CliRun cli(const std::vector<std::string>& args) {
    std::string command = quote(QUORVIX_CLI);
    for (const auto& a : args) {
        command += " " + quote(a);
    }
    command += " 2>/dev/null";
    CliRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Cli, AnalyseJsonHasExactlyTheKeys) {
    TempDir dir;
    HeaderSpec spec;
    spec.company = "Caf\xE9 R\x92Us";
    WriteBackup(dir.file("S.001"), spec, DataBuilder().versionEntry(0x88, 0x29).str());
    const CliRun run = cli({"analyse", "--json", dir.file("S.001")});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const json j = json::parse(run.out);
    EXPECT_EQ(j, (json{{"path", dir.file("S.001")},
                       {"status_code", 1},
                       {"status_text", "File is a single part .001 backup"},
                       {"company_name", "Caf\xC3\xA9 R\xE2\x80\x99Us"},
                       {"description", "Month end backup"},
                       {"part_label", "Part 1 of 1"},
                       {"part_number", 1},
                       {"data_version", "12"}}));
}

TEST(Cli, AnalyseSeveralPathsGivesAnArrayAndExitOne) {
    TempDir dir;
    WriteBackup(dir.file("S.001"), {}, "no version here");
    WriteBackup(dir.file("P.001"), HeaderSpec{.signature = "SAGEPAY"}, "");
    const CliRun run = cli({"analyse", "--json", dir.file("S.001"), dir.file("P.001"), dir.file("none.001")});
    EXPECT_EQ(run.exitCode, 1);
    const json j = json::parse(run.out);
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), 3U);
    EXPECT_EQ(j[0]["data_version"], ""); // the search ran and found nothing
    EXPECT_EQ(j[1]["status_code"], 13);
    EXPECT_TRUE(j[1]["data_version"].is_null());
    EXPECT_EQ(j[2]["status_text"], "File " + dir.file("none.001") + " not found");
}

TEST(Cli, ContentsWritesTheListFileBesideTheBackup) {
    TempDir dir;
    DataBuilder d;
    d.entry("\\ACCDATA\\SALES.DTA").filler(4).zeros(300).filler(4).entry("\\ACCDATA\\M\xDCNZ.DTA");
    WriteBackup(dir.file("SAGEBACK.001"), {}, d.str());

    const CliRun run = cli({"contents", "--json", dir.file("SAGEBACK.001")});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const json j = json::parse(run.out);
    EXPECT_EQ(j["count"], 2);
    EXPECT_EQ(j["list_file"], dir.file("SAGEBACK.txt"));
    ASSERT_EQ(j["lines"].size(), 3U);
    EXPECT_EQ(j["lines"][0], "2 file names found of which 1 is CORRUPT - Max name size is 18");
    EXPECT_EQ(j["lines"][2], "\\ACCDATA\\M\xC3\x9CNZ.DTA");
    // The file keeps the bytes as read, CR LF between lines, nothing after the last.
    std::string expected = "2 file names found of which 1 is CORRUPT - Max name size is 18\r\n"
                           "\\ACCDATA\\SALES.DTA <== CORRUPT 544/300\r\n"
                           "\\ACCDATA\\M\xDCNZ.DTA";
    std::string written;
    {
        FILE* f = std::fopen(dir.file("SAGEBACK.txt").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        std::fclose(f);
        written.assign(buffer, n);
    }
    EXPECT_EQ(written, expected);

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
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(json::parse(run.out)["list_file"].is_null());
    run = cli({"contents", dir.file("S.001")});
    EXPECT_NE(run.out.find("This list could not be written to " + dir.file("S.txt")), std::string::npos);
}

TEST(Cli, FoldersAndManyBackupsOnAPool) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("more"));
    std::vector<std::string> expectedPaths;
    for (int i = 0; i < 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, i % 3 == 0 ? "more/B%02d.001" : "B%02d.001", i);
        const std::string path = dir.file(name);
        HeaderSpec spec;
        spec.company = "Company " + std::to_string(i);
        WriteBackup(path, spec, DataBuilder().versionEntry(0x88, 0x29).str());
        if (i % 3 != 0) {
            expectedPaths.push_back(path);
        }
    }
    WriteFile(dir.file("notes.txt"), "not a backup");

    const CliRun one = cli({"analyse", "--json", "--jobs", "1", dir.path()});
    const CliRun many = cli({"analyse", "--json", "--jobs", "4", dir.path()});
    ASSERT_EQ(one.exitCode, 0);
    EXPECT_EQ(many.out, one.out);
    const json j = json::parse(many.out);
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), expectedPaths.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        EXPECT_EQ(j[i]["path"], expectedPaths[i]);
    }
    EXPECT_EQ(json::parse(cli({"analyse", "--json", "-r", dir.path()}).out).size(), 30U);
    EXPECT_EQ(cli({"analyse", "--jobs", "0", dir.path()}).exitCode, 2);
    EXPECT_EQ(cli({"analyse", dir.file("more/../notes.txt/..")}).exitCode, 1);
}

TEST(Cli, UsageHelpAndVersion) {
    EXPECT_EQ(cli({}).exitCode, 2);
    EXPECT_EQ(cli({"analyse"}).exitCode, 2);
    EXPECT_EQ(cli({"frobnicate", "x"}).exitCode, 2);
    EXPECT_EQ(cli({"analyse", "--bogus", "x"}).exitCode, 2);
    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("contents"), std::string::npos);
    const CliRun version = cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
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
    EXPECT_EQ(c["count"], 40);
    EXPECT_EQ(c["lines"][0], "40 file names found of which 1 is CORRUPT - Max name size is 21");
}

} // namespace
