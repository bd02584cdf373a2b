// What a history of many recorded backups costs a run of the folder check: the history opened (its check
// included), the last run read, each client's previous backup looked up, and the run recorded, on a history of
// --records backups (100,000 by default, in runs of --per-run) against one that holds a single run.
//
//   quorvix-history-bench [--folder DIR] [--records N] [--per-run N] [--repeats N] [--no-targets]
//
// Target (exit status 1 when missed): the large history's run within 100 ms of the small one's.

#include "cli/history.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using quorvix::cli::History;
using quorvix::cli::HistoryRecord;

namespace {

using Clock = std::chrono::steady_clock;
// The first factor is already 64 bits wide, because the product, 8.64e13, is far past a 32-bit
// int.
constexpr std::int64_t kDayNs = std::int64_t{86400} * 1000000000;
constexpr std::int64_t kFirstNs = std::int64_t{1798761600} * 1000000000;
constexpr double kTargetExtraMs = 100;

// One night's records: \p count backups of count / 2 clients, dated on night \p night.
std::vector<HistoryRecord> Night(int night, int count) {
    std::vector<HistoryRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        HistoryRecord r;
        // Records 0 and 1 belong to client 0, 2 and 3 to client 1, and so on; an odd count leaves
        // the last client with one. The keys repeat every night, so a later night's lookup can
        // find an earlier night's backup.
        r.clientKey = "client " + std::to_string(i / 2);
        r.clientName = "Client " + std::to_string(i / 2) + " Ltd";
        r.path = "/srv/backups/Client " + std::to_string(i / 2) + "/Nightly " + std::to_string(i % 2) + ".001";
        // Adding i keeps the times within a night distinct, a nanosecond apart.
        r.modifiedNs = kFirstNs + std::int64_t{night} * kDayNs + i;
        r.sizeBytes = 1000000 + i;
        r.parts = 1;
        r.storedFiles = 40;
        r.version = "29.0";
        r.standing = "sound";
        records.push_back(std::move(r));
    }
    return records;
}

// Fills a new history with one recordRun a night, the last night taking what is left: 2500 records
// in runs of 1000 give nights 0, 1 and 2 with 1000, 1000 and 500. On failure it prints the reason
// and returns false.
bool Write(const std::string& path, int records, int perRun) {
    // Records left by an earlier bench run would add to the count. Removing a file that does not
    // exist is no error.
    std::filesystem::remove(path);
    std::string why;
    auto history = History::Open(path, &why);
    for (int night = 0; history != nullptr && night * perRun < records; ++night) {
        if (!history->recordRun(kFirstNs + night * kDayNs, Night(night, std::min(perRun, records - night * perRun)),
                                &why)) {
            // Dropping the history marks the failure: it ends the loop and leads to the message
            // below.
            history.reset();
        }
    }
    if (history == nullptr) {
        std::fprintf(stderr, "quorvix-history-bench: %s\n", why.c_str());
    }
    return history != nullptr;
}

struct RunTimes {
    double openMs = 0;
    double readMs = 0; // the last run and every client's previous backup
    double recordMs = 0;
    [[nodiscard]] double totalMs() const { return openMs + readMs + recordMs; }
};

double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One run's use of a copy of \p original: the copy is made first, outside the times.
RunTimes UseOnce(const std::string& original, const std::string& copy, int perRun, int night) {
    // recordRun adds to the file, so each round needs a fresh copy; otherwise the small history
    // would grow with every round.
    std::filesystem::copy_file(original, copy, std::filesystem::copy_options::overwrite_existing);
    RunTimes times;
    std::string why;
    auto start = Clock::now();
    auto history = History::Open(copy, &why);
    times.openMs = Since(start);
    if (history == nullptr) {
        std::fprintf(stderr, "quorvix-history-bench: %s\n", why.c_str());
        std::exit(2);
    }
    start = Clock::now();
    const std::vector<HistoryRecord> last = history->lastRun();
    std::size_t found = 0;
    // Building tonight's records counts towards readMs, for the small and the large history alike.
    const std::vector<HistoryRecord> tonight = Night(night, perRun);
    // Neighbouring records share a client, so a step of 2 looks each client up once.
    for (std::size_t i = 0; i < tonight.size(); i += 2) {
        found += history->previousBackup(tonight[i].clientKey, *tonight[i].modifiedNs).has_value() ? 1U : 0U;
    }
    times.readMs = Since(start);
    start = Clock::now();
    if (!history->recordRun(kFirstNs + night * kDayNs, tonight, &why)) {
        std::fprintf(stderr, "quorvix-history-bench: %s\n", why.c_str());
        std::exit(2);
    }
    times.recordMs = Since(start);
    // A history that returned nothing would make the reads look quick, so such a round ends the
    // bench. The check waits until the last time is taken.
    if (last.empty() || found == 0) {
        std::fprintf(stderr, "quorvix-history-bench: the history gave nothing back\n");
        std::exit(2);
    }
    return times;
}

// Takes its own copy to sort. An even count gives the upper of the two middle values: index 2 of
// 4, as against index 3 of 7. It needs at least one value, which the minimum of 1 for --repeats
// ensures.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::string folder = "build/history-bench";
    int records = 100000;
    int perRun = 1000;
    int repeats = 7;
    bool targets = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--folder" && hasValue) {
            folder = argv[++i];
        } else if (arg == "--records" && hasValue) {
            records = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--per-run" && hasValue) {
            // atoi gives 0 for text that is no number, and the minimum raises it; 2 is the
            // smallest run that holds a client's pair of backups.
            perRun = std::max(2, std::atoi(argv[++i]));
        } else if (arg == "--repeats" && hasValue) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--no-targets") {
            targets = false;
        } else {
            std::fprintf(stderr, "usage: quorvix-history-bench [--folder DIR] [--records N] [--per-run N] "
                                 "[--repeats N] [--no-targets]\n");
            return 2;
        }
    }
    std::filesystem::create_directories(folder);
    const std::string small = folder + "/small.db";
    const std::string large = folder + "/large.db";
    if (!Write(small, perRun, perRun) || !Write(large, records, perRun)) {
        return 2;
    }
    // Rounds up to the first night the large history has not used: 100000 records in runs of 1000
    // fill nights 0 to 99 and give 100; 2500 give 3. The small history holds night 0 alone but is
    // asked about the same night.
    const int night = (records + perRun - 1) / perRun;
    std::vector<RunTimes> smallRuns;
    std::vector<RunTimes> largeRuns;
    // The two histories take turns, so a passing load on the machine falls on both.
    for (int round = 0; round < repeats; ++round) {
        smallRuns.push_back(UseOnce(small, folder + "/small-copy.db", perRun, night));
        largeRuns.push_back(UseOnce(large, folder + "/large-copy.db", perRun, night));
    }
    // Each column has its own median, so the total shown is the median of the rounds' totals and
    // need not equal the sum of the other columns.
    const auto median = [](const std::vector<RunTimes>& runs, double (*part)(const RunTimes&)) {
        std::vector<double> values;
        values.reserve(runs.size());
        for (const RunTimes& run : runs) {
            values.push_back(part(run));
        }
        return Median(values);
    };
    std::printf("a run of %d backups (%d clients looked up), median of %d rounds:\n", perRun, perRun / 2, repeats);
    std::printf("%-34s %9s %9s %9s %9s\n", "history", "open ms", "read ms", "record ms", "total ms");
    const auto line = [&](const char* name, const std::vector<RunTimes>& runs, const std::string& path) {
        const double total = median(runs, [](const RunTimes& r) { return r.totalMs(); });
        std::printf(
            "%-34s %9.1f %9.1f %9.1f %9.1f\n",
            (std::string(name) + " (" + std::to_string(std::filesystem::file_size(path) / 1000) + " kB)").c_str(),
            median(runs, [](const RunTimes& r) { return r.openMs; }),
            median(runs, [](const RunTimes& r) { return r.readMs; }),
            median(runs, [](const RunTimes& r) { return r.recordMs; }), total);
        return total;
    };
    const double smallMs = line("one run", smallRuns, small);
    const double largeMs = line((std::to_string(records) + " backups").c_str(), largeRuns, large);
    // Negative when the small history was the slower one, which still meets the target.
    const double extra = largeMs - smallMs;
    std::printf("the large history adds %.1f ms to a run (target: within %.0f ms)\n", extra, kTargetExtraMs);
    if (targets && extra > kTargetExtraMs) {
        std::printf("target missed\n");
        return 1;
    }
    return 0;
}
