/*
 * Checks what ValidateBackup reports for a chosen backup file: the returned status code and the
 * text, label and header fields it leaves in the BackupInfo record. A table of cases drives most
 * of it. Each case builds its files in a fresh temporary folder, validates one path and compares
 * every result, with the folder's name filled into the expected text first. Three further tests
 * cover the header layout byte by byte and the reuse of one record for a second validation.
 */
#include "backup_builder.h"
#include "engine/validate_backup.h"
#include "fs/file_system.h"

#include <functional>
#include <gtest/gtest.h>

namespace quorvix {
namespace {

using test::DataBuilder;
using test::HeaderFields;
using test::MakeHeader;
using test::TempDir;
using test::WriteBackup;
using test::WriteFile;
using test::WritePartSet;

// The two fillers alone make 1000 bytes, so cuts at 300 and 700 both fall inside the data and give
// three parts: 300 bytes, 400 bytes and the rest. Shorten the data and the cases that name
// ACCOUNTS.003 lose their ground.
std::string threePartData() {
    return DataBuilder().entry("\\ACCDATA\\A.DTA").filler(500).entry("\\ACCDATA\\B.DTA").filler(500).str();
}

// A nonzero more says that another part follows, so header(2, 1) is a middle part and header(3, 0)
// a last one. The fields not set here keep their defaults.
HeaderFields header(std::uint8_t part, std::uint8_t more, std::string signature = "SAGEBACKUP") {
    HeaderFields fields;
    fields.partNumber = part;
    fields.moreParts = more;
    fields.signature = std::move(signature);
    return fields;
}

// One row of the table. An empty label goes with headerFields false: the chosen file was turned
// down before its header was used. A failure in a later part still expects both, since the first
// part's header was good.
struct ValidateCase {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::string chosen; // relative to the folder; "{abs}" marks a path used as given
    StatusCode code;
    std::string text; // "{dir}/" stands for the folder and the platform's separator
    std::string label;
    bool headerFields; // company, description and part number filled
};

// Replaces the first placeholder and returns a text without one unchanged. The 6 is the length of
// "{dir}/", slash included, so that the platform's own separator takes the slash's place.
std::string expand(std::string text, const std::string& dir) {
    if (const auto at = text.find("{dir}/"); at != std::string::npos) {
        text.replace(at, 6, dir + fs::PreferredSeparator());
    }
    return text;
}

const std::vector<ValidateCase>& cases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The setups capture nothing and work on the folder passed to them, which lets the rows
    // reuse names such as ACCOUNTS.001.
    static const std::vector<ValidateCase> all = {
        {"blank", [](const TempDir&) {}, "{abs}   ", status::kBlankName, "File Name is Blank", "", false},
        {"missing", [](const TempDir&) {}, "ACCOUNTS.001", status::kNotFound, "File {dir}/ACCOUNTS.001 not found", "",
         false},
        {"empty file is not available, not too short", [](const TempDir& d) { WriteFile(d.file("ACCOUNTS.001"), ""); },
         "ACCOUNTS.001", status::kNotAvailable, "File {dir}/ACCOUNTS.001 is not available", "", false},
        {"272 bytes", [](const TempDir& d) { WriteFile(d.file("ACCOUNTS.001"), MakeHeader({}).substr(0, 272)); },
         "ACCOUNTS.001", status::kTooShort, "File {dir}/ACCOUNTS.001 is too short", "", false},
        {"273 bytes is long enough", [](const TempDir& d) { WriteFile(d.file("ACCOUNTS.001"), MakeHeader({})); },
         "ACCOUNTS.001", status::kSinglePart001, "File is a single part .001 backup", "Part 1 of 1", true},
        {"lower-case signature", [](const TempDir& d) { WriteBackup(d.file("A.001"), header(1, 0, "sagebackup"), ""); },
         "A.001", status::kNotSageBackup, "File is not a Sage Backup", "", false},
        {"eleven-character signature",
         [](const TempDir& d) { WriteBackup(d.file("A.001"), header(1, 0, "SAGEBACKUPX"), ""); }, "A.001",
         status::kNotSageBackup, "File is not a Sage Backup", "", false},
        {"payroll", [](const TempDir& d) { WriteBackup(d.file("PAY.001"), header(1, 0, "SAGEPAY"), ""); }, "PAY.001",
         status::kPayrollBackup, "File is a Payroll Backup", "", false},
        {"single .001", [](const TempDir& d) { WriteBackup(d.file("S.001"), {}, threePartData()); }, "S.001",
         status::kSinglePart001, "File is a single part .001 backup", "Part 1 of 1", true},
        {"single, other extension", [](const TempDir& d) { WriteBackup(d.file("ACCOUNTS.BAK"), {}, ""); },
         "ACCOUNTS.BAK", status::kSinglePartOther, "File is a single part backup but not a .001", "Part 1 of 1", true},
        {"spaces around the path", [](const TempDir& d) { WriteBackup(d.file("S.001"), {}, ""); }, "S.001  ",
         status::kSinglePart001, "File is a single part .001 backup", "Part 1 of 1", true},
        {"complete three-part set",
         [](const TempDir& d) {
             WritePartSet(d.path(), "ACCOUNTS", {}, threePartData(), {300, 700});
         },
         "ACCOUNTS.001", status::kMultiPart001, "File is a multi part .001 backup - other parts found", "Part 1 of 3",
         true},
        {"second part missing",
         [](const TempDir& d) {
             const auto parts = WritePartSet(d.path(), "ACCOUNTS", {}, threePartData(), {300, 700});
             // The first part still says that more follow, so the search for the next one ends at
             // a missing file. The total stays unknown, hence "Part 1 of ?".
             std::remove(parts[1].c_str());
         },
         "ACCOUNTS.001", status::kLaterPartNotFound, "File {dir}/ACCOUNTS.002 not found", "Part 1 of ?", true},
        {"second part empty",
         [](const TempDir& d) {
             WritePartSet(d.path(), "ACCOUNTS", {}, threePartData(), {300, 700});
             WriteFile(d.file("ACCOUNTS.002"), "");
         },
         "ACCOUNTS.001", status::kLaterPartNotAvailable, "File {dir}/ACCOUNTS.002 is not available", "Part 1 of ?",
         true},
        {"third part too short",
         [](const TempDir& d) {
             WritePartSet(d.path(), "ACCOUNTS", {}, threePartData(), {300, 700});
             // Ten bytes: a right signature, but less than the 273 of a full header. Not being
             // empty, the file counts as too short rather than not available.
             WriteFile(d.file("ACCOUNTS.003"), "SAGEBACKUP");
         },
         "ACCOUNTS.001", status::kLaterPartTooShort, "File {dir}/ACCOUNTS.003 is too short", "Part 1 of ?", true},
        {"later part is payroll",
         [](const TempDir& d) {
             WritePartSet(d.path(), "ACCOUNTS", {}, threePartData(), {300, 700});
             WriteBackup(d.file("ACCOUNTS.002"), header(2, 1, "SAGEPAY"), "");
         },
         "ACCOUNTS.001", status::kPayrollBackup, "File is a Payroll Backup", "Part 1 of ?", true},
        {"later part not a backup",
         [](const TempDir& d) {
             WritePartSet(d.path(), "ACCOUNTS", {}, threePartData(), {300, 700});
             WriteBackup(d.file("ACCOUNTS.003"), header(3, 0, "PKZIP"), "");
         },
         "ACCOUNTS.001", status::kNotSageBackup, "File is not a Sage Backup", "Part 1 of ?", true},
        {"later part numbered wrongly",
         [](const TempDir& d) {
             WritePartSet(d.path(), "ACCOUNTS", {}, threePartData(), {300, 700});
             // The file with extension 002 holds part number 3 and says it is the last. The set
             // therefore has an end, and the label expects a total of 3 where the other later-part
             // failures expect "?".
             WriteBackup(d.file("ACCOUNTS.002"), header(3, 0), "");
         },
         "ACCOUNTS.001", status::kPartNumberMismatch, "Internal part number does not match extension", "Part 1 of 3",
         true},
        {".001 that says part 2", [](const TempDir& d) { WriteBackup(d.file("X.001"), header(2, 1), ""); }, "X.001",
         status::kPartNumberMismatch, "Internal part number does not match extension", "Part 2 of ?", true},
        {".001 that says part 2, last", [](const TempDir& d) { WriteBackup(d.file("X.001"), header(2, 0), ""); },
         "X.001", status::kPartNumberMismatch, "Internal part number does not match extension", "Part 2 of 2", true},
        {"middle part chosen",
         [](const TempDir& d) {
             WritePartSet(d.path(), "ACCOUNTS", {}, threePartData(), {300, 700});
         },
         "ACCOUNTS.002", status::kPartOfSetOther, "File is part of a multi part backup but not a .001", "Part 2 of ?",
         true},
        {"last part chosen",
         [](const TempDir& d) {
             WritePartSet(d.path(), "ACCOUNTS", {}, threePartData(), {300, 700});
         },
         "ACCOUNTS.003", status::kPartOfSetOther, "File is part of a multi part backup but not a .001", "Part 3 of 3",
         true},
        {"parts after the last are never read",
         [](const TempDir& d) {
             WriteBackup(d.file("S.001"), {}, "");
             // The first part says that none follow, so this neighbour must not change the result,
             // though it would fail as a backup.
             WriteFile(d.file("S.002"), "not a backup at all");
         },
         "S.001", status::kSinglePart001, "File is a single part .001 backup", "Part 1 of 1", true},
        {"upper-case extension has no set", [](const TempDir& d) { WriteBackup(d.file("S.X01"), header(1, 1), ""); },
         "S.X01", status::kPartOfSetOther, "File is part of a multi part backup but not a .001", "Part 1 of ?", true},
    };
    return all;
}

TEST(ValidateBackup, StatusCodesTextsAndLabels) {
    for (const ValidateCase& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.setup(dir);
        // rfind with position 0 tests for a prefix, and substr(5) drops the mark. The blank case
        // needs it: joined to the folder, three spaces would no longer be a blank path.
        const std::string path = c.chosen.rfind("{abs}", 0) == 0 ? c.chosen.substr(5) : dir.file(c.chosen);
        BackupInfo info;
        // Stands for what an earlier validation left. Cases that fail on the chosen file must
        // clear it, while the contents lines set next must survive every case.
        info.CompanyName = "stale";
        info.ContentsLines = {"kept"};
        info.ContentsCount = 0;
        EXPECT_EQ(ValidateBackup(path, info), c.code);
        EXPECT_EQ(info.StatusText, expand(c.text, dir.path()));
        EXPECT_EQ(info.PartLabel, c.label);
        if (c.headerFields) {
            EXPECT_EQ(info.CompanyName, "Harbour Lights Trading Ltd");
            EXPECT_EQ(info.Description, "Month end backup");
            EXPECT_NE(info.PartNumber, 0);
        } else {
            EXPECT_EQ(info.CompanyName, "");
            EXPECT_EQ(info.Description, "");
            EXPECT_EQ(info.PartNumber, 0);
        }
        EXPECT_EQ(info.ContentsLines, std::vector<std::string>{"kept"});
    }
}

TEST(ValidateBackup, CompanyNameDecidesWhereTheDescriptionStarts) {
    // The company starts at offset 17 and the description one past its NUL, but not before 49.
    // With 31 characters the NUL is at 48 and the description at 49; with 40 the NUL is at 57 and
    // the description at 58.
    struct Case {
        std::size_t companyLength;
        std::size_t descriptionStart;
    };
    for (const Case c : {Case{31, 49}, Case{32, 50}, Case{40, 58}, Case{59, 77}}) {
        SCOPED_TRACE(c.companyLength);
        TempDir dir;
        std::string h = MakeHeader({});
        // Clears both fields so that the NULs after the new texts are there. The status expected
        // below still holds, as the signature and part numbering lie before offset 17.
        std::fill(h.begin() + 17, h.end(), '\0');
        const std::string company(c.companyLength, 'C');
        h.replace(17, company.size(), company);
        h.replace(c.descriptionStart, 5, "Desc!");
        WriteFile(dir.file("A.001"), h);
        BackupInfo info;
        EXPECT_EQ(ValidateBackup(dir.file("A.001"), info), status::kSinglePart001);
        EXPECT_EQ(info.CompanyName, company);
        EXPECT_EQ(info.Description, "Desc!");
    }
}

TEST(ValidateBackup, HeaderFieldsWithoutTerminators) {
    TempDir dir;
    std::string h = MakeHeader({});
    // Company runs through offset 76 with no NUL: it is those 60 bytes, and the description starts at 49 and
    // runs to the end of the header.
    for (std::size_t i = 17; i < h.size(); ++i) {
        // No byte is NUL, and neighbouring letters differ, so a field read one byte too early or
        // too late shows up in the comparison.
        h[i] = static_cast<char>('a' + i % 26);
    }
    WriteFile(dir.file("A.001"), h);
    BackupInfo info;
    EXPECT_EQ(ValidateBackup(dir.file("A.001"), info), status::kSinglePart001);
    EXPECT_EQ(info.CompanyName, h.substr(17, 60));
    // The two fields overlap here: bytes 49 to 76 belong to both. The description is the last 224
    // of the header's 273 bytes.
    EXPECT_EQ(info.Description, h.substr(49));
}

TEST(ValidateBackup, RecordHoldsTheLastResult) {
    TempDir dir;
    WriteBackup(dir.file("S.001"), {}, "");
    BackupInfo info;
    EXPECT_EQ(ValidateBackup(dir.file("S.001"), info), status::kSinglePart001);
    EXPECT_EQ(info.PartLabel, "Part 1 of 1");
    // The same record goes in again without being reset, so the label and company name of the
    // first, successful call must be cleared by the failing one.
    EXPECT_EQ(ValidateBackup(dir.file("none.001"), info), status::kNotFound);
    EXPECT_EQ(info.PartLabel, "");
    EXPECT_EQ(info.CompanyName, "");
}

} // namespace
} // namespace quorvix
