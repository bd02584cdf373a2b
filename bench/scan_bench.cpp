// Measures the scans against the speed of reading the same bytes.
//
// Writes two synthetic backups of the given size (default 1 GiB): one of random bytes, one backup-like
// with about 30% zero bytes in runs of 1 to 400 and a backslash every 2 KiB, the version name absent.
// With a warm page cache it times, for each file:
// - what the user waits for: the whole quorvix-cli process (analyse, contents) and the reference programs
//   of --anchors DIR (when given), in rounds that start with a whole process that only read()s the
//   file in 1 MiB blocks (the floor): the median over the rounds of each program's time to the floor's and
//   of ours to the matching reference program's, and the peak memory of each process; with the reference
//   programs also on a third file that their own generator writes there (gen_s), with a backup header
//   written over its start;
// - in process: a read()-only pass (the floor), GetDataVersion, ListBackupContents, the plain reference
//   scans and `grep -c -F -i` for the name, as MB/s and the ratio to the floor.
// - the report page of a backup of one stored entry followed by runs of 266 zero bytes (each run a damage note on
//   that entry), for 20,000 and 40,000 runs, beside the listing of the same file alone: its time must grow with
//   the listing, not with its square.
// With --overview, instead of all of that: a folder of --backups backup-like sets (default 1,000) of 1 to 10 MB
// (--backup-max-mib), some damaged, some with a part missing, and the overview page of them all (report FOLDER on
// --jobs threads, default 2) against a whole process that read()s every one of their files in 1 MiB blocks, in
// rounds, with the peak memory for all of them and for the first tenth; the overview keeps a history, so each
// round compares with the round before as a nightly check compares with the night before. Then a folder of 40,000
// small backups of as many clients, every one stale, with --stale-after against the same without it, and the same
// again with a history that already holds over 100,000 recorded backups against none.
// Targets are checked unless --no-targets is given; the exit status is 1 when one is missed.

#include "backup_builder.h"
#include "cli/report.h"
#include "engine/contents_listing.h"
#include "engine/data_version.h"
#include "engine/scan_options.h"
#include "fs/file_system.h"
#include "platform/processors.h"
#include "reference_scans.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string folder = "build/bench-data";
    std::string cli = QUORVIX_CLI_PATH;
    std::string anchors; ///< the folder the reference programs are built in; none when empty
    bool process = true;
    std::uint64_t size = std::uint64_t{1} << 30;
    int repeats = 3;
    bool targets = true;
    bool reference = true;
    bool grep = true;
    quorvix::ScanOptions scan;
    bool overview = false;
    int backups = 1000;
    int backupMaxMib = 10;
    unsigned jobs = 2;
};

std::uint64_t g_state = 0x9E3779B97F4A7C15ULL;
std::uint64_t next() { // xorshift64*
    g_state ^= g_state >> 12;
    g_state ^= g_state << 25;
    g_state ^= g_state >> 27;
    return g_state * 0x2545F4914F6CDD1DULL;
}

std::string header() {
    std::string h(273, '\0');
    std::memcpy(h.data(), "SAGEBACKUP", 10);
    h[13] = 1;
    std::memcpy(h.data() + 17, "Benchmark Ltd", 13);
    return h;
}

// Writes \p path of \p size bytes with \p fill (called per 1 MiB chunk) unless it already has that size.
void writeFile(const std::string& path, std::uint64_t size,
               const std::function<void(std::string&, std::uint64_t)>& fill) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == size && !ec) {
        return;
    }
    std::printf("writing %s ...\n", path.c_str());
    std::fflush(stdout);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string chunk;
    for (std::uint64_t written = 0; written < size;) {
        chunk.clear();
        fill(chunk, written);
        const std::uint64_t n = std::min<std::uint64_t>(chunk.size(), size - written);
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        written += n;
    }
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

void fillRandom(std::string& chunk, std::uint64_t at) {
    if (at == 0) {
        chunk = header();
    }
    while (chunk.size() < (1U << 20)) {
        const std::uint64_t r = next();
        chunk.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
}

void fillBackupLike(std::string& chunk, std::uint64_t at) {
    if (at == 0) {
        chunk = header();
    }
    // Runs of zeros of 1 to 400 bytes (about 30% of the bytes), non-zero bytes between them, and a "\"
    // at every 2 KiB boundary.
    std::uint64_t position = at + chunk.size();
    while (chunk.size() < (1U << 20)) {
        const std::uint64_t r = next();
        const bool zeros = (r & 0xFF) < 77; // ~30%
        const std::size_t length = 1 + static_cast<std::size_t>((r >> 8) % 400);
        for (std::size_t i = 0; i < length; ++i, ++position) {
            if (position % 2048 == 0) {
                chunk += '\\';
            } else if (zeros) {
                chunk += '\0';
            } else {
                char c = static_cast<char>((r >> (16 + i % 40)) & 0xFF);
                if (c == '\0' || c == '\\') {
                    c = 'x';
                }
                chunk += c;
            }
        }
    }
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Best of \p repeats runs of \p work, in seconds.
double best(int repeats, const std::function<void()>& work) {
    double fastest = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        work();
        fastest = std::min(fastest, seconds(Clock::now() - start));
    }
    return fastest;
}

void readAll(const std::string& path) {
    quorvix::fs::InputFile file;
    if (!file.open(path)) {
        std::exit(2);
    }
    std::vector<char> buffer(1U << 20);
    while (file.read(buffer.data(), buffer.size()) > 0) {
    }
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Row {
    std::string name;
    double secs;
};

// One run of a whole process, its output thrown away.
struct ProcessRun {
    double secs = 0;
    double cpuSecs = 0; ///< user and system time, on every thread
    long peakKiB = 0;
    bool ok = false;
};

ProcessRun runProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            run.secs = seconds(Clock::now() - start);
            run.peakKiB = usage.ru_maxrss;
            run.cpuSecs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) <= 1; // 1: a backup with a problem, still a run
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Rounds of whole processes: the first command (the floor), then each of the others, in turn. A load that
// comes and goes hits every command of a round alike, so ratios are taken within a round and their median
// over the rounds is reported. Returns the seconds of each command in each round.
// With \p cpuSecs, the processor time of each command in each round too.
std::vector<std::vector<double>> rounds(int count, const std::vector<std::vector<std::string>>& commands,
                                        std::vector<long>& peakKiB,
                                        std::vector<std::vector<double>>* cpuSecs = nullptr) {
    for (const auto& command : commands) {
        (void)runProcess(command); // warm up
    }
    std::vector<std::vector<double>> secs(commands.size());
    peakKiB.assign(commands.size(), 0);
    if (cpuSecs != nullptr) {
        cpuSecs->assign(commands.size(), {});
    }
    for (int i = 0; i < count; ++i) {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const ProcessRun run = runProcess(commands[k]);
            if (!run.ok) {
                std::fprintf(stderr, "cannot run %s\n", commands[k].front().c_str());
                std::exit(2);
            }
            secs[k].push_back(run.secs);
            if (cpuSecs != nullptr) {
                (*cpuSecs)[k].push_back(run.cpuSecs);
            }
            peakKiB[k] = std::max(peakKiB[k], run.peakKiB);
        }
    }
    return secs;
}

// The median over the rounds of a's time divided by b's.
double medianRatio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        ratios.push_back(a[i] / b[i]);
    }
    return median(ratios);
}

// The reference programs the whole-process figures set ours against.
constexpr std::string_view kSearchAnchor = "search_fast_avx2";
constexpr std::string_view kListingAnchor = "listing_mask_avx2";

bool isExecutable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

// Has \p generator write \p path of \p size bytes unless it has that size already, then writes a backup
// header over its first bytes; false when it could not.
bool writeGenerated(const std::string& generator, const std::string& path, std::uint64_t size) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != size || ec) {
        std::printf("writing %s ...\n", path.c_str());
        std::fflush(stdout);
        const ProcessRun run = runProcess({generator, path, std::to_string(size)});
        if (!run.ok || std::filesystem::file_size(path, ec) != size || ec) {
            std::fprintf(stderr, "%s could not write %s\n", generator.c_str(), path.c_str());
            return false;
        }
    }
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    const std::string h = header();
    file.write(h.data(), static_cast<std::streamsize>(h.size()));
    return static_cast<bool>(file);
}

std::string loadAverage();

// The whole-process table for one file; false when a target is missed.
bool processReport(const std::string& file, const Options& options) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> names = {"floor (read only)", "quorvix-cli analyse", "quorvix-cli contents"};
    std::vector<std::vector<std::string>> commands = {
        {self, "--read-floor", file},
        {options.cli, "analyse", "--json", file},
        {options.cli, "contents", "--json", "--no-list-file", file},
    };
    const bool anchors = !options.anchors.empty();
    const std::string searchAnchor = options.anchors + "/" + std::string(kSearchAnchor);
    const std::string listingAnchor = options.anchors + "/" + std::string(kListingAnchor);
    if (anchors) {
        names.insert(names.end(), {"anchor search_fast_avx2", "anchor listing_mask_avx2"});
        commands.push_back({searchAnchor, "pair", file});
        commands.push_back({listingAnchor, file});
    }
    const int count = 3 * options.repeats;
    // The scans read a large part in ranges on as many processors as they may use; the floor reads on one.
    const unsigned processors = quorvix::platform::UsableProcessors();
    std::printf("\n%s, whole processes (medians of %d rounds: the floor, then each program; %u processor%s)\n",
                file.c_str(), count, processors, processors == 1 ? "" : "s");
    std::vector<long> peaks;
    const std::string loadBefore = loadAverage();
    const std::vector<std::vector<double>> secs = rounds(count, commands, peaks);
    std::printf("  load average before %s, after %s\n", loadBefore.c_str(), loadAverage().c_str());
    std::vector<double> ratios(commands.size());
    for (std::size_t k = 0; k < commands.size(); ++k) {
        ratios[k] = medianRatio(secs[k], secs[0]);
        std::printf("  %-26s %7.1f ms  %5.2fx floor  peak %6ld KiB\n", names[k].c_str(), median(secs[k]) * 1e3,
                    ratios[k], peaks[k]);
    }
    double analyseToAnchor = 0;
    double contentsToAnchor = 0;
    if (anchors) {
        analyseToAnchor = medianRatio(secs[1], secs[3]);
        contentsToAnchor = medianRatio(secs[2], secs[4]);
        std::printf("  analyse / search_fast_avx2    %5.3f\n  contents / listing_mask_avx2  %5.3f\n", analyseToAnchor,
                    contentsToAnchor);
    } else {
        std::printf("  (no reference programs: --anchors DIR runs them beside ours)\n");
    }
    if (!options.targets || file.find("random") != std::string::npos) {
        return true;
    }
    bool ok = true;
    const auto target = [&ok](const std::string& what, bool met) {
        std::printf("  target %-46s %s\n", what.c_str(), met ? "met" : "MISSED");
        ok = ok && met;
    };
    if (processors >= 2) {
        target("analyse <= 1.1x floor", ratios[1] <= 1.1);
        target("contents <= 1.3x floor", ratios[2] <= 1.3);
    } else {
        target("analyse <= 1.3x floor", ratios[1] <= 1.3);
        target("contents <= 2.0x floor", ratios[2] <= 2.0);
    }
    target("analyse peak memory <= 8 MiB", peaks[1] <= 8L * 1024);
    if (anchors && processors >= 2) {
        target("analyse 10% ahead of search_fast_avx2", analyseToAnchor <= 0.9);
        target("contents 10% ahead of listing_mask_avx2", contentsToAnchor <= 0.9);
    } else if (anchors) {
        target("analyse faster than search_fast_avx2", analyseToAnchor < 1.0);
        target("contents faster than listing_mask_avx2", contentsToAnchor < 1.0);
    }
    return ok;
}

bool report(const std::string& file, std::uint64_t size, double floorSecs, const std::vector<Row>& rows,
            const Options& options) {
    const double mb = static_cast<double>(size) / 1e6;
    std::printf("\n%s (%.0f MB)\n", file.c_str(), mb);
    std::printf("  %-28s %9.0f MB/s   1.00x floor\n", "read() floor", mb / floorSecs);
    double grepSecs = 0;
    for (const Row& r : rows) {
        if (r.name == "grep -c -F -i") {
            grepSecs = r.secs;
        }
    }
    for (const Row& r : rows) {
        std::printf("  %-28s %9.0f MB/s  %5.2fx floor", r.name.c_str(), mb / r.secs, r.secs / floorSecs);
        if (grepSecs > 0 && r.name != "grep -c -F -i") {
            std::printf("  %6.1fx faster than grep", grepSecs / r.secs);
        }
        std::printf("\n");
    }
    if (!options.targets) {
        return true;
    }
    const bool random = file.find("random") != std::string::npos;
    bool ok = true;
    for (const Row& r : rows) {
        double limit = 0;
        if (r.name == "GetDataVersion") {
            limit = 1.5;
        } else if (r.name == "ListBackupContents") {
            limit = random ? 4.0 : 3.0;
        } else {
            continue;
        }
        const bool within = r.secs / floorSecs <= limit;
        const bool beatsGrep = grepSecs == 0 || grepSecs / r.secs >= 3.0;
        std::printf("  target %-19s <= %.1fx floor: %s; >= 3x faster than grep: %s\n", r.name.c_str(), limit,
                    within ? "met" : "MISSED", grepSecs == 0 ? "not measured" : (beatsGrep ? "met" : "MISSED"));
        ok = ok && within && beatsGrep;
    }
    return ok;
}

// One stored entry, then \p runs runs of 266 zero bytes, one other byte after each: 267 bytes a run.
void fillDenseNotes(std::string& chunk, std::uint64_t at) {
    if (at == 0) {
        chunk = header();
        std::string entry(266, '\0');
        const std::string_view name = "\\ACCDATA\\SALES.DTA";
        std::memcpy(entry.data(), name.data(), name.size());
        entry[264] = 1;
        entry[265] = 1;
        chunk += entry;
    }
    const std::string run = std::string(266, '\0') + '\x01';
    while (chunk.size() < (1U << 20)) {
        chunk += run;
    }
}

// The report of a file of dense damage notes beside its listing alone; false when a target is missed.
bool reportScaling(const Options& options) {
    constexpr std::uint64_t kFirstBytes = 273 + 266;
    std::printf("\none stored entry followed by runs of 266 zero bytes: the report page beside the listing\n");
    double reportSecs[2] = {0, 0};
    const int counts[2] = {20000, 40000};
    for (int i = 0; i < 2; ++i) {
        const std::string file = options.folder + "/notes-" + std::to_string(counts[i]) + ".001";
        writeFile(file, kFirstBytes + std::uint64_t{267} * static_cast<std::uint64_t>(counts[i]), fillDenseNotes);
        readAll(file);
        quorvix::BackupInfo info;
        quorvix::ContentsMap map;
        const double listing = best(options.repeats, [&] { quorvix::ListBackupContents(file, info, &map); });
        std::size_t pageBytes = 0;
        reportSecs[i] = best(options.repeats, [&] {
            const quorvix::cli::ReportData data = quorvix::cli::GatherReport(file);
            pageBytes = quorvix::cli::ReportHtml(data, "quorvix-bench", std::chrono::system_clock::now()).size();
        });
        std::printf("  %6d runs (%4.1f MB): ListBackupContents %8.1f ms, report page %8.1f ms (%.1f MB of HTML, "
                    "%zu notes)\n",
                    counts[i], static_cast<double>(std::filesystem::file_size(file)) / 1e6, listing * 1e3,
                    reportSecs[i] * 1e3, static_cast<double>(pageBytes) / 1e6, map.runs.size());
    }
    const double growth = reportSecs[1] / reportSecs[0];
    std::printf("  report page, twice the runs: %.2fx the time (2x grows with the listing, 4x with its square)\n",
                growth);
    if (!options.targets) {
        return true;
    }
    const bool linear = growth <= 3.0;
    const bool quick = reportSecs[1] <= 1.0;
    std::printf("  target report page of twice the runs <= 3x the time: %s; of 40,000 runs <= 1 s: %s\n",
                linear ? "met" : "MISSED", quick ? "met" : "MISSED");
    return linear && quick;
}

// The first three figures of /proc/loadavg.
std::string loadAverage() {
    std::string text;
    if (!quorvix::fs::ReadWholeFile("/proc/loadavg", text)) {
        return "unknown";
    }
    std::size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field) {
        end = text.find(' ', end + (field > 0 ? 1 : 0));
    }
    return text.substr(0, end);
}

// Bytes as a backup holds between its entries: runs of 1 to 200 zero bytes (about 30% of the bytes), each
// followed by other bytes, so that no run is long enough to be taken for damage; never a backslash.
std::string backupTexture(std::size_t size) {
    std::string texture;
    texture.reserve(size + 400);
    bool lastZeros = true;
    while (texture.size() < size) {
        const std::uint64_t r = next();
        const bool zeros = !lastZeros && (r & 0xFF) < 110;
        const std::size_t length = 1 + static_cast<std::size_t>((r >> 8) % 200);
        for (std::size_t i = 0; i < length; ++i) {
            char c = zeros ? '\0' : static_cast<char>((r >> (16 + i % 40)) & 0xFF);
            if (!zeros && (c == '\0' || c == '\\')) {
                c = 'x';
            }
            texture += c;
        }
        lastZeros = zeros;
    }
    return texture;
}

struct OverviewFolder {
    std::string folder;
    std::vector<std::string> sets;  ///< the first part of each set
    std::vector<std::string> files; ///< every file there
    std::uint64_t bytes = 0;
    int damaged = 0;
    int partMissing = 0;
};

// The folder of backup sets for the overview, written when \p write is set: companies of five backups each, dated
// over the last 60 days; one in ten damaged (a run of 2 to 60 KB of zeros after an entry), one in six of two or
// three parts, one in twenty with a part of its set missing.
OverviewFolder overviewFolder(const Options& options, bool write) {
    namespace stdfs = std::filesystem;
    OverviewFolder out;
    out.folder = options.folder + "/overview";
    const bool ready = !write;
    if (write) {
        stdfs::remove_all(out.folder);
    }
    stdfs::create_directories(out.folder);
    g_state = 0x243F6A8885A308D3ULL;
    const std::string texture = ready ? std::string() : backupTexture(std::size_t{16} << 20);
    const std::uint64_t most = std::uint64_t(options.backupMaxMib) << 20;
    const std::uint64_t least = std::max<std::uint64_t>(most / 10, std::uint64_t{64} * 1024);
    const auto now = stdfs::file_time_type::clock::now();
    for (int i = 0; i < options.backups; ++i) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "BACKUP%04d", i);
        // Each backup from a seed of its own: the names and sizes are the same whether or not the files are written.
        g_state = (std::uint64_t{0x9E3779B97F4A7C15} * (static_cast<std::uint64_t>(i) + 1)) | 1U;
        const std::uint64_t size = least + next() % (most - least + 1);
        const bool damaged = i % 10 == 3;
        const int parts = i % 6 == 1 ? 2 + static_cast<int>(next() % 2) : 1;
        const bool partMissing = i % 20 == 7;
        quorvix::test::HeaderFields fields;
        fields.company = "Client " + std::to_string(i / 5) + " Ltd";
        fields.description = i % 2 == 0 ? "Daily backup" : "Month end";
        quorvix::test::DataBuilder data;
        data.versionEntry(0x88, 0x29);
        int entry = 0;
        bool damageWritten = false;
        while (!ready && data.size() < size) {
            const std::size_t gap = 20000 + static_cast<std::size_t>(next() % 130000);
            const auto from = static_cast<std::size_t>(next() % (texture.size() - gap));
            data.bytes(std::string_view(texture).substr(from, gap));
            data.entry("\\ACCDATA\\FILE" + std::to_string(entry++) + ".DTA");
            if (damaged && !damageWritten && data.size() > size / 2) {
                data.filler(20).zeros(2000 + static_cast<std::size_t>(next() % 58000)).filler(20);
                damageWritten = true;
            }
        }
        out.damaged += damaged ? 1 : 0;
        std::vector<std::string> setFiles;
        if (parts == 1 && !partMissing) {
            setFiles.push_back(out.folder + "/" + stem + ".001");
            if (!ready) {
                quorvix::test::WriteBackup(setFiles.back(), fields, data.str());
            }
        } else {
            const int count = std::max(parts, 2);
            std::vector<std::size_t> cuts;
            for (int k = 1; k < count; ++k) {
                cuts.push_back(static_cast<std::size_t>(size) * static_cast<std::size_t>(k) /
                               static_cast<std::size_t>(count));
            }
            for (int k = 1; k <= count; ++k) {
                char extension[16];
                std::snprintf(extension, sizeof extension, ".%03d", k);
                setFiles.push_back(out.folder + "/" + stem + extension);
            }
            if (!ready) {
                quorvix::test::WritePartSet(out.folder, stem, fields, data.str(), cuts);
            }
            if (partMissing) {
                if (!ready) {
                    stdfs::remove(setFiles.back());
                }
                setFiles.pop_back();
                ++out.partMissing;
            }
        }
        out.sets.push_back(setFiles.front());
        for (const std::string& file : setFiles) {
            if (!ready) {
                stdfs::last_write_time(file, now - std::chrono::hours(24 * (i * 7 % 60)));
            }
            out.bytes += stdfs::file_size(file);
            out.files.push_back(file);
        }
    }
    return out;
}

// The folder of overviewFolder, written unless the one there was written with the same figures. It is written by
// a process of its own, so that the memory that took is not counted in the peaks of the processes this one starts.
OverviewFolder writeOverviewFolder(const Options& options) {
    const std::string recipe = "v1 " + std::to_string(options.backups) + " " + std::to_string(options.backupMaxMib);
    const std::string recipeFile = options.folder + "/overview.recipe";
    std::string written;
    if (!quorvix::fs::ReadWholeFile(recipeFile, written) || written != recipe) {
        std::printf("writing %d backup sets to %s/overview ...\n", options.backups, options.folder.c_str());
        std::fflush(stdout);
        std::filesystem::remove(recipeFile);
        const pid_t pid = ::fork();
        if (pid == 0) {
            (void)overviewFolder(options, true);
            std::_Exit(0);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "quorvix-bench: the backups for the overview could not be written\n");
            std::exit(2);
        }
        (void)quorvix::fs::ReplaceFileAtomically(recipeFile, recipe);
    }
    return overviewFolder(options, false);
}

// The overview of the folder against reading its files; false when a target is missed.
bool overviewReport(const Options& options) {
    const OverviewFolder data = writeOverviewFolder(options);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string page = options.folder + "/overview.html";
    std::vector<std::string> floor = {self, "--read-floor"};
    floor.insert(floor.end(), data.files.begin(), data.files.end());
    const std::string jobs = std::to_string(options.jobs);
    // A history of the night before: the first round's check records in it, and every round after compares.
    const std::string history = options.folder + "/overview-history.db";
    std::filesystem::remove(history);
    const std::vector<std::string> overview = {options.cli, "report",        data.folder, "-o",        page,
                                               "--force",   "--jobs",        jobs,        "--history", history,
                                               "-q",        "--stale-after", "30"};
    (void)runProcess(overview);
    const int count = 2 * options.repeats + 1;
    std::printf(
        "\noverview of %zu backup sets in %s (%zu files, %.2f GB; %d written with damage, %d with a part missing), "
        "--jobs %u, whole processes (medians of %d rounds: the floor, then the overview)\n",
        data.sets.size(), data.folder.c_str(), data.files.size(), static_cast<double>(data.bytes) / 1e9, data.damaged,
        data.partMissing, options.jobs, count);
    std::fflush(stdout);
    std::vector<long> peaks;
    std::vector<std::vector<double>> cpu;
    const std::string loadBefore = loadAverage();
    const std::vector<std::vector<double>> secs = rounds(count, {floor, overview}, peaks, &cpu);
    const double ratio = medianRatio(secs[1], secs[0]);
    std::printf("  %-28s %8.1f ms  %5.2fx floor  peak %6ld KiB  processor %7.1f ms\n", "floor (read every file)",
                median(secs[0]) * 1e3, 1.0, peaks[0], median(cpu[0]) * 1e3);
    std::printf("  %-28s %8.1f ms  %5.2fx floor  peak %6ld KiB  processor %7.1f ms (%.2fx the floor's)\n",
                "quorvix-cli report FOLDER", median(secs[1]) * 1e3, ratio, peaks[1], median(cpu[1]) * 1e3,
                medianRatio(cpu[1], cpu[0]));
    // Other work on the machine takes cores from the threads: the load says how much there was.
    std::printf("  load average before %s, after %s\n", loadBefore.c_str(), loadAverage().c_str());
    // The peak for a tenth of the backups, named one by one: memory that grew with the count would show here.
    // With a history of its own and the same checks, as the whole folder's overview has them.
    const std::string tenthHistory = options.folder + "/overview-tenth-history.db";
    std::filesystem::remove(tenthHistory);
    std::vector<std::string> tenth = {options.cli, "report",     "-o", page + ".tenth.html", "--force", "--jobs", jobs,
                                      "--history", tenthHistory, "-q", "--stale-after",      "30"};
    tenth.insert(tenth.end(), data.sets.begin(),
                 data.sets.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, data.sets.size() / 10)));
    const ProcessRun small = runProcess(tenth);
    std::error_code ec;
    std::printf("  page %.1f MB; peak memory for the first tenth of the backups %ld KiB, for all of them %ld KiB\n",
                static_cast<double>(std::filesystem::file_size(page, ec)) / 1e6, small.peakKiB, peaks[1]);
    if (!options.targets) {
        return true;
    }
    const bool quick = ratio <= 1.5;
    const bool flat = small.ok && peaks[1] <= small.peakKiB * 5 / 4;
    std::printf("  target overview <= 1.5x floor: %s; peak memory for all within 1.25x of that for a tenth: %s\n",
                quick ? "met" : "MISSED", flat ? "met" : "MISSED");
    return quick && flat;
}

// A folder of \p count small backups, each of a client of its own and 30 days old: written once, kept while its
// recipe is the same.
std::string staleFolder(const Options& options, int count) {
    namespace stdfs = std::filesystem;
    std::string folder = options.folder + "/stale";
    const std::string recipe = "v1 " + std::to_string(count);
    const std::string recipeFile = options.folder + "/stale.recipe";
    std::string written;
    if (quorvix::fs::ReadWholeFile(recipeFile, written) && written == recipe) {
        return folder;
    }
    std::printf("writing %d small backups to %s ...\n", count, folder.c_str());
    std::fflush(stdout);
    stdfs::remove_all(folder);
    stdfs::create_directories(folder);
    const std::string data = quorvix::test::DataBuilder()
                                 .versionEntry(0x88, 0x29)
                                 .entry("\\ACCDATA\\SALES.DTA")
                                 .filler(500)
                                 .entry("\\ACCDATA\\STOCK.DTA")
                                 .filler(500)
                                 .str();
    const auto old = stdfs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    for (int i = 0; i < count; ++i) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "/C%05d.001", i);
        const std::string path = folder + stem;
        quorvix::test::WriteBackup(path, quorvix::test::HeaderFields{.company = "Client " + std::to_string(i)}, data);
        stdfs::last_write_time(path, old);
    }
    (void)quorvix::fs::ReplaceFileAtomically(recipeFile, recipe);
    return folder;
}

// 40,000 clients, every one stale, against the same check without --stale-after; then with a history of over
// 100,000 recorded backups against none. False when a target is missed.
bool staleReport(const Options& options) {
    constexpr int kClients = 40000;
    const std::string folder = staleFolder(options, kClients);
    const std::string page = options.folder + "/stale.html";
    const std::string jobs = std::to_string(options.jobs);
    const std::vector<std::string> plain = {options.cli, "report", folder, "-o", page, "--force", "--jobs", jobs, "-q"};
    std::vector<std::string> stale = plain;
    stale.insert(stale.end(), {"--stale-after", "7"});
    const int count = 2 * options.repeats + 1;
    std::printf("\n%d clients, every one stale, --jobs %u (medians of %d rounds)\n", kClients, options.jobs, count);
    std::fflush(stdout);
    std::vector<long> peaks;
    const std::string loadBefore = loadAverage();
    const std::vector<std::vector<double>> secs = rounds(count, {plain, stale}, peaks);
    const double staleRatio = medianRatio(secs[1], secs[0]);
    std::printf("  %-34s %8.1f ms  peak %6ld KiB\n", "report FOLDER", median(secs[0]) * 1e3, peaks[0]);
    std::printf("  %-34s %8.1f ms  peak %6ld KiB  %5.2fx\n", "report FOLDER --stale-after 7", median(secs[1]) * 1e3,
                peaks[1], staleRatio);

    // A history that holds three checks of every client already.
    const std::string history = options.folder + "/stale-history.db";
    std::filesystem::remove(history);
    std::vector<std::string> recorded = plain;
    recorded.insert(recorded.end(), {"--history", history});
    for (int i = 0; i < 3; ++i) {
        (void)runProcess(recorded);
    }
    std::vector<long> historyPeaks;
    const std::vector<std::vector<double>> withHistory = rounds(count, {plain, recorded}, historyPeaks);
    const double historyRatio = medianRatio(withHistory[1], withHistory[0]);
    std::error_code ec;
    // Each of those runs records every client again: the time includes recording 40,000 backups.
    std::printf("  %-34s %8.1f ms  peak %6ld KiB  %5.2fx (history %.1f MB; each run records 40,000 more)\n",
                "report FOLDER --history of 3 checks", median(withHistory[1]) * 1e3, historyPeaks[1], historyRatio,
                static_cast<double>(std::filesystem::file_size(history, ec)) / 1e6);
    std::printf("  load average before %s, after %s\n", loadBefore.c_str(), loadAverage().c_str());
    if (!options.targets) {
        return true;
    }
    const bool linear = staleRatio <= 1.2;
    std::printf("  target --stale-after within 1.2x of the run without: %s\n", linear ? "met" : "MISSED");
    return linear;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--read-floor") {
        // The floor as a whole process: read() in 1 MiB blocks, nothing else, each file named in turn.
        for (int i = 2; i < argc; ++i) {
            readAll(argv[i]);
        }
        return 0;
    }
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--folder" && i + 1 < argc) {
            options.folder = argv[++i];
        } else if (a == "--mib" && i + 1 < argc) {
            options.size = std::strtoull(argv[++i], nullptr, 10) << 20;
        } else if (a == "--repeats" && i + 1 < argc) {
            options.repeats = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--block-kib" && i + 1 < argc) {
            options.scan.blockSize = std::strtoull(argv[++i], nullptr, 10) << 10;
        } else if (a == "--kernel" && i + 1 < argc) {
            const std::string k = argv[++i];
            options.scan.kernel = k == "portable" ? quorvix::ScanKernel::Portable
                                  : k == "sse2"   ? quorvix::ScanKernel::Sse2
                                  : k == "avx2"   ? quorvix::ScanKernel::Avx2
                                                  : quorvix::ScanKernel::Best;
        } else if (a == "--cli" && i + 1 < argc) {
            options.cli = argv[++i];
        } else if (a == "--anchors" && i + 1 < argc) {
            options.anchors = argv[++i];
        } else if (a == "--no-process") {
            options.process = false;
        } else if (a == "--no-targets") {
            options.targets = false;
        } else if (a == "--no-reference") {
            options.reference = false;
        } else if (a == "--no-grep") {
            options.grep = false;
        } else if (a == "--overview") {
            options.overview = true;
        } else if (a == "--backups" && i + 1 < argc) {
            options.backups = std::max(2, std::atoi(argv[++i]));
        } else if (a == "--backup-max-mib" && i + 1 < argc) {
            options.backupMaxMib = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--jobs" && i + 1 < argc) {
            options.jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else {
            std::fprintf(stderr,
                         "usage: quorvix-bench [--folder DIR] [--mib N] [--repeats N] [--block-kib N] "
                         "[--kernel best|portable|sse2|avx2] [--cli PATH] [--anchors DIR] [--no-process] "
                         "[--no-targets] [--no-reference] [--no-grep] [--overview [--backups N] [--backup-max-mib N] "
                         "[--jobs N]]\n");
            return 2;
        }
    }
    if (options.anchors.empty()) {
        std::printf("No reference programs given (--anchors DIR, the folder they are built in): timing ours "
                    "against the floor only.\n");
    } else {
        for (const std::string_view program : {kSearchAnchor, kListingAnchor}) {
            if (!isExecutable(options.anchors + "/" + std::string(program))) {
                std::fprintf(stderr,
                             "quorvix-bench: no reference program %s in %s (--anchors DIR names the folder "
                             "they are built in)\n",
                             std::string(program).c_str(), options.anchors.c_str());
                return 2;
            }
        }
    }
    std::filesystem::create_directories(options.folder);
    if (options.overview) {
        const bool overviewMet = overviewReport(options);
        const bool staleMet = staleReport(options);
        return overviewMet && staleMet ? 0 : 1;
    }
    const std::string randomFile = options.folder + "/random.001";
    const std::string backupFile = options.folder + "/backup-like.001";
    writeFile(randomFile, options.size, fillRandom);
    writeFile(backupFile, options.size, fillBackupLike);

    bool ok = true;
    // The reference programs' own backup-like file: denser in entries and damage notes than ours.
    const std::string generator = options.anchors.empty() ? std::string() : options.anchors + "/gen_s";
    const std::string generatedFile = options.folder + "/gen_s.001";
    if (options.process && !options.anchors.empty() && !isExecutable(generator)) {
        std::printf("No gen_s in %s: the reference programs' own file is left out.\n", options.anchors.c_str());
    }
    if (options.process && isExecutable(generator) && writeGenerated(generator, generatedFile, options.size)) {
        readAll(generatedFile);
        ok = processReport(generatedFile, options) && ok;
    }
    for (const std::string& file : {backupFile, randomFile}) {
        readAll(file); // warm the page cache
        if (options.process) {
            ok = processReport(file, options) && ok;
        }
        const double floorSecs = best(options.repeats, [&] { readAll(file); });
        std::vector<Row> rows;
        const long before = peakKiB();
        rows.push_back(
            {"GetDataVersion", best(options.repeats, [&] { (void)quorvix::GetDataVersion(file, options.scan); })});
        quorvix::BackupInfo info;
        rows.push_back({"ListBackupContents",
                        best(options.repeats, [&] { quorvix::ListBackupContents(file, info, options.scan); })});
        // The same on one thread: how far the ranges on several take the scans below the one-thread floor.
        quorvix::ScanOptions oneThread = options.scan;
        oneThread.threads = 1;
        rows.push_back({"GetDataVersion, 1 thread",
                        best(options.repeats, [&] { (void)quorvix::GetDataVersion(file, oneThread); })});
        quorvix::BackupInfo oneThreadInfo;
        rows.push_back({"ListBackupContents, 1 thread",
                        best(options.repeats, [&] { quorvix::ListBackupContents(file, oneThreadInfo, oneThread); })});
        if (oneThreadInfo.ContentsLines != info.ContentsLines) {
            std::printf("  MISMATCH between the listing in ranges and the listing on one thread\n");
            ok = false;
        }
        const long after = peakKiB();
        if (options.reference) {
            rows.push_back(
                {"reference GetDataVersion", best(1, [&] { (void)quorvix::test::ReferenceGetDataVersion(file); })});
            quorvix::BackupInfo refInfo;
            rows.push_back({"reference ListBackupContents",
                            best(1, [&] { quorvix::test::ReferenceListBackupContents(file, refInfo); })});
            if (refInfo.ContentsLines != info.ContentsLines) {
                std::printf("  MISMATCH between the listing and the reference listing\n");
                ok = false;
            }
        }
        if (options.grep) {
            const std::string command = "LC_ALL=C grep -c -F -i -e 'ACCDATA\\SETUP.DTA' '" + file + "' >/dev/null";
            rows.push_back({"grep -c -F -i", best(options.repeats, [&] { (void)std::system(command.c_str()); })});
        }
        ok = report(file, options.size, floorSecs, rows, options) && ok;
        std::printf("  peak memory %ld KiB before the engine scans, %ld KiB after (listing: %s)\n", before, after,
                    info.ContentsLines[0].c_str());
    }
    ok = reportScaling(options) && ok;
    return ok ? 0 : 1;
}
