// quorvix-cli: analyse Sage backups, or list what they hold, from a shell.

#include "app_identity.h"
#include "cli/batch.h"
#include "cli/cli_core.h"
#include "cli/csv_output.h"
#include "cli/overview.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "fs/file_system.h"
#include "platform/console.h"
#include "platform/heap.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitUsage = 2;
// The check could not be completed (a folder could not be read), whatever else it found.
constexpr int kExitIncomplete = 3;

// What goes to standard output.
enum class Format { Text, Json, Csv };

void ToStdout(std::string_view piece) {
    std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
}

void WriteJson(const quorvix::cli::AnalyseResult& result) {
    std::cout << quorvix::cli::ToJsonText(result);
}

void WriteJson(const quorvix::cli::ContentsResult& result) {
    quorvix::cli::WriteJsonText(result, ToStdout);
}

// An analysis starts with its path anyway; with \p named a listing does too, so that listings one after the other
// each say whose they are.
void WriteTextOf(const quorvix::cli::AnalyseResult& result, bool /*named*/) {
    std::cout << quorvix::cli::ToText(result);
}

void WriteTextOf(const quorvix::cli::ContentsResult& result, bool named) {
    quorvix::cli::WriteText(result, ToStdout, named);
}

void WriteCsvHeader(const quorvix::cli::AnalyseResult* /*kind*/) {
    std::cout << quorvix::cli::AnalyseCsvHeader();
}

void WriteCsvHeader(const quorvix::cli::ContentsResult* /*kind*/) {
    std::cout << quorvix::cli::ContentsCsvHeader();
}

void WriteCsv(const quorvix::cli::AnalyseResult& result) {
    std::cout << quorvix::cli::ToCsvRow(result);
}

void WriteCsv(const quorvix::cli::ContentsResult& result) {
    quorvix::cli::WriteCsvRows(result, ToStdout);
}

void ToStderr(std::string_view piece) {
    std::cerr.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    std::cerr.flush();
}

// Runs \p run over \p paths on the pool; \p finish then completes each result on this thread, in the order
// given, so that whatever it writes (list files that may share a name) is written one after the other. With
// \p showProgress the scans' progress is kept on standard error when that is a terminal.
template <typename Result>
int RunAll(const std::vector<std::string>& paths, Format format, bool asArray, unsigned jobs, bool showProgress,
           const std::function<Result(const std::string&, std::atomic<std::int64_t>*)>& run,
           const std::function<void(Result&)>& finish) {
    bool allOk = true;
    const bool onTerminal = showProgress && quorvix::platform::StandardErrorIsTerminal();
    quorvix::cli::ScanProgress progress(onTerminal ? quorvix::cli::TextSink(ToStderr) : quorvix::cli::TextSink(), paths,
                                        quorvix::cli::ProgressDelay(std::getenv("QUORVIX_PROGRESS_AFTER_MS")));
    const bool json = format == Format::Json;
    if (json && asArray) {
        std::cout << "[\n";
    }
    if (format == Format::Csv) {
        WriteCsvHeader(static_cast<const Result*>(nullptr));
    }
    quorvix::cli::RunOrdered<Result>(
        paths.size(), jobs,
        [&](std::size_t i) {
            return progress.scanning(i, [&](std::atomic<std::int64_t>* bytesRead) { return run(paths[i], bytesRead); });
        },
        [&](std::size_t i, Result&& result) {
            finish(result);
            allOk = allOk && result.ok();
            progress.written([&] {
                if (format == Format::Csv) {
                    WriteCsv(result);
                } else if (json) {
                    // Each object ends its line before a diagnostic or the progress line goes to the terminal
                    // they may share.
                    WriteJson(result);
                    std::cout << (i + 1 < paths.size() ? ",\n" : "\n");
                } else {
                    std::cout << (i > 0 ? "\n" : "");
                    WriteTextOf(result, asArray);
                }
                std::cout.flush();
                std::cerr << quorvix::cli::Diagnostics(result);
            });
        });
    progress.finish();
    if (json && asArray) {
        std::cout << "]\n";
    }
    std::cout.flush();
    return allOk ? 0 : 1;
}

// A usage error as one line on standard error, in the form of every other diagnostic.
std::string UsageError(std::string message) {
    for (char& c : message) {
        if (c == '\n') {
            c = ' ';
        }
    }
    while (!message.empty() && message.back() == ' ') {
        message.pop_back();
    }
    // The message can quote an argument, which can hold any byte.
    return "quorvix-cli: " + quorvix::cli::ShownBytes(message) + " (see quorvix-cli --help)\n";
}

// The report command's options, bound to where they are parsed into.
struct ReportCommand {
    CLI::App* command = nullptr;
    quorvix::cli::ReportRequest report;
    quorvix::cli::OverviewRequest overview;
    int staleAfterDays = 0;
    std::string formatName;
    // The options that ask for the overview even of one backup.
    CLI::Option* recursive = nullptr;
    CLI::Option* jobs = nullptr;
    CLI::Option* full = nullptr;
    CLI::Option* staleAfter = nullptr;
    CLI::Option* format = nullptr;
    CLI::Option* history = nullptr;
    CLI::Option* summary = nullptr;
    CLI::Option* shrink = nullptr;
};

// Adds the report command to \p app, its options parsed into \p c; the jobs and quiet options are the other
// commands' too.
void AddReportCommand(CLI::App& app, ReportCommand& c, unsigned& jobs, bool& quiet) {
    c.command = app.add_subcommand(
        "report", "Write an HTML report with a map of the damage; of several backups, one overview page");
    c.command->footer(
        "Exit status, for one backup or many: 0 every client sound and none stale, shrunk or gone; 1 at least one "
        "needs attention; 2 usage error; 3 the check could not be completed (a folder or the history that could not "
        "be read, a page, table, summary or history that could not be written), whatever else it found.");
    c.command
        ->add_option("path", c.overview.arguments,
                     "Backup file (.001 or a part file); several, or folders of .001 files, for an overview")
        ->required();
    c.command->add_option("-o,--output", c.report.output,
                          "The report file (default: beside the backup, .html; an overview needs one)");
    c.command->add_flag("--force", c.report.force, "Replace the report file when it exists");
    c.recursive =
        c.command->add_flag("-r,--recursive", c.overview.recursive, "Overview: look for .001 files in sub-folders too");
    c.jobs =
        c.command->add_option("-j,--jobs", jobs, "Overview: how many backups to read at once (default: the core count)")
            ->check(CLI::Range(1U, 256U));
    c.full = c.command->add_flag("--full", c.overview.full, "Overview: every stored name in each backup's section");
    c.staleAfter = c.command
                       ->add_option("--stale-after", c.staleAfterDays,
                                    "Overview: flag a company whose newest backup is more than DAYS days old")
                       ->check(CLI::Range(1, 36500));
    c.command->add_flag("-q,--quiet", quiet,
                        "Show no progress line; of an overview, nothing on standard output but the summary "
                        "asked for, and that only when there is something to say");
    c.format = c.command
                   ->add_option("--format", c.formatName,
                                "Overview: write the page (html, the default), or the table of backups as csv or json "
                                "(-o - for standard output)")
                   ->check(CLI::IsMember({"html", "csv", "json"}));
    c.history = c.command->add_option(
        "--history", c.overview.historyPath,
        "Overview: a history file (made when missing) that each check records in, to say what changed since the last");
    c.summary =
        c.command->add_option("--summary", c.overview.summaryPath,
                              "Overview: also write a plain-text summary for a mail to FILE (- for standard output)");
    c.shrink =
        c.command
            ->add_option("--shrink-below", c.overview.shrinkBelowPercent,
                         "Overview: flag a client's newest backup below PERCENT of its previous one in size or stored "
                         "files (default 80)")
            ->check(CLI::Range(1, 100));
}

// The report command once parsed: the page of one backup, or the overview.
int RunReportCommand(ReportCommand& c, unsigned jobs, bool quiet) {
    quorvix::cli::ReportRequest& report = c.report;
    quorvix::cli::OverviewRequest& overview = c.overview;
    report.generator = std::string("quorvix-cli ") + std::string(quorvix::identity::kVersionText);
    const std::vector<std::string>& named = overview.arguments;
    // One backup named on its own gets the page about it alone; a folder, several paths or an option of the
    // overview ask for the overview.
    const bool asOverview =
        named.size() > 1 || quorvix::fs::QueryEntry(named.front()).kind == quorvix::fs::EntryKind::Directory ||
        c.recursive->count() > 0 || c.jobs->count() > 0 || c.full->count() > 0 || c.staleAfter->count() > 0 ||
        c.format->count() > 0 || c.history->count() > 0 || c.summary->count() > 0 || c.shrink->count() > 0;
    if (!asOverview) {
        report.path = named.front();
        return quorvix::cli::RunReport(report, std::cout, std::cerr);
    }
    if (report.output.empty()) {
        std::cerr << UsageError("an overview of several backups needs -o FILE.html: the page it is written to");
        return kExitUsage;
    }
    overview.format = c.formatName == "csv"    ? quorvix::cli::OverviewFormat::Csv
                      : c.formatName == "json" ? quorvix::cli::OverviewFormat::Json
                                               : quorvix::cli::OverviewFormat::Html;
    if (report.output == "-" && overview.format == quorvix::cli::OverviewFormat::Html) {
        std::cerr << UsageError("-o - writes the table to standard output: it needs --format csv or json");
        return kExitUsage;
    }
    if (report.output == "-" && overview.summaryPath == "-") {
        std::cerr << UsageError("the table and the summary cannot both go to standard output");
        return kExitUsage;
    }
    if (overview.historyPath.empty() && c.history->count() > 0) {
        std::cerr << UsageError("--history needs the path of a history file");
        return kExitUsage;
    }
    overview.quiet = quiet;
    overview.output = report.output;
    overview.force = report.force;
    overview.jobs = jobs;
    overview.generator = report.generator;
    if (c.staleAfter->count() > 0) {
        overview.staleAfterDays = c.staleAfterDays;
    }
    if (!quiet && quorvix::platform::StandardErrorIsTerminal()) {
        overview.progress = quorvix::cli::TextSink(ToStderr);
        overview.progressDelay = quorvix::cli::ProgressDelay(std::getenv("QUORVIX_PROGRESS_AFTER_MS"));
    }
    return quorvix::cli::RunOverview(overview, std::cout, std::cerr);
}

// What analyse and contents were asked for.
struct ScanCommand {
    std::vector<std::string> arguments;
    bool analyse = false; ///< analyse; contents otherwise
    Format format = Format::Text;
    bool recursive = false;
    bool quiet = false;
    unsigned jobs = 1;
    bool noListFile = false;
    bool replaceAnyFile = false;
};

// analyse or contents over every backup named or found in the folders named.
int RunScanCommand(const ScanCommand& c) {
    const std::vector<std::string>& arguments = c.arguments;
    const bool recursive = c.recursive;
    const Format format = c.format;
    const unsigned jobs = c.jobs;
    const bool quiet = c.quiet;
    const quorvix::cli::ExpandedPaths expanded = quorvix::cli::ExpandPaths(arguments, recursive);
    for (const quorvix::cli::FolderFailure& failure : expanded.failures) {
        std::cerr << quorvix::cli::FolderFailureText(failure);
    }
    const int incomplete = expanded.failures.empty() ? 0 : kExitIncomplete;
    const std::vector<std::string>& paths = expanded.paths;
    if (paths.empty()) {
        std::cerr << quorvix::cli::NothingFoundText(arguments, recursive, expanded);
        if (format == Format::Json) {
            std::cout << "[]\n";
        } else if (format == Format::Csv) {
            // A table without rows.
            std::cout << (c.analyse ? quorvix::cli::AnalyseCsvHeader() : quorvix::cli::ContentsCsvHeader());
        }
        return incomplete != 0 ? incomplete : 1;
    }
    // One object for one backup named on its own; an array as soon as there may be several.
    const bool asArray = paths.size() != 1 || arguments.size() != 1 || paths.front() != arguments.front();
    int status = 0;
    if (c.analyse) {
        status = RunAll<quorvix::cli::AnalyseResult>(paths, format, asArray, jobs, !quiet, quorvix::cli::Analyse,
                                                     [](quorvix::cli::AnalyseResult&) {});
    } else {
        // A listing can hold megabytes of damage notes, appended one by one.
        (void)quorvix::platform::PrepareHeapForLargeResults();
        status = RunAll<quorvix::cli::ContentsResult>(
            paths, format, asArray, jobs, !quiet,
            [&](const std::string& p, std::atomic<std::int64_t>* bytesRead) {
                return quorvix::cli::Contents(p, !c.noListFile, bytesRead,
                                              c.replaceAnyFile ? quorvix::ListFileReplace::AnyFile
                                                               : quorvix::ListFileReplace::OnlyAList);
            },
            quorvix::cli::WriteListFile);
    }
    return incomplete != 0 ? incomplete : status;
}

int Run(int argc, char** argv) {
    // Paths reach the file layer in its own encoding, whatever the system's code page.
    std::vector<std::string> given = quorvix::platform::ProgramArguments(argc, argv);
    std::vector<char*> args;
    args.reserve(given.size() + 1);
    for (std::string& argument : given) {
        args.push_back(argument.data());
    }
    argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();

    // CLI11 would call a misspelt command an unexpected argument.
    if (argc > 1 && argv[1][0] != '-' && std::string_view(argv[1]) != "analyse" &&
        std::string_view(argv[1]) != "contents" && std::string_view(argv[1]) != "report") {
        std::cerr << UsageError(std::string("unknown command '") + argv[1] +
                                "': the commands are analyse, contents and report");
        return kExitUsage;
    }

    CLI::App app{"Analyse Sage 50 Accounts backups without restoring them.", "quorvix-cli"};
    // Before the commands are added: each takes the form of its messages from here.
    app.failure_message([](const CLI::App*, const CLI::Error& e) { return UsageError(e.what()); });
    app.set_version_flag("--version", std::string("quorvix-cli ") + std::string(quorvix::identity::kVersionText));
    app.require_subcommand(1);

    std::vector<std::string> arguments;
    bool json = false;
    std::string formatName;
    bool quiet = false;
    bool noListFile = false;
    bool recursive = false;
    unsigned jobs = std::max(1U, std::thread::hardware_concurrency());

    const auto common = [&](CLI::App* command) {
        command->add_option("paths", arguments, "Backup files (.001 or a part file), or folders of .001 files")
            ->required();
        command->add_flag("--json", json, "Print JSON instead of text (the same as --format json)");
        command->add_option("--format", formatName, "Print text (the default), json or csv")
            ->check(CLI::IsMember({"text", "json", "csv"}));
        command->add_flag("-q,--quiet", quiet, "Show no progress line on a terminal");
        command->add_flag("-r,--recursive", recursive, "Look for .001 files in the folders' sub-folders too");
        command->add_option("-j,--jobs", jobs, "How many backups to read at once (default: the core count)")
            ->check(CLI::Range(1U, 256U));
    };
    CLI::App* analyse = app.add_subcommand("analyse", "Show status, part, company, description and Sage version");
    common(analyse);
    CLI::App* contents = app.add_subcommand("contents", "List the files stored in a backup and write the list file");
    common(contents);
    contents->add_flag("--no-list-file", noListFile, "Do not write the list file beside the backup");
    bool replaceAnyFile = false;
    contents->add_flag("--force", replaceAnyFile,
                       "Let the list file replace a file of that name that is not a list this program wrote");
    ReportCommand reportCommand;
    AddReportCommand(app, reportCommand, jobs, quiet);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }

    if (json && !formatName.empty() && formatName != "json") {
        std::cerr << UsageError("--json and --format " + formatName + " ask for different output: give one of them");
        return kExitUsage;
    }
    const Format format = json || formatName == "json" ? Format::Json
                          : formatName == "csv"        ? Format::Csv
                                                       : Format::Text;

    if (reportCommand.command->parsed()) {
        return RunReportCommand(reportCommand, jobs, quiet);
    }
    return RunScanCommand(ScanCommand{.arguments = arguments,
                                      .analyse = analyse->parsed(),
                                      .format = format,
                                      .recursive = recursive,
                                      .quiet = quiet,
                                      .jobs = jobs,
                                      .noListFile = noListFile,
                                      .replaceAnyFile = replaceAnyFile});
}

} // namespace

int main(int argc, char** argv) {
    // A run stopped by Ctrl-C, a timeout's SIGTERM or a closed terminal leaves no half-written page beside its target.
    (void)quorvix::fs::RemoveTemporariesOnInterrupt();
    // A console shows the names as they are, whatever its code page; a pipe or a file gets UTF-8.
    quorvix::platform::WriteTextToConsoles();
    // Whatever escapes (memory running out, say) ends the program with its cause on stderr, not with an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "quorvix-cli: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "quorvix-cli: an unexpected failure\n";
    }
    return 1;
}
