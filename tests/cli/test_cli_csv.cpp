// quorvix-cli --format csv: the rows, read back by a strict RFC 4180 reader and, where python3 is installed, by
// Python's csv module, and compared with the JSON of the same backups.

#include "backup_builder.h"
#include "child_process.h"
#include "cli/csv_output.h"
#include "csv_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

namespace {

using nlohmann::json;
using quorvix::test::CsvRows;
using quorvix::test::DataBuilder;
using quorvix::test::HeaderFields;
using quorvix::test::TempDir;
using quorvix::test::WriteBackup;

// Drives the CSV writer in two ways: small tables of cases call its quoting and splitting
// functions directly, and other tests run the built program on backups made in a temporary folder.
// There, trickyBackup or WriteBackup makes the files, cli captures both output streams, readCsv
// turns stdout into rows, and expectPythonReadsTheSame parses the same text a second time.
// Expected values come from literals or from a second run with --json. Row 0 is the header, so CSV
// row r belongs to JSON object r - 1. Tests that write files own their TempDir, so no files pass
// from one test to the next.
quorvix::test::ChildRun cli(const std::vector<std::string>& args) {
    return quorvix::test::RunChild(QUORVIX_CLI, args, quorvix::test::ErrTo::Pipe);
}

// Text that fails to parse is recorded as a failure but does not stop the test: the caller gets an
// empty table. Check the row count with ASSERT before indexing into the result.
CsvRows readCsv(const std::string& text) {
    const std::optional<CsvRows> rows = quorvix::test::ReadCsv(text);
    EXPECT_TRUE(rows.has_value()) << "not strict RFC 4180:\n" << text;
    return rows.value_or(CsvRows{});
}

// The rows as Python's csv module reads them, or nothing without python3.
std::optional<CsvRows> pythonRows(const TempDir& dir, const std::string& text) {
    // Importing csv, rather than only starting python3, also turns away an installation that lacks
    // the module.
    if (quorvix::test::RunChild({"python3", "-c", "import csv"}).exitCode != 0) {
        return std::nullopt;
    }
    const std::string path = dir.file("rows.csv");
    quorvix::test::WriteFile(path, text);
    // The shell takes the first argument after the script as $0, so the path arrives as an
    // argument of its own and needs no escaping inside the script. Opening with newline="" keeps
    // Python from turning a CR LF inside a quoted field into LF. The rows come back as JSON, which
    // carries commas, quotes and line breaks unchanged.
    const auto run = quorvix::test::RunChild(
        "/bin/sh",
        {"-c",
         "exec python3 -c 'import csv, json, sys; "
         "print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")))))' \"$0\"",
         path},
        quorvix::test::ErrTo::Pipe);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The exit code check above only records a failure. If Python printed nothing, this parse
    // throws, which also fails the test.
    return json::parse(run.out).get<CsvRows>();
}

void expectPythonReadsTheSame(const TempDir& dir, const std::string& text, const CsvRows& rows) {
    if (const auto python = pythonRows(dir, text)) {
        EXPECT_EQ(*python, rows);
    } else {
        // A machine without Python still passes; the note in the output shows that the second
        // reading was skipped.
        std::puts("python3 with its csv module is not installed: rows read by the test's own reader only");
    }
}

// Names with commas, quotes and Windows-1252 bytes, one entry damaged.
std::string trickyBackup(const std::string& path, const std::string& company) {
    HeaderFields fields;
    fields.company = company;
    // The literal is split because the f of "final" is a hex digit and would be taken into the
    // \x93 escape. Bytes 93 and 94 are the curly double quotes of Windows-1252, expected in the
    // output as U+201C and U+201D.
    fields.description = "Year end \x93"
                         "final\x94, checked";
    DataBuilder d;
    // The 300 zeros are the damage: the contents test expects the note 544/300 for this entry, so
    // changing the lengths here means changing that expectation too.
    d.entry("\\ACCDATA\\A,B.DTA").filler(4).zeros(300).filler(4);
    d.entry(R"(\ACCDATA\SAY "HI".DTA)").filler(8);
    // C9 80 is also a valid UTF-8 pair, for a different letter. The contents test expects É and
    // the euro sign, so the name must be decoded as Windows-1252 without trying UTF-8 first.
    d.entry("\\ACCDATA\\CAF\xC9\x80.DTA").filler(8);
    // This shows up twice in the expectations: as the SETUP.DTA row of the listing and as
    // data_version 12 in the analyse table.
    d.versionEntry(0x88, 0x29);
    return WriteBackup(path, fields, d.str());
}

TEST(CliCsv, FieldsAreQuotedOnlyWhereTheyMustBe) {
    // A comma, a quote, CR or LF puts the field in quotes, and a quote inside is doubled, so a
    // lone quote becomes four characters. Spaces and non-ASCII letters do not cause quoting.
    const struct {
        std::string field;
        std::string written;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {R"(say "hi")", R"("say ""hi""")"},
        {R"(")", R"("""")"},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"line\n", "\"line\n\""},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        std::string out;
        quorvix::cli::AppendCsvField(out, c.field);
        EXPECT_EQ(out, c.written);
        const auto rows = quorvix::test::ReadCsv(out + "\r\n");
        ASSERT_TRUE(rows.has_value()) << out;
        // For the empty field the text is just CR LF, which must read as one row holding one empty
        // field, not as no rows.
        EXPECT_EQ(*rows, (CsvRows{{c.field}}));
    }
}

// Text from a backup never reaches a spreadsheet as a formula.
TEST(CliCsv, TextThatLooksLikeAFormulaIsDefused) {
    // An apostrophe goes in front when the first character is =, +, -, @, tab or CR; the = inside
    // "Harbour = Lights" changes nothing. It is part of the value before quoting, so the CR case
    // has it inside the quotes, while the tab case needs no quotes at all.
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {R"(=HYPERLINK("http://x.example","y"))", R"x("'=HYPERLINK(""http://x.example"",""y"")")x"},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTab", "'\tTab"},
        {"\rCR", "\"'\rCR\""},
        {"Harbour = Lights", "Harbour = Lights"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        quorvix::cli::AppendCsvText(out, c.text);
        EXPECT_EQ(out, c.written) << c.text;
    }
}

// What text and CSV output make of control characters from a backup or a file name.
TEST(ShownText, ControlCharactersAreWrittenAsHexEscapes) {
    // Escapes name the character, not its UTF-8 bytes: C2 9B becomes the single \x9b. Backslashes
    // already in the text are not doubled, so the result is for reading and cannot be turned back
    // reliably. The string with a NUL is given its length, since it would otherwise end at "a".
    const struct {
        std::string utf8;
        std::string shown;
    } cases[] = {
        {"plain \\ACCDATA\\SALES.DTA", "plain \\ACCDATA\\SALES.DTA"},
        {"\x1b]0;PWNED-TITLE\x07\x1b[2K\rStatus: clean", R"(\x1b]0;PWNED-TITLE\x07\x1b[2K\x0dStatus: clean)"},
        {std::string("a\0b", 3), R"(a\x00b)"},
        {"tab\tline\nend", R"(tab\x09line\x0aend)"},
        {"del\x7f", R"(del\x7f)"},
        // U+009B (a terminal's one-character ESC [) and U+0081, not U+00A0 or the euro sign.
        {"csi \xC2\x9B"
         "2J \xC2\x81 \xC2\xA0 \xE2\x82\xAC",
         "csi \\x9b"
         "2J \\x81 \xC2\xA0 \xE2\x82\xAC"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xC2", "\xC2"}, // never read past the end
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quorvix::cli::ShownText(c.utf8), c.shown) << c.shown;
    }
    // Bytes of unknown encoding: a C1 control from Windows-1252 text is caught as well.
    EXPECT_EQ(quorvix::cli::ShownBytes("/b/x\x9D"
                                       "1;T\x07.001"),
              R"(/b/x\x9d1;T\x07.001)");
}

TEST(CliCsv, ListingLinesSplitIntoNameAndDamage) {
    // The split is at the last mark, and only if number/number pairs separated by single spaces
    // fill the rest of the line. In the fifth case the first mark is followed by 1/2.DTA and stays
    // in the name, while 7/300 after the second becomes the damage. An unfinished pair or a
    // trailing space leaves the whole line as the name.
    const struct {
        const char* line;
        const char* name;
        const char* damage;
    } cases[] = {
        {"\\ACCDATA\\SALES.DTA", "\\ACCDATA\\SALES.DTA", ""},
        {"\\ACCDATA\\SALES.DTA <== CORRUPT 544/300", "\\ACCDATA\\SALES.DTA", "544/300"},
        {"\\ACCDATA\\SALES.DTA <== CORRUPT 544/300 1200/9000", "\\ACCDATA\\SALES.DTA", "544/300 1200/9000"},
        // A stored name that holds the mark without notes after it stays whole.
        {"\\A <== CORRUPT X.DTA", "\\A <== CORRUPT X.DTA", ""},
        {"\\A <== CORRUPT 1/2.DTA <== CORRUPT 7/300", "\\A <== CORRUPT 1/2.DTA", "7/300"},
        {"\\A.DTA <== CORRUPT 7/", "\\A.DTA <== CORRUPT 7/", ""},
        {"\\A.DTA <== CORRUPT 7/300 ", "\\A.DTA <== CORRUPT 7/300 ", ""},
    };
    for (const auto& c : cases) {
        const quorvix::cli::ListedEntry entry = quorvix::cli::SplitListingLine(c.line);
        EXPECT_EQ(entry.name, c.name) << c.line;
        EXPECT_EQ(entry.damage, c.damage) << c.line;
    }
}

TEST(CliCsv, AnalyseRowsHoldTheJsonValues) {
    TempDir dir;
    // The comma and quotes in the folder name make the path column need quoting as well.
    std::filesystem::create_directory(dir.file("Smith, \"J\""));
    const std::vector<std::string> paths = {
        trickyBackup(dir.file("Smith, \"J\"/S.001"), "Smith, \"Jones\" & Caf\xE9"),
        WriteBackup(dir.file("P.001"), HeaderFields{.signature = "SAGEPAY"}, ""),
        WriteBackup(dir.file("N.001"), {}, DataBuilder().entry("\\ACCDATA\\A.DTA").str()),
        dir.file("missing.001"),
    };
    std::vector<std::string> args = {"analyse", "--format", "csv"};
    args.insert(args.end(), paths.begin(), paths.end());
    const auto run = cli(args);
    EXPECT_EQ(run.exitCode, 1);
    // Turns "analyse --format csv" into "analyse --json" with the same paths in the same order,
    // which is what lets rows and objects be matched by position.
    args[1] = "--json";
    args.erase(args.begin() + 2);
    const json objects = json::parse(cli(args).out);

    const CsvRows rows = readCsv(run.out);
    ASSERT_EQ(rows.size(), 1 + paths.size());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"path", "status_code", "status_text", "detail", "company_name",
                                                 "description", "part_label", "part_number", "data_version"}));
    for (std::size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), rows[0].size());
        for (std::size_t c = 0; c < rows[0].size(); ++c) {
            // The column names double as JSON keys, and at() throws if a key is absent. Strings
            // are compared without JSON quotes, null must be an empty field, and a number is
            // compared as its JSON text.
            const json& value = objects[r - 1].at(rows[0][c]);
            EXPECT_EQ(rows[r][c], value.is_string() ? value.get<std::string>()
                                  : value.is_null() ? std::string()
                                                    : value.dump())
                << rows[0][c] << " of row " << r;
        }
    }
    // Literal values, because the comparison with JSON would not notice a decoding mistake that
    // both formats share.
    EXPECT_EQ(rows[1][4], "Smith, \"Jones\" & Caf\xC3\xA9");
    EXPECT_EQ(rows[1][5], "Year end \xE2\x80\x9C"
                          "final\xE2\x80\x9D, checked");
    EXPECT_EQ(rows[1][8], "12");
    EXPECT_EQ(rows[3][8], ""); // no version record: null in JSON
    expectPythonReadsTheSame(dir, run.out, rows);
}

TEST(CliCsv, ContentsHasARowPerEntry) {
    TempDir dir;
    const std::string tricky = trickyBackup(dir.file("a,b.001"), "Caf\xE9");
    const std::string plain = WriteBackup(dir.file("b.001"), {}, DataBuilder().entry("\\ACCDATA\\ONE.DTA").str());
    const std::string empty = WriteBackup(dir.file("c.001"), {}, "");
    const auto run = cli({"contents", "--format", "csv", "--no-list-file", tricky, plain, empty});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const CsvRows rows = readCsv(run.out);
    // The path is repeated on each entry's row. The backup without entries adds no row, so three
    // backups give four rows and one row.
    const CsvRows expected = {
        {"path", "name", "damaged", "damage_notes"},    {tricky, "\\ACCDATA\\A,B.DTA", "yes", "544/300"},
        {tricky, R"(\ACCDATA\SAY "HI".DTA)", "no", ""}, {tricky, "\\ACCDATA\\CAF\xC3\x89\xE2\x82\xAC.DTA", "no", ""},
        {tricky, "\\ACCDATA\\SETUP.DTA", "no", ""},     {plain, "\\ACCDATA\\ONE.DTA", "no", ""},
    };
    EXPECT_EQ(rows, expected);
    expectPythonReadsTheSame(dir, run.out, rows);
    // The list file is written as with every other format.
    EXPECT_EQ(cli({"contents", "--format", "csv", plain}).out,
              "path,name,damaged,damage_notes\r\n" + plain + ",\\ACCDATA\\ONE.DTA,no,\r\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("b.txt")));
}

TEST(CliCsv, AFolderOfBackupsIsOneTableInOrder) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("2024/march"));
    // Multiples of 4 go to 2024/march, odd numbers to 2024 and the rest to the top folder: B04,
    // B05 and B06 land in three different places. Number order is therefore not folder order, and
    // the expected order is taken from the JSON run.
    for (int i = 0; i < 40; ++i) {
        char name[40];
        std::snprintf(name, sizeof name,
                      i % 4 == 0   ? "2024/march/B%02d.001"
                      : i % 2 != 0 ? "2024/B%02d.001"
                                   : "B%02d.001",
                      i);
        HeaderFields fields;
        fields.company = "Company " + std::to_string(i) + ", Ltd";
        WriteBackup(dir.file(name), fields, DataBuilder().entry("\\ACCDATA\\E" + std::to_string(i) + ".DTA").str());
    }
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"analyse"}, std::vector<std::string>{"contents", "--no-list-file"}}) {
        SCOPED_TRACE(command[0]);
        const auto withOptions = [&](std::vector<std::string> options) {
            options.insert(options.begin(), command.begin(), command.end());
            options.push_back(dir.path());
            return cli(options);
        };
        const auto one = withOptions({"-r", "--jobs", "1", "--format", "csv"});
        const auto many = withOptions({"-r", "--jobs", "4", "--format", "csv"});
        EXPECT_EQ(one.exitCode, 0) << one.err;
        // Four jobs may finish backups out of turn, yet the output must match the single-job run
        // byte for byte.
        EXPECT_EQ(many.out, one.out);
        const json objects = json::parse(withOptions({"-r", "--json"}).out);
        const CsvRows rows = readCsv(many.out);
        // Each backup holds one entry, so contents has 40 rows below its header just as analyse
        // does.
        ASSERT_EQ(rows.size(), 41U);
        EXPECT_EQ(std::count(many.out.begin(), many.out.end(), '\n'), 41); // one header, one line per row
        for (std::size_t r = 1; r < rows.size(); ++r) {
            EXPECT_EQ(rows[r][0], objects[r - 1]["path"]);
            if (command[0] == "analyse") {
                EXPECT_EQ(rows[r][4], objects[r - 1]["company_name"]);
            } else {
                // Element 0 of lines is the summary with the count, so the entry is element 1. It
                // is undamaged, so the line is the bare name.
                EXPECT_EQ(rows[r][1], objects[r - 1]["lines"][1]);
            }
        }
    }
}

TEST(CliCsv, FormatAndJsonOptions) {
    TempDir dir;
    const std::string path = trickyBackup(dir.file("S.001"), "Caf\xE9");
    const std::string asJson = cli({"analyse", "--json", path}).out;
    const std::string text = cli({"analyse", path}).out;
    const struct {
        std::vector<std::string> options;
        int exitCode;
        std::string out; ///< what stdout holds; for a usage error, what stderr says
    } cases[] = {
        {{"--format", "json"}, 0, asJson},
        {{"--json", "--format", "json"}, 0, asJson},
        {{"--format", "text"}, 0, text},
        {{"--json", "--format", "csv"}, 2, "--json and --format csv ask for different output"},
        {{"--format", "text", "--json"}, 2, "--json and --format text ask for different output"},
        {{"--format", "xml"}, 2, "--format"},
        {{"--format"}, 2, "--format"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"analyse"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // In the last case the path lands directly after --format, where the format's value
        // belongs, so it is refused like xml.
        args.push_back(path);
        const auto run = cli(args);
        SCOPED_TRACE(args[1] + " " + args[2]);
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.exitCode == 2) {
            EXPECT_EQ(run.out, "");
            // rfind with position 0 can match only at the start, so this checks that the message
            // begins with the program's name.
            EXPECT_EQ(run.err.rfind("quorvix-cli: ", 0), 0U) << run.err;
            EXPECT_NE(run.err.find(c.out), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("(see quorvix-cli --help)\n"), std::string::npos);
        } else {
            EXPECT_EQ(run.out, c.out);
        }
    }
    // A folder without backups: a table with no rows.
    std::filesystem::create_directory(dir.file("none"));
    const auto none = cli({"contents", "--format", "csv", dir.file("none")});
    // The exit code is 1 even though the header is written, so a caller cannot tell that nothing
    // was found by looking for empty output.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "path,name,damaged,damage_notes\r\n");
}

} // namespace
