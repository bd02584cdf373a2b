// The overview of many backups: each backup's row, the stale check by company, the order of the rows, the verdict
// line, and the page's links and escaping, on backups made by the builder.

#include "backup_builder.h"
#include "cli/history.h"
#include "cli/overview.h"
#include "page_checks.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace quorvix::cli {
namespace {

using test::Count;
using test::DataBuilder;
using test::ExpectSelfContained;
using test::HeaderFields;
using test::TempDir;
using test::WriteBackup;
using test::WriteFile;
using test::WritePartSet;

// A fixed moment, 29 February 2024 at 13:05 UTC, passed to the checks as their current time, so
// ages and date texts come out the same on whatever day the tests run. FileDateText's expectations
// are written for this very minute, so changing it means changing them too.
const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2024} / 2 / 29} + std::chrono::hours{13} + std::chrono::minutes{5};
// The cast on the first factor makes the whole product 64-bit: 86,400 seconds times 1,000,000,000
// is 86,400,000,000,000, far beyond a 32-bit int.
constexpr std::int64_t kDayNs = std::int64_t{86400} * 1000000000;

// The cast is needed because the tick of system_clock differs between standard libraries, while
// the rows and history records hold nanoseconds since 1970.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(kNow.time_since_epoch()).count();
}

// A set of two parts whose second part is removed: part 1 holds \p first.
std::string TwoPartsSecondMissing(const TempDir& d, const DataBuilder& first) {
    // The second entry lies wholly in the part that gets removed, so a report on what is left can
    // count only the entries of the first part.
    const DataBuilder second = DataBuilder().entry("\\ACCDATA\\STOCK.DTA").filler(600);
    // The one cut is at first.size(), exactly where the second entry begins. Part 1 therefore ends
    // on an entry boundary, and any damage found in it comes from what the caller put into first.
    const auto parts = WritePartSet(d.path(), "S", {}, first.str() + second.str(), {first.size()});
    // Both parts are written before one is deleted, so part 1 is what a real two-part set would
    // hold. The at() calls throw if the builder did not make two parts.
    std::filesystem::remove(parts.at(1));
    return parts.at(0);
}

// Each case writes a real backup file, gathers a report from it and compares the row made from
// that report field by field. The other tests mostly start from rows filled in by hand, so this is
// where the step from file to row is held in place.
TEST(OverviewRow, EachKindOfBackup) {
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> write; // returns the path of the backup
        Standing standing;
        bool companyRead;
        bool payroll;
        std::size_t partsRead;
        const char* parts; // a piece of what the set's parts say; "" for none at all
        std::int64_t stored;
        std::int64_t damagedFiles;
        std::int64_t damagedBytes;
        const char* reason; // a piece of it; "" for none at all
    };
    // The damage is a run of zero bytes between filler, and its length is the expected
    // damagedBytes: zeros(300) gives one region of 300 bytes in one file. Where part 2 is missing
    // as well, damage decides the standing, but the reason still has to go on to the missing file
    // after the damaged region.
    const Case cases[] = {
        {"a sound backup",
         [](const TempDir& d) {
             return WriteBackup(d.file("S.001"), HeaderFields{.company = "Acme Ltd"},
                                DataBuilder().versionEntry(0x88, 0x29).entry("\\ACCDATA\\SALES.DTA").filler(9).str());
         },
         Standing::Sound, true, false, 1, "", 2, 0, 0, ""},
        {"damage in a whole set",
         [](const TempDir& d) {
             return WriteBackup(d.file("S.001"), {},
                                DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(6).zeros(300).filler(6).str());
         },
         Standing::Damaged, true, false, 1, "", 1, 1, 300, "1 damaged region"},
        {"part 2 missing",
         [](const TempDir& d) {
             return TwoPartsSecondMissing(d, DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(600));
         },
         Standing::Incomplete, true, false, 1, "read S.001; S.002 missing", 1, 0, 0, "S.002 not found"},
        {"damage in part 1, part 2 missing: damaged first",
         [](const TempDir& d) {
             return TwoPartsSecondMissing(d,
                                          DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(6).zeros(400).filler(6));
         },
         Standing::Damaged, true, false, 1, "read S.001; S.002 missing", 1, 1, 400, "1 damaged region; File "},
        {"a payroll backup",
         [](const TempDir& d) { return WriteBackup(d.file("P.001"), HeaderFields{.signature = "SAGEPAY"}, "x"); },
         Standing::NotAccountsBackup, false, true, 0, "", 0, 0, 0, "File is a Payroll Backup"},
        {"a text file named as a backup",
         [](const TempDir& d) {
             WriteFile(d.file("notes.001"), std::string(600, 'n'));
             return d.file("notes.001");
         },
         Standing::NotAccountsBackup, false, false, 0, "", 0, 0, 0, "File is not a Sage Backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case: several cases write S.001, and a part left by an earlier one
        // could be taken for a part of the next set.
        TempDir dir;
        const ReportData data = GatherReport(c.write(dir));
        // 7 and 123 are arbitrary; they only have to come back unchanged in index and modifiedNs,
        // which are given by the caller and not read from the report.
        const OverviewRow row = RowOf(data, 7, 123);
        EXPECT_EQ(row.standing, c.standing);
        EXPECT_EQ(StandingOf(data), c.standing);
        EXPECT_EQ(row.index, 7U);
        EXPECT_EQ(row.modifiedNs, 123);
        EXPECT_EQ(row.companyRead, c.companyRead);
        EXPECT_EQ(row.payroll, c.payroll);
        EXPECT_EQ(row.company, c.companyRead ? data.info.CompanyName : "");
        EXPECT_EQ(row.partsRead, c.partsRead);
        // Searching for an empty piece succeeds in any text, so this line proves nothing for a
        // case with "". The next line closes that gap by requiring the text to be empty exactly
        // when the piece is. The reason below is checked by the same pair.
        EXPECT_NE(row.partsText.find(c.parts), std::string::npos) << row.partsText;
        EXPECT_EQ(row.partsText.empty(), *c.parts == '\0');
        // The key is what groups backups into clients, so a file whose company could not be read
        // must have none.
        EXPECT_EQ(row.clientKey.empty(), !c.companyRead);
        EXPECT_EQ(row.storedFiles, c.stored);
        EXPECT_EQ(row.damagedFiles, c.damagedFiles);
        EXPECT_EQ(row.damagedBytes, c.damagedBytes);
        EXPECT_NE(row.reasonHtml.find(c.reason), std::string::npos) << row.reasonHtml;
        EXPECT_EQ(row.reasonHtml.empty(), *c.reason == '\0');
    }
}

// Makes a row as if read from a sound backup, for tests that need no file. Without an age the row
// has no date; a negative age dates it after kNow; with companyRead false it has no client key and
// stands as not an accounts backup. Tests change single fields afterwards, before the checks run.
OverviewRow Dated(std::string company, std::string description, std::optional<double> ageDays,
                  bool companyRead = true) {
    // Counts on through the whole test program, so each row has its own index and path even under
    // one company. The index is not the row's place in a test's vector, which is why expected
    // paths are built from rows[i].index.
    static std::size_t next = 0;
    OverviewRow row;
    row.index = next++;
    // Must come before company is moved from below. The key further down is taken from row.company
    // for the same reason.
    row.path = "/b/" + company + "-" + std::to_string(row.index) + ".001";
    row.companyRead = companyRead;
    row.company = std::move(company);
    row.description = std::move(description);
    row.clientKey = companyRead ? ClientKeyOf(row.company) : std::string();
    // A version has to be present, since CheckClients flags a sound backup without one as possibly
    // cut short. Tests that want that flag reset this field.
    row.dataVersion = "29.0";
    row.sizeBytes = 1000;
    row.storedFiles = 40;
    row.standing = companyRead ? Standing::Sound : Standing::NotAccountsBackup;
    if (ageDays) {
        // The age is scaled as a double and then cut to whole nanoseconds: 0.5 days becomes
        // 43,200,000,000,000 ns before kNow.
        row.modifiedNs = NowNs() - static_cast<std::int64_t>(*ageDays * static_cast<double>(kDayNs));
    }
    return row;
}

// The key works on the Windows-1252 bytes of the name, where a small letter has its own byte: C9
// becomes E9, 8A becomes 9A, but 9F becomes FF. In the multiplication sign's case the literals are
// split because B is a hex digit and would otherwise be read as part of the escape.
TEST(ClientKeyOf, TrimmedAndLetterCaseIgnored) {
    EXPECT_EQ(ClientKeyOf("  Abbey Plumbing "), "abbey plumbing");
    EXPECT_EQ(ClientKeyOf("ABBEY PLUMBING"), ClientKeyOf("Abbey plumbing"));
    // Windows-1252 capitals: É, Š, Ÿ.
    EXPECT_EQ(ClientKeyOf("CAF\xC9 \x8A\x9F"), "caf\xE9 \x9A\xFF");
    // The multiplication sign has no small letter.
    EXPECT_EQ(ClientKeyOf("A\xD7"
                          "B"),
              "a\xD7"
              "b");
    // Only outer spaces and letter case are ignored; another word in the name makes another
    // client.
    EXPECT_NE(ClientKeyOf("Abbey Plumbing"), ClientKeyOf("Abbey Plumbing Ltd"));
}

// The clients of the rows, their newest backups and the stale check: by each client's newest backup, the
// description never splitting a client.
TEST(CheckClients, StaleByTheNewestBackupOfEachClient) {
    struct Case {
        const char* what;
        std::vector<OverviewRow> rows;
        int days;
        std::vector<bool> stale;
        std::size_t clients; // groups, files without a client each one
        std::size_t staleClients;
    };
    // In the first case the backups are 7 and 0.2 days old with a limit of 2: the newest is within
    // it, so not even the 7-day-old one is flagged. In the second, Acme's newest is 31 days old
    // with a limit of 30, so both its rows are flagged but it counts as one stale client.
    const Case cases[] = {
        {"two dated descriptions of one client: the newest counts",
         {Dated("Abbey Plumbing", "Nightly backup 2026-12-27", 7),
          Dated("Abbey Plumbing", "Nightly backup 2027-01-03", 0.2)},
         2,
         {false, false},
         1,
         0},
        {"every backup of a client old: all flagged",
         {Dated("Acme", "Daily", 40), Dated("Acme", "Daily", 31), Dated("Bolt", "Daily", 2)},
         30,
         {true, true, false},
         2,
         1},
        {"names trimmed, letter case ignored",
         {Dated("Acme Ltd", "Daily", 1), Dated(" ACME LTD ", "Weekly", 45)},
         30,
         {false, false},
         1,
         0},
        {"exactly the days given is not older", {Dated("Acme", "Daily", 30)}, 30, {false}, 1, 0},
        {"a file dated after now is not stale", {Dated("Acme", "Daily", -3)}, 1, {false}, 1, 0},
        {"no company read, or no date: never counted",
         {Dated("", "", 400, false), Dated("", "", 400, false), Dated("Acme", "Daily", std::nullopt)},
         1,
         {false, false, false},
         3,
         0},
    };
    // Taken by value because GroupByClient and CheckClients write their findings into the rows,
    // and the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Client> clients = GroupByClient(c.rows);
        EXPECT_EQ(clients.size(), c.clients);
        // previous is left empty, so there is no history to look in and only the rows themselves
        // are compared.
        const ClientChecks checks =
            CheckClients(c.rows, clients, CheckOptions{.now = kNow, .staleAfterDays = c.days, .previous = {}});
        EXPECT_EQ(checks.stale, c.staleClients);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(c.rows[i].stale, c.stale[i]) << i;
        }
    }
    std::vector<OverviewRow> rows = {Dated("Acme", "Daily", 45), Dated("Acme", "Daily", 2.3), Dated("acme", "x", 9)};
    const std::vector<Client> clients = GroupByClient(rows);
    // Stops the test here if the grouping went wrong, since clients[0] is read next. The key
    // ignores case, so "acme" belongs to the same client.
    ASSERT_EQ(clients.size(), 1U);
    // Newest first, and the name as the newest backup gives it.
    EXPECT_EQ(clients[0].rows, (std::vector<std::size_t>{1, 2, 0}));
    EXPECT_EQ(clients[0].name, "Acme");
    EXPECT_TRUE(rows[1].newest);
    EXPECT_FALSE(rows[0].newest || rows[2].newest);
    CheckClients(rows, clients, CheckOptions{.now = kNow, .staleAfterDays = 2, .previous = {}});
    ASSERT_TRUE(rows[1].ageDays);
    // The age went from days to whole nanoseconds and back, so it is compared with a small
    // tolerance.
    EXPECT_NEAR(*rows[1].ageDays, 2.3, 1e-6);
    EXPECT_EQ(AgeText(*rows[1].ageDays), "2.3 days");
    EXPECT_TRUE(rows[1].stale);
}

// Exactly one day loses its decimal and its plural, and a negative age is told in words instead of
// a number.
TEST(AgeText, OneDecimal) {
    EXPECT_EQ(AgeText(0.04), "0.0 days");
    EXPECT_EQ(AgeText(1.0), "1 day");
    EXPECT_EQ(AgeText(2.349), "2.3 days");
    EXPECT_EQ(AgeText(-0.5), "dated in the future");
}

// A client's newest backup against its previous one: in the folders checked, or in the history when that one is
// newer there.
TEST(CheckClients, ShrunkAgainstThePreviousBackup) {
    const auto sized = [](double age, std::int64_t size, std::int64_t stored) {
        OverviewRow row = Dated("Hartley", "Nightly", age);
        row.sizeBytes = size;
        row.storedFiles = stored;
        return row;
    };
    // The key must be spelt as ClientKeyOf would give it for "Hartley", in small letters. The path
    // differs from any made by Dated, so the flag's text shows which backup was compared.
    const auto recorded = [](double age, std::int64_t size, std::int64_t stored) {
        HistoryRecord record;
        record.clientKey = "hartley";
        record.path = "/b/old.001";
        record.modifiedNs = NowNs() - static_cast<std::int64_t>(age * static_cast<double>(kDayNs));
        record.sizeBytes = size;
        record.storedFiles = stored;
        record.standing = "sound";
        return record;
    };
    struct Case {
        const char* what;
        std::vector<OverviewRow> rows;
        std::optional<HistoryRecord> history;
        int percent;
        const char* shrunk; // a piece of the flag; "" for none
    };
    // A flag is due when size or stored files fall below the given percentage of the previous
    // backup. 40,000 of 1,000,000 bytes is 4% and 23 of 40 files is 57.5%, both below 80. 810 of
    // 1,000 is 81%, which passes at 80 but not at 90. With a folder's backup of 41,000 bytes newer
    // than the history's, 40,000 is about 98% and nothing is said.
    const Case cases[] = {
        {"cut short beside last night's",
         {sized(0.1, 40000, 23), sized(1.1, 1000000, 40)},
         std::nullopt,
         80,
         "shrunk: 40,000 bytes where the previous backup had 1,000,000; 23 stored files where it had 40"},
        {"a little smaller is not shrunk", {sized(0.1, 810, 33), sized(1.1, 1000, 40)}, std::nullopt, 80, ""},
        {"the threshold moved", {sized(0.1, 810, 40), sized(1.1, 1000, 40)}, std::nullopt, 90, "810 bytes"},
        {"fewer stored files alone",
         {sized(0.1, 1000, 30), sized(1.1, 1000, 40)},
         std::nullopt,
         80,
         "30 stored files where it had 40"},
        {"only in the history: the file overwritten each night",
         {sized(0.1, 40000, 23)},
         recorded(1.0, 1000000, 40),
         80,
         "(previous: /b/old.001"},
        {"the history's is older than the folder's: the folder's counts",
         {sized(0.1, 40000, 40), sized(1.1, 41000, 40)},
         recorded(3.0, 1000000, 40),
         80,
         ""},
        {"no previous backup at all", {sized(0.1, 10, 1)}, std::nullopt, 80, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<OverviewRow> rows = c.rows;
        const std::vector<Client> clients = GroupByClient(rows);
        const std::optional<HistoryRecord>& history = c.history;
        // With no stale limit, and with all rows sound and versioned, the shrunk flag is the only
        // thing left that can make the client need attention.
        CheckOptions options{
            .now = kNow, .staleAfterDays = std::nullopt, .shrinkBelowPercent = c.percent, .previous = {}};
        // Stands in for a lookup in the history. It captures by reference, which holds because the
        // options are used only within this turn of the loop.
        options.previous = [&](const std::string& key, std::int64_t beforeNs) -> std::optional<HistoryRecord> {
            EXPECT_EQ(key, "hartley");
            // Only a record older than the time asked about is given, so the backup being checked
            // cannot be compared with itself.
            if (history && history->modifiedNs < beforeNs) {
                return history;
            }
            return std::nullopt;
        };
        const ClientChecks checks = CheckClients(rows, clients, options);
        // All rows of a case belong to one client and its rows are newest first, so this is the
        // backup that may carry the flag.
        const OverviewRow& newest = rows[clients[0].rows[0]];
        EXPECT_NE(newest.shrunk.find(c.shrunk), std::string::npos) << newest.shrunk;
        EXPECT_EQ(newest.shrunk.empty(), *c.shrunk == '\0') << newest.shrunk;
        EXPECT_EQ(checks.shrunk, *c.shrunk == '\0' ? 0U : 1U);
        EXPECT_EQ(NeedsAttention(clients[0], rows), *c.shrunk != '\0');
    }
    // A sound backup without a version record may have been cut short before it.
    std::vector<OverviewRow> rows = {Dated("Hartley", "Nightly", 0.1)};
    // No other backup and no history here: the flag has to come from the missing version record
    // alone.
    rows[0].dataVersion.reset();
    const std::vector<Client> clients = GroupByClient(rows);
    CheckClients(rows, clients, CheckOptions{.now = kNow, .staleAfterDays = std::nullopt, .previous = {}});
    EXPECT_EQ(rows[0].shrunk, "no version record: the backup may be cut short");
}

TEST(SortClients, AttentionFirstThenByStanding) {
    std::vector<OverviewRow> rows = {
        Dated("A sound", "", 1), Dated("B damaged", "", 1), Dated("C stale", "", 50), Dated("D incomplete", "", 1),
        Dated("", "", 1, false), Dated("E sound", "", 1),   Dated("F shrunk", "", 1),
    };
    rows[1].standing = Standing::Damaged;
    rows[3].standing = Standing::Incomplete;
    // Without a version this otherwise sound row is flagged by CheckClients, which puts it among
    // those needing attention.
    rows[6].dataVersion.reset();
    std::vector<Client> clients = GroupByClient(rows);
    // Has to run before the sorting, which needs the stale and shrunk flags it sets. C is 50 days
    // old against a limit of 30.
    CheckClients(rows, clients, CheckOptions{.now = kNow, .staleAfterDays = 30, .previous = {}});
    SortClients(clients, rows);
    std::vector<std::size_t> order;
    order.reserve(clients.size());
    for (const Client& client : clients) {
        // Each client has one row here, so its first position names the client in the original
        // vector.
        order.push_back(client.rows.front());
    }
    // Damaged, incomplete, not an accounts backup, stale, shrunk, and then the two sound ones, A
    // before E.
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 3, 4, 2, 6, 0, 5}));
}

TEST(VerdictText, CountsClientsAndBackups) {
    struct Case {
        OverviewCounts counts;
        std::optional<int> days;
        const char* text;
        bool allWell;
    };
    // Without a number of days the line says nothing of stale backups; with one it says so even
    // when none is stale, and one day is written "the last day". Sound clients alone do not make
    // all well: a client gone, a place not read, or no backups at all each prevent it.
    const Case cases[] = {
        {{}, std::nullopt, "No backups found.", false},
        {{.clients = 1, .clientsSound = 1, .backups = 1},
         std::nullopt,
         "1 client, 1 backup: 1 sound, 0 damaged, 0 incomplete.",
         true},
        {{.clients = 40,
          .clientsSound = 36,
          .damaged = 2,
          .incomplete = 1,
          .stale = 1,
          .shrunk = 1,
          .others = 2,
          .payroll = 1,
          .backups = 48,
          .olderWithProblems = 1},
         7,
         "40 clients, 48 backups: 36 sound, 2 damaged, 1 incomplete; 1 stale (no backup in the last 7 days); 1 shrunk "
         "or cut short; 2 files not accounts backups (1 payroll); 1 older backup not sound.",
         false},
        {{.clients = 3, .clientsSound = 3, .backups = 3},
         1,
         "3 clients, 3 backups: 3 sound, 0 damaged, 0 incomplete; none stale (each has a backup from the last day).",
         true},
        {{.clients = 2, .clientsSound = 2, .gone = 1, .backups = 2},
         std::nullopt,
         "2 clients, 2 backups: 2 sound, 0 damaged, 0 incomplete; 1 client gone since the last check.",
         false},
        {{.clients = 2, .clientsSound = 2, .backups = 2, .notRead = 1},
         std::nullopt,
         "Check incomplete: 1 place could not be read. 2 clients, 2 backups: 2 sound, 0 damaged, 0 incomplete.",
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerdictText(c.counts, c.days), c.text);
        EXPECT_EQ(c.counts.allWell(), c.allWell) << c.text;
    }
}

// What changed since the last check, against the history's records of it.
TEST(CompareWithLastRun, WhatChangedSinceTheLastCheck) {
    // Makes last time's record from today's row, so the two differ only in the standing given here
    // and in what a test changes afterwards.
    const auto was = [](const OverviewRow& row, std::string standing) {
        HistoryRecord record = RecordOf(row, row.company);
        record.standing = std::move(standing);
        return record;
    };
    std::vector<OverviewRow> rows = {Dated("Abbey", "", 0.1), Dated("Bolt", "", 0.1), Dated("Crane", "", 0.1),
                                     Dated("Dale", "", 0.1), Dated("Eden", "", 0.1)};
    rows[0].standing = Standing::Damaged;
    rows[2].dataVersion = "30.0";
    // Bolt was damaged and is sound now; Abbey was sound and is damaged now. Eden gets no record,
    // which is what makes it new.
    std::vector<HistoryRecord> last = {was(rows[0], "sound"), was(rows[1], "damaged"), was(rows[2], "sound")};
    // The record was copied from the row after its version became 30.0, so it is set back to show
    // a change.
    last[2].version = "29.0";
    HistoryRecord gone = was(Dated("Fenwick", "", 1), "sound");
    gone.clientName = "Fenwick";
    last.push_back(gone);
    // An earlier backup of Dale under a path no row has any more. Dale still has a backup, so this
    // is reported as a backup gone and not as a client gone.
    HistoryRecord rotated = was(Dated("Dale", "", 7), "sound");
    rotated.path = "/b/dale-old.001";
    last.push_back(rotated);
    last.push_back(was(rows[3], "sound"));
    std::vector<Client> clients = GroupByClient(rows);
    const Changes changes = CompareWithLastRun(rows, clients, last, true);
    // The order of the lines is part of the test: new damage and lost clients come first, a
    // removed older backup last.
    EXPECT_EQ(changes.lines,
              (std::vector<std::string>{
                  "newly damaged: Abbey (/b/Abbey-" + std::to_string(rows[0].index) + ".001)",
                  "gone since the last check: Fenwick (last seen: " + gone.path + ")",
                  "version changed: Crane, 29.0 to 30.0 (/b/Crane-" + std::to_string(rows[2].index) + ".001)",
                  "mended: Bolt, was damaged (/b/Bolt-" + std::to_string(rows[1].index) + ".001)",
                  "new: Eden (/b/Eden-" + std::to_string(rows[4].index) + ".001)",
                  "backup gone: /b/dale-old.001 (Dale)",
              }));
    EXPECT_EQ(changes.clientsGone, 1U);
    // Six lines are written but five count as notable.
    EXPECT_EQ(changes.notable, 5U);
    EXPECT_EQ(rows[0].change, "newly damaged");
    EXPECT_EQ(rows[1].change, "mended (was damaged)");
    EXPECT_EQ(rows[2].change, "version 29.0 to 30.0");
    // Dale's present backup was there last time with the same standing and version, so its row
    // says nothing, even though an older file of the client went.
    EXPECT_EQ(rows[3].change, "");
    EXPECT_EQ(rows[4].change, "new");
    const OverviewCounts counts = CountClients(clients, rows, changes, 0);
    EXPECT_EQ(counts.gone, 1U);
    EXPECT_FALSE(counts.allWell());
    // Without a last check nothing is said to have changed.
    EXPECT_TRUE(CompareWithLastRun(rows, clients, {}, false).lines.empty());
}

// The table for other programs and the summary for a mail, from the same rows.
TEST(OverviewTable, CsvJsonAndSummaryAgree) {
    std::vector<OverviewRow> rows = {Dated("=HYPERLINK(\"x\")", "", 0.5), Dated("Bolt", "", 0.25)};
    // These fields are set by hand, as no report was gathered; the table, the JSON and the summary
    // all take them from the row.
    rows[1].standing = Standing::Damaged;
    rows[1].damagedRegions = 2;
    rows[1].damagedBytes = 700;
    rows[1].reasonText = "2 damaged regions";
    std::vector<Client> clients = GroupByClient(rows);
    CheckClients(rows, clients, CheckOptions{.now = kNow, .staleAfterDays = 7, .previous = {}});
    SortClients(clients, rows);
    const std::string csv = OverviewCsv(clients, rows);
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "client,path,standing,modified,size,parts,stored_files,damaged_regions,"
                                               "damaged_bytes,version,age_days,stale,shrunk,change");
    // The age of 0.25 days is written as 0.2, and the last field is empty because nothing was
    // compared with an earlier check.
    const std::string bolt = "Bolt,/b/Bolt-" + std::to_string(rows[1].index) + ".001,damaged," +
                             IsoDateText(*rows[1].modifiedNs) + ",1000,0,40,2,700,29.0,0.2,no,no,\r\n";
    // The line end in front makes sure the record starts a line of its own.
    EXPECT_NE(csv.find("\r\n" + bolt), std::string::npos) << csv;
    // Damaged first; a formula from a company name is defused.
    EXPECT_LT(csv.find("Bolt,"), csv.find("\"'=HYPERLINK(\"\"x\"\")\""));
    // The heading and two rows, the last of them ended as well.
    EXPECT_EQ(Count(csv, "\r\n"), 3U);

    const OverviewCounts counts = CountClients(clients, rows, {}, 0);
    const OverviewText text{.notRead = {"could not read the folder /b/locked: Permission denied"}, .changes = {}};
    // Parsing throws if the text is not valid JSON, which fails the test before any value is
    // looked at.
    const nlohmann::json json = nlohmann::json::parse(OverviewJson(clients, rows, counts, text, 7));
    EXPECT_EQ(json.at("verdict"), VerdictText(counts, 7));
    EXPECT_EQ(json.at("all_well"), false);
    EXPECT_EQ(json.at("not_checked").size(), 1U);
    ASSERT_EQ(json.at("backups").size(), 2U);
    EXPECT_EQ(json.at("backups")[0].at("client"), "Bolt");
    EXPECT_EQ(json.at("backups")[0].at("standing"), "damaged");
    EXPECT_EQ(json.at("backups")[0].at("damaged_bytes"), 700);
    EXPECT_EQ(json.at("backups")[0].at("age_days"), 0.2);

    const std::string summary = SummaryText(clients, rows, counts, text, 7);
    // Only Bolt is listed: the other client is sound and recent, so it appears in the counts
    // alone. With no changes given there is no part about them.
    EXPECT_EQ(summary, VerdictText(counts, 7) +
                           "\n\nNot checked:\n  could not read the folder /b/locked: Permission "
                           "denied\n\nNeeds attention:\n  Bolt: damaged: 2 damaged regions: /b/Bolt-" +
                           std::to_string(rows[1].index) + ".001\n");
}

TEST(FileDateText, MinutesInUtc) {
    EXPECT_EQ(FileDateText(0), "1970-01-01 00:00");
    // Seconds are dropped, not rounded: 13:05:59 still reads 13:05. Six minutes before 13:05
    // crosses the hour to 12:59.
    EXPECT_EQ(FileDateText(NowNs() + 59 * std::int64_t{1000000000}), "2024-02-29 13:05");
    EXPECT_EQ(FileDateText(NowNs() - std::int64_t{6} * 60 * 1000000000), "2024-02-29 12:59");
    EXPECT_EQ(IsoDateText(NowNs() + 9 * std::int64_t{1000000000}), "2024-02-29T13:05:09Z");
}

// Every row links to a section of its own; no id is given twice, however many backups share the page; text from
// the backups and the paths stays text.
TEST(OverviewPage, RowsLinkToTheirSectionsAndTextStaysText) {
    TempDir dir;
    HeaderFields hostile;
    // The bytes from backups are Windows-1252 and the page is UTF-8, so E9 here must come out as
    // C3 A9, and 92 in the description as E2 80 99.
    hostile.company = "<script>alert(1)</script> Caf\xE9";
    hostile.description = "R\x92Us & \"Co\" <b>";
    const std::vector<std::string> paths = {
        // Of the characters HTML gives a meaning to, Windows allows these in a file name.
        WriteBackup(dir.file("a&b'c.001"), hostile,
                    DataBuilder().entry("\\ACC<i>\\A&B\xDC.DTA").filler(3).zeros(400).filler(2).str()),
        WriteBackup(dir.file("T.001"), {},
                    DataBuilder().versionEntry(0x88, 0x29).entry("\\ACCDATA\\SALES.DTA").filler(30).str()),
        TwoPartsSecondMissing(dir, DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(6).zeros(400).filler(6)),
    };
    std::vector<OverviewRow> rows;
    std::string sections;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const ReportData data = GatherReport(paths[i]);
        // All three get the same date, so the newest of a client is settled by the order in which
        // they were found.
        rows.push_back(RowOf(data, i, NowNs()));
        // Only the second backup, the sound one, gets the full listing, which is why just one list
        // of stored files is expected further down.
        sections += OverviewSectionHtml(data, rows.back(), i == 1);
    }
    std::vector<Client> clients = GroupByClient(rows);
    CheckClients(rows, clients, CheckOptions{.now = kNow, .staleAfterDays = std::nullopt, .previous = {}});
    SortClients(clients, rows);
    const OverviewCounts counts = CountClients(clients, rows, {}, 0);
    // The sections follow the order of gathering while the table follows the sorted clients, so
    // the links between them have to go by id and not by place.
    const std::string html =
        OverviewStartHtml({dir.path()}, clients, rows, counts, {}, std::nullopt, "quorvix-cli <test>", kNow) +
        sections + OverviewEndHtml("quorvix-cli <test>");
    ExpectSelfContained(html);
    // T.001 and the set share the builder's company: one client, whose newest backup (found first of two of the
    // same date) is sound.
    EXPECT_NE(html.find("<p class=\"verdict damaged\" id=\"verdict\">2 clients, 3 backups: 1 sound, 1 damaged, 0 "
                        "incomplete; 1 older backup not sound.</p>"),
              std::string::npos)
        << html.substr(0, 4000);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; Caf\xC3\xA9"), std::string::npos);
    EXPECT_NE(html.find("R\xE2\x80\x99Us &amp; &quot;Co&quot; &lt;b&gt;"), std::string::npos);
    EXPECT_NE(html.find("a&amp;b&#39;c.001"), std::string::npos);
    EXPECT_NE(html.find("\\ACC&lt;i&gt;\\A&amp;B\xC3\x9C.DTA"), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    // A single DC byte left in the page would mean a stored name was copied without being
    // converted; in UTF-8 that letter is C3 9C.
    EXPECT_EQ(html.find('\xDC'), std::string::npos);

    // The rows in their order, each linked to a section that is there.
    std::vector<std::string> links;
    for (std::size_t at = html.find(R"(<td class="path"><a href="#)"); at != std::string::npos;
         at = html.find(R"(<td class="path"><a href="#)", at + 1)) {
        // 27 is the length of the text searched for, so the id starts right after the # sign. It
        // must change along with the search text.
        const std::size_t from = at + 27;
        links.push_back(html.substr(from, html.find('"', from) - from));
    }
    EXPECT_EQ(links, (std::vector<std::string>{"backup-1", "backup-2", "backup-3"}));
    for (const std::string& link : links) {
        // The closing quote is part of the search, so backup-1 would not also match backup-10.
        EXPECT_EQ(Count(html, "id=\"" + link + "\">"), 1U) << link;
    }
    // The damaged backup and the set with a missing part; the sound one is not marked.
    EXPECT_EQ(Count(html, "<section class=\"backup problem\""), 2U);
    // Ids are given once each.
    std::set<std::string> ids;
    for (std::size_t at = html.find(" id=\""); at != std::string::npos; at = html.find(" id=\"", at + 1)) {
        const std::size_t from = at + 5;
        // insert reports false in second when the id was already there, so a repeated id fails and
        // is printed.
        EXPECT_TRUE(ids.insert(html.substr(from, html.find('"', from) - from)).second)
            << html.substr(from, html.find('"', from) - from);
    }
    // The ids used inside a section end in that section's number, which keeps them apart when
    // several backups share the page.
    EXPECT_TRUE(ids.count("damage-map-1") == 1 && ids.count("verdict-3") == 1 && ids.count("incomplete-3") == 1);
    // Two damaged backups, one entry damaged in each: only those entries listed, but every stored name with --full.
    EXPECT_EQ(Count(html, "<h3>Damaged entries</h3>"), 2U);
    EXPECT_EQ(Count(html, "<h3>Stored files</h3>"), 1U);
    EXPECT_EQ(Count(html, "<tr class=\"corrupt\">"), 2U);
    EXPECT_EQ(Count(html, "<svg class=\"damage-map\""), 3U);
    // Each map draws its entries as a single path; no entry gets a rectangle of its own.
    EXPECT_EQ(Count(html, "<path class=\"entries\""), 3U);
    EXPECT_EQ(Count(html, "<rect class=\"entry\""), 0U);
}

} // namespace
} // namespace quorvix::cli
