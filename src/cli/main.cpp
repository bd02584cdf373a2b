// quorvix-cli: analyse Sage backups, or list what they hold, from a shell.

#include "app_identity.h"
#include "batch.h"
#include "cli_core.h"
#include "platform/console.h"
#include "platform/heap.h"
#include "report.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitUsage = 2;

// A progress line on stderr, drawn only when stderr is a terminal.
class Progress {
public:
    explicit Progress(std::size_t total)
        : m_total(total), m_enabled(quorvix::platform::StandardErrorIsTerminal() && total > 1) {}
    ~Progress() {
        if (m_enabled) {
            std::fprintf(stderr, "\r\033[K");
        }
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void done(std::size_t count) const {
        if (m_enabled) {
            std::fprintf(stderr, "\r\033[K%zu of %zu backups", count, m_total);
        }
    }

private:
    std::size_t m_total;
    bool m_enabled;
};

void toStdout(std::string_view piece) {
    std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
}

void writeJson(const quorvix::cli::AnalyseResult& result) {
    std::cout << quorvix::cli::ToJsonText(result);
}

void writeJson(const quorvix::cli::ContentsResult& result) {
    quorvix::cli::WriteJsonText(result, toStdout);
}

void writeText(const quorvix::cli::AnalyseResult& result) {
    std::cout << quorvix::cli::ToText(result);
}

void writeText(const quorvix::cli::ContentsResult& result) {
    quorvix::cli::WriteText(result, toStdout);
}

// Runs \p run over \p paths on the pool; \p finish then completes each result on this thread, in the order
// given, so that whatever it writes (list files that may share a name) is written one after the other.
template <typename Result>
int runAll(const std::vector<std::string>& paths, bool json, bool asArray, unsigned jobs,
           const std::function<Result(const std::string&)>& run, const std::function<void(Result&)>& finish) {
    bool allOk = true;
    const Progress progress(paths.size());
    if (json && asArray) {
        std::cout << "[\n";
    }
    quorvix::cli::RunOrdered<Result>(
        paths.size(), jobs, [&](std::size_t i) { return run(paths[i]); },
        [&](std::size_t i, Result&& result) {
            finish(result);
            allOk = allOk && result.ok();
            if (json) {
                std::cout << (i > 0 ? ",\n" : "");
                writeJson(result);
            } else {
                std::cout << (i > 0 ? "\n" : "");
                writeText(result);
            }
            std::cout.flush();
            std::cerr << quorvix::cli::Diagnostics(result);
            progress.done(i + 1);
        });
    if (json) {
        std::cout << (asArray ? "\n]\n" : "\n");
    }
    std::cout.flush();
    return allOk ? 0 : 1;
}

// A usage error as one line on standard error, in the form of every other diagnostic.
std::string usageError(std::string message) {
    for (char& c : message) {
        if (c == '\n') {
            c = ' ';
        }
    }
    while (!message.empty() && message.back() == ' ') {
        message.pop_back();
    }
    return "quorvix-cli: " + message + " (see quorvix-cli --help)\n";
}

} // namespace

int main(int argc, char** argv) {
    // Paths reach the file layer in its own encoding, whatever the system's code page.
    std::vector<std::string> given = quorvix::platform::ProgramArguments(argc, argv);
    std::vector<char*> args;
    for (std::string& argument : given) {
        args.push_back(argument.data());
    }
    argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();

    // CLI11 would call a misspelt command an unexpected argument.
    if (argc > 1 && argv[1][0] != '-' && std::string_view(argv[1]) != "analyse" &&
        std::string_view(argv[1]) != "contents" && std::string_view(argv[1]) != "report") {
        std::cerr << usageError(std::string("unknown command '") + argv[1] +
                                "': the commands are analyse, contents and report");
        return kExitUsage;
    }

    CLI::App app{"Analyse Sage 50 Accounts backups without restoring them.", "quorvix-cli"};
    // Before the commands are added: each takes the form of its messages from here.
    app.failure_message([](const CLI::App*, const CLI::Error& e) { return usageError(e.what()); });
    app.set_version_flag("--version", std::string("quorvix-cli ") + std::string(quorvix::identity::kVersionText));
    app.require_subcommand(1);

    std::vector<std::string> arguments;
    bool json = false;
    bool noListFile = false;
    bool recursive = false;
    unsigned jobs = std::max(1U, std::thread::hardware_concurrency());

    const auto common = [&](CLI::App* command) {
        command->add_option("paths", arguments, "Backup files (.001 or a part file), or folders of .001 files")
            ->required();
        command->add_flag("--json", json, "Print JSON instead of text");
        command->add_flag("-r,--recursive", recursive, "Look for .001 files in the folders' sub-folders too");
        command->add_option("-j,--jobs", jobs, "How many backups to read at once (default: the core count)")
            ->check(CLI::Range(1U, 256U));
    };
    CLI::App* analyse = app.add_subcommand("analyse", "Show status, part, company, description and Sage version");
    common(analyse);
    CLI::App* contents = app.add_subcommand("contents", "List the files stored in a backup and write the list file");
    common(contents);
    contents->add_flag("--no-list-file", noListFile, "Do not write the list file beside the backup");
    quorvix::cli::ReportRequest report;
    CLI::App* reportCommand = app.add_subcommand("report", "Write an HTML report with a map of the damage");
    reportCommand->add_option("path", report.path, "Backup file (.001 or a part file)")->required();
    reportCommand->add_option("-o,--output", report.output, "The report file (default: beside the backup, .html)");
    reportCommand->add_flag("--force", report.force, "Replace the report file when it exists");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }

    if (reportCommand->parsed()) {
        report.generator = std::string("quorvix-cli ") + std::string(quorvix::identity::kVersionText);
        return quorvix::cli::RunReport(report, std::cout, std::cerr);
    }
    const std::vector<std::string> paths = quorvix::cli::ExpandPaths(arguments, recursive);
    if (paths.empty()) {
        std::cerr << "quorvix-cli: no .001 files found in the folders given";
        if (!recursive && !quorvix::cli::ExpandPaths(arguments, true).empty()) {
            std::cerr << " (their sub-folders hold some: add --recursive)";
        }
        std::cerr << "\n";
        if (json) {
            std::cout << "[]\n";
        }
        return 1;
    }
    // One object for one backup named on its own; an array as soon as there may be several.
    const bool asArray = paths.size() != 1 || arguments.size() != 1 || paths.front() != arguments.front();
    if (analyse->parsed()) {
        return runAll<quorvix::cli::AnalyseResult>(paths, json, asArray, jobs, quorvix::cli::Analyse,
                                                   [](quorvix::cli::AnalyseResult&) {});
    }
    // A listing can hold megabytes of damage notes, appended one by one.
    (void)quorvix::platform::PrepareHeapForLargeResults();
    return runAll<quorvix::cli::ContentsResult>(
        paths, json, asArray, jobs, [&](const std::string& p) { return quorvix::cli::Contents(p, !noListFile); },
        quorvix::cli::WriteListFile);
}
