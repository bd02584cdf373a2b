// quorvix-cli: analyse Sage backups, or list what they hold, from a shell.

#include "app_identity.h"
#include "cli_core.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace {

constexpr int kExitUsage = 2;

template <typename Result, typename Run> int runAll(const std::vector<std::string>& paths, bool json, Run run) {
    bool allOk = true;
    nlohmann::json array = nlohmann::json::array();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const Result result = run(paths[i]);
        allOk = allOk && result.ok();
        if (json) {
            array.push_back(quorvix::cli::ToJson(result));
        } else {
            std::cout << (i > 0 ? "\n" : "") << quorvix::cli::ToText(result);
        }
    }
    if (json) {
        const nlohmann::json& out = paths.size() == 1 ? array.front() : array;
        std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
    std::cout.flush();
    return allOk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Analyse Sage 50 Accounts backups without restoring them.", "quorvix-cli"};
    app.set_version_flag("--version", std::string("quorvix-cli ") + std::string(quorvix::identity::kVersionText));
    app.require_subcommand(1);

    std::vector<std::string> paths;
    bool json = false;
    bool noListFile = false;

    CLI::App* analyse = app.add_subcommand("analyse", "Show status, part, company, description and Sage version");
    analyse->add_option("paths", paths, "Backup files (.001 or a part file)")->required();
    analyse->add_flag("--json", json, "Print JSON instead of text");

    CLI::App* contents = app.add_subcommand("contents", "List the files stored in a backup and write the list file");
    contents->add_option("paths", paths, "Backup files (.001 or a part file)")->required();
    contents->add_flag("--json", json, "Print JSON instead of text");
    contents->add_flag("--no-list-file", noListFile, "Do not write the list file beside the backup");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }

    if (analyse->parsed()) {
        return runAll<quorvix::cli::AnalyseResult>(paths, json, quorvix::cli::Analyse);
    }
    return runAll<quorvix::cli::ContentsResult>(
        paths, json, [&](const std::string& p) { return quorvix::cli::Contents(p, !noListFile); });
}
