// The overview of many backups: each backup's row, the stale check by company, the order of the rows, the verdict
// line, and the page's links and escaping, on backups made by the builder.

#include "backup_builder.h"
#include "overview.h"
#include "page_checks.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace quorvix::cli {
namespace {

using test::Count;
using test::DataBuilder;
using test::ExpectSelfContained;
using test::HeaderSpec;
using test::TempDir;
using test::WriteBackup;
using test::WriteFile;
using test::WritePartSet;

const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2024} / 2 / 29} + std::chrono::hours{13} + std::chrono::minutes{5};
// The braces make the product 64-bit from the start: 86,400 times 1,000,000,000 is
// 86,400,000,000,000, far more than a 32-bit int holds.
constexpr std::int64_t kDayNs = std::int64_t{86400} * 1000000000;

// The cast fixes the unit at nanoseconds, which is what modifiedNs counts, since the tick of
// system_clock differs between standard libraries.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(kNow.time_since_epoch()).count();
}

// A set of two parts whose second part is removed: part 1 holds \p first.
std::string TwoPartsSecondMissing(const TempDir& d, const DataBuilder& first) {
    // This entry goes into part 2 only: the data of both is joined and cut at first.size(). Once
    // part 2 is removed, STOCK.DTA must not appear in any count, which is why the callers expect
    // just the one stored file of part 1.
    const DataBuilder second = DataBuilder().entry("\\ACCDATA\\STOCK.DTA").filler(600);
    const auto parts = WritePartSet(d.path(), "S", {}, first.str() + second.str(), {first.size()});
    std::filesystem::remove(parts.at(1));
    return parts.at(0);
}

// Each case writes a backup, gathers it from disk and turns the result into a row. The 7 and 123
// given to RowOf are arbitrary: the row must carry them through unchanged, whatever the standing.
// StandingOf is asked separately and must agree with the row.
TEST(OverviewRow, EachKindOfBackup) {
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> write; // returns the path of the backup
        Standing standing;
        bool companyRead;
        bool payroll;
        std::size_t partsRead;
        const char* firstPartNotRead; // the end of its path; "" for none
        std::int64_t stored;
        std::int64_t damagedFiles;
        std::int64_t damagedBytes;
        const char* reason; // a piece of it; "" for none at all
    };
    const Case cases[] = {
        {"a sound backup",
         [](const TempDir& d) {
             // The version record counts as a stored file beside SALES.DTA, hence 2 stored here
             // and 1 in the cases that leave it out.
             return WriteBackup(d.file("S.001"), HeaderSpec{.company = "Acme Ltd"},
                                DataBuilder().versionEntry(0x88, 0x29).entry("\\ACCDATA\\SALES.DTA").filler(9).str());
         },
         Standing::Sound, true, false, 1, "", 2, 0, 0, ""},
        {"damage in a whole set",
         [](const TempDir& d) {
             // The 300 zero bytes have filler on both sides, so they form one region inside
             // SALES.DTA: one damaged file and 300 damaged bytes, although every part was read.
             return WriteBackup(d.file("S.001"), {},
                                DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(6).zeros(300).filler(6).str());
         },
         Standing::Damaged, true, false, 1, "", 1, 1, 300, "1 damaged region"},
        {"part 2 missing",
         [](const TempDir& d) {
             return TwoPartsSecondMissing(d, DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(600));
         },
         Standing::Incomplete, true, false, 1, "S.002", 1, 0, 0, "S.002 not found"},
        {"damage in part 1, part 2 missing: damaged first",
         [](const TempDir& d) {
             // Both troubles at once. Damage decides the standing, but the missing part is not
             // dropped: firstPartNotRead still names S.002, and the reason goes on to the file
             // after "1 damaged region; ".
             return TwoPartsSecondMissing(d,
                                          DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(6).zeros(400).filler(6));
         },
         Standing::Damaged, true, false, 1, "S.002", 1, 1, 400, "1 damaged region; File "},
        {"a payroll backup",
         [](const TempDir& d) { return WriteBackup(d.file("P.001"), HeaderSpec{.signature = "SAGEPAY"}, "x"); },
         Standing::NotAccountsBackup, false, true, 0, "", 0, 0, 0, "File is a Payroll Backup"},
        {"a text file named as a backup",
         [](const TempDir& d) {
             // The name ends like a first part, so only the content can tell that this is no
             // backup. No part counts as read, and the row must hold no company.
             WriteFile(d.file("notes.001"), std::string(600, 'n'));
             return d.file("notes.001");
         },
         Standing::NotAccountsBackup, false, false, 0, "", 0, 0, 0, "File is not a Sage Backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case: several cases write S.001, and an S.002 left by one could be
        // taken for the second part of the next.
        TempDir dir;
        const ReportData data = GatherReport(c.write(dir));
        const OverviewRow row = RowOf(data, 7, 123);
        EXPECT_EQ(row.standing, c.standing);
        EXPECT_EQ(StandingOf(data), c.standing);
        EXPECT_EQ(row.index, 7U);
        EXPECT_EQ(row.modifiedNs, 123);
        EXPECT_EQ(row.companyRead, c.companyRead);
        EXPECT_EQ(row.payroll, c.payroll);
        EXPECT_EQ(row.company, c.companyRead ? data.info.CompanyName : "");
        EXPECT_EQ(row.partsRead, c.partsRead);
        const std::string notRead = c.firstPartNotRead;
        // Only the end of the path is compared, as the temporary folder differs from run to run.
        // The size is tested first because the subtraction is unsigned: a shorter path would wrap
        // round and make compare throw. An empty expectation matches any path here, so the next
        // check is the one that demands an empty path.
        EXPECT_EQ(row.firstPartNotRead.size() >= notRead.size() &&
                      row.firstPartNotRead.compare(row.firstPartNotRead.size() - notRead.size(), notRead.size(),
                                                   notRead) == 0,
                  true)
            << row.firstPartNotRead;
        EXPECT_EQ(row.firstPartNotRead.empty(), notRead.empty());
        EXPECT_EQ(row.storedFiles, c.stored);
        EXPECT_EQ(row.damagedFiles, c.damagedFiles);
        EXPECT_EQ(row.damagedBytes, c.damagedBytes);
        // Searching for "" succeeds in any text, so for a sound backup this line proves nothing.
        // The line after it requires the reason to be empty exactly when none is expected.
        EXPECT_NE(row.reasonHtml.find(c.reason), std::string::npos) << row.reasonHtml;
        EXPECT_EQ(row.reasonHtml.empty(), *c.reason == '\0');
    }
}

// Makes a row with just the fields the stale check needs. An age of nullopt leaves modifiedNs as a
// new row has it, for a file without a date. A negative age puts the date after kNow: -3 gives
// three days ahead.
OverviewRow Dated(std::string company, std::string description, std::optional<std::int64_t> ageDays,
                  bool companyRead = true) {
    OverviewRow row;
    row.companyRead = companyRead;
    row.company = std::move(company);
    row.description = std::move(description);
    if (ageDays) {
        row.modifiedNs = NowNs() - *ageDays * kDayNs;
    }
    return row;
}

// A company is the pair of name and description, and its newest backup decides for all of its
// rows. With ages 40 and 1 and a limit of 30, the newest is 1 day old, so even the 40-day row
// stays unflagged. With 40 and 31 the newest is past the limit and both rows are flagged.
TEST(MarkStale, ByTheNewestBackupOfEachCompany) {
    struct Case {
        const char* what;
        std::vector<OverviewRow> rows;
        int days;
        std::vector<bool> stale;
        // What MarkStale returns: the number of stale companies, not of flagged rows. Two old
        // backups of Acme flag two rows but count as 1.
        std::size_t companies;
    };
    const Case cases[] = {
        {"an old backup beside a new one of the same company",
         {Dated("Acme", "Daily", 40), Dated("Acme", "Daily", 1)},
         30,
         {false, false},
         0},
        {"every backup of a company old: all flagged",
         {Dated("Acme", "Daily", 40), Dated("Acme", "Daily", 31), Dated("Bolt", "Daily", 2)},
         30,
         {true, true, false},
         1},
        {"the same name with another description is another company",
         {Dated("Acme", "Daily", 1), Dated("Acme", "Weekly", 45)},
         30,
         {false, true},
         1},
        {"names compared as stored: letter case counts",
         {Dated("Acme", "Daily", 1), Dated("ACME", "Daily", 45)},
         30,
         {false, true},
         1},
        {"exactly the days given is not older", {Dated("Acme", "Daily", 30)}, 30, {false}, 0},
        {"a file dated after now is not stale", {Dated("Acme", "Daily", -3)}, 1, {false}, 0},
        {"no company read, or no date: never counted",
         {Dated("", "", 400, false), Dated("Acme", "Daily", std::nullopt)},
         1,
         {false, false},
         0},
    };
    // Taken by value on purpose: MarkStale writes into the rows, and the table of cases is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MarkStale(c.rows, kNow, c.days), c.companies);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(c.rows[i].stale, c.stale[i]) << i;
        }
    }
    // The two ages differ, and the older row comes first, so neither a row's own age (45) nor the
    // age of the first row found could pass for the expected 40.
    std::vector<OverviewRow> rows = {Dated("Acme", "Daily", 45), Dated("Acme", "Daily", 40)};
    MarkStale(rows, kNow, 7);
    // Each row gives the age of the company's newest backup.
    EXPECT_EQ(rows[0].staleDays, 40);
    EXPECT_EQ(rows[1].staleDays, 40);
}

// Standing is the first key and stale only the second: the stale but sound row 2 comes after rows
// 1 and 8, which are not accounts backups, yet before the sound rows 0 and 5. Among damaged rows
// the stale 6 passes 4. Rows equal in both keys keep their order, as 3 before 7.
TEST(SortWorstFirst, StandingThenStaleThenTheOrderFound) {
    const auto row = [](std::size_t index, Standing standing, bool stale) {
        OverviewRow r;
        r.index = index;
        r.standing = standing;
        r.stale = stale;
        return r;
    };
    std::vector<OverviewRow> rows = {
        row(0, Standing::Sound, false),
        row(1, Standing::NotAccountsBackup, false),
        row(2, Standing::Sound, true),
        row(3, Standing::Incomplete, false),
        row(4, Standing::Damaged, false),
        row(5, Standing::Sound, false),
        row(6, Standing::Damaged, true),
        row(7, Standing::Incomplete, false),
        row(8, Standing::NotAccountsBackup, false),
    };
    SortWorstFirst(rows);
    std::vector<std::size_t> order;
    order.reserve(rows.size());
    for (const OverviewRow& r : rows) {
        order.push_back(r.index);
    }
    EXPECT_EQ(order, (std::vector<std::size_t>{6, 4, 3, 7, 1, 8, 2, 0, 5}));
}

// The four standings add up to the number of backups: 1,195 + 2 + 1 + 2 = 1,200. Payroll is not a
// fifth kind but a share of those that are not accounts backups, shown in brackets when there is
// one. Numbers get a thousands separator, and the nouns and the "last day" follow the count.
TEST(VerdictText, CountsOfEachKind) {
    struct Case {
        OverviewCounts counts;
        // Without a value no stale check was asked for and the sentence ends after the four
        // counts. With one, the stale clause is written even when no company is stale.
        std::optional<int> days;
        const char* text;
        // Needs more than an absence of damage: one file that is no accounts backup, or one stale
        // company beside nothing but sound backups, makes it false. No backups at all still counts
        // as well.
        bool allWell;
    };
    const Case cases[] = {
        {{}, std::nullopt, "No backups found.", true},
        {{.backups = 1, .sound = 1},
         std::nullopt,
         "1 backup: 1 sound, 0 damaged, 0 incomplete, 0 not accounts backups.",
         true},
        {{.backups = 1200, .sound = 1195, .damaged = 2, .incomplete = 1, .notAccounts = 2, .payroll = 1},
         std::nullopt,
         "1,200 backups: 1,195 sound, 2 damaged, 1 incomplete, 2 not accounts backups (1 payroll).",
         false},
        {{.backups = 3, .sound = 2, .notAccounts = 1},
         7,
         "3 backups: 2 sound, 0 damaged, 0 incomplete, 1 not an accounts backup; no company stale (each has a backup "
         "from the last 7 days).",
         false},
        {{.backups = 2, .sound = 2, .staleCompanies = 1},
         1,
         "2 backups: 2 sound, 0 damaged, 0 incomplete, 0 not accounts backups; 1 company stale (no backup in the last "
         "day).",
         false},
        {{.backups = 9, .sound = 9, .staleCompanies = 2},
         30,
         "9 backups: 9 sound, 0 damaged, 0 incomplete, 0 not accounts backups; 2 companies stale (no backup in the "
         "last 30 days).",
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerdictText(c.counts, c.days), c.text);
        EXPECT_EQ(c.counts.allWell(), c.allWell) << c.text;
    }
}

TEST(FileDateText, MinutesInUtc) {
    EXPECT_EQ(FileDateText(0), "1970-01-01 00:00");
    // Seconds are cut off, not rounded: 13:05:59 stays 13:05.
    EXPECT_EQ(FileDateText(NowNs() + 59 * std::int64_t{1000000000}), "2024-02-29 13:05");
    // Six minutes before 13:05 crosses the hour, so hours and minutes must both come out right.
    EXPECT_EQ(FileDateText(NowNs() - std::int64_t{6} * 60 * 1000000000), "2024-02-29 12:59");
}

// Every row links to a section of its own; no id is given twice, however many backups share the page; text from
// the backups and the paths stays text.
TEST(OverviewPage, RowsLinkToTheirSectionsAndTextStaysText) {
    TempDir dir;
    // Name and description are stored in Windows-1252 and hold markup. The page must convert and
    // escape them: byte E9 becomes the UTF-8 pair C3 A9, and 92, a curly apostrophe, becomes E2 80
    // 99.
    HeaderSpec hostile;
    hostile.company = "<script>alert(1)</script> Caf\xE9";
    hostile.description = "R\x92Us & \"Co\" <b>";
    const std::vector<std::string> paths = {
        // Of the characters HTML gives a meaning to, Windows allows these in a file name.
        WriteBackup(dir.file("a&b'c.001"), hostile,
                    DataBuilder().entry("\\ACC<i>\\A&B\xDC.DTA").filler(3).zeros(400).filler(2).str()),
        WriteBackup(dir.file("T.001"), {}, DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(30).str()),
        TwoPartsSecondMissing(dir, DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(6).zeros(400).filler(6)),
    };
    std::vector<OverviewRow> rows;
    std::string sections;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const ReportData data = GatherReport(paths[i]);
        rows.push_back(RowOf(data, i, NowNs()));
        // The section is made from the row just added, before the rows are sorted, so sections
        // stay in the order found. The last argument asks for the full list of stored names, here
        // for the second backup only.
        sections += OverviewSectionHtml(data, rows.back(), i == 1);
    }
    // Sorting moves the rows but not their index, from which the links are numbered. Links
    // therefore still reach the right section after the order changes.
    SortWorstFirst(rows);
    const OverviewCounts counts = CountRows(rows, 0);
    const std::string html = OverviewStartHtml({dir.path()}, rows, counts, std::nullopt, "quorvix-cli <test>", kNow) +
                             sections + OverviewEndHtml("quorvix-cli <test>");
    ExpectSelfContained(html);
    // The third backup is damaged and lacks a part, but counts once, as damaged, so incomplete
    // stays 0.
    EXPECT_NE(html.find("<p class=\"verdict damaged\" id=\"verdict\">3 backups: 1 sound, 2 damaged, 0 incomplete, 0 "
                        "not accounts backups.</p>"),
              std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; Caf\xC3\xA9"), std::string::npos);
    EXPECT_NE(html.find("R\xE2\x80\x99Us &amp; &quot;Co&quot; &lt;b&gt;"), std::string::npos);
    EXPECT_NE(html.find("a&amp;b&#39;c.001"), std::string::npos);
    EXPECT_NE(html.find("\\ACC&lt;i&gt;\\A&amp;B\xC3\x9C.DTA"), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    // The letter stored as byte DC is C3 9C in UTF-8, and nothing else on this page needs a DC
    // byte, so finding one would mean that a name went through unconverted.
    EXPECT_EQ(html.find('\xDC'), std::string::npos);

    // The rows in their order, each linked to a section that is there.
    std::vector<std::string> links;
    for (std::size_t at = html.find(R"(<td class="path"><a href="#)"); at != std::string::npos;
         at = html.find(R"(<td class="path"><a href="#)", at + 1)) {
        // 27 is the length of the text searched for, up to and including the #. What follows, up
        // to the closing quote, is the id linked to.
        const std::size_t from = at + 27;
        links.push_back(html.substr(from, html.find('"', from) - from));
    }
    // Ids are the index plus one. The damaged backups, found first and third, lead in that order,
    // and the sound one found second comes last.
    EXPECT_EQ(links, (std::vector<std::string>{"backup-1", "backup-3", "backup-2"}));
    for (const std::string& link : links) {
        // The closing quote is part of the search, so that backup-1 would not also match backup-10
        // on a longer page.
        EXPECT_EQ(Count(html, "<section class=\"backup\" id=\"" + link + "\">"), 1U) << link;
    }
    // Ids are given once each.
    std::set<std::string> ids;
    // The space before id keeps attributes that merely end in those letters out of the search.
    // insert reports false for an id already in the set, which fails the check and prints the id.
    for (std::size_t at = html.find(" id=\""); at != std::string::npos; at = html.find(" id=\"", at + 1)) {
        const std::size_t from = at + 5;
        EXPECT_TRUE(ids.insert(html.substr(from, html.find('"', from) - from)).second)
            << html.substr(from, html.find('"', from) - from);
    }
    EXPECT_TRUE(ids.count("damage-map-1") == 1 && ids.count("verdict-3") == 1 && ids.count("incomplete-3") == 1);
    // Two damaged backups, one entry damaged in each: only those entries listed, but every stored name with --full.
    EXPECT_EQ(Count(html, "<h3>Damaged entries</h3>"), 2U);
    // Only T.001 was given the full listing. The other two list just their damaged entries.
    EXPECT_EQ(Count(html, "<h3>Stored files</h3>"), 1U);
    EXPECT_EQ(Count(html, "<tr class=\"corrupt\">"), 2U);
    EXPECT_EQ(Count(html, "<svg class=\"damage-map\""), 3U);
    // Each map draws its entries as a single path, the sound backup's included. The report of one
    // backup draws a rectangle for each entry instead, so the next count must be 0.
    EXPECT_EQ(Count(html, "<path class=\"entries\""), 3U);
    EXPECT_EQ(Count(html, "<rect class=\"entry\""), 0U);
}

} // namespace
} // namespace quorvix::cli
