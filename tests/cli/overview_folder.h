#pragma once

// A folder of backups of every kind an overview tells apart, for the tests of the overview as a process and as a
// browser draws it.

#include "backup_builder.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvix::test {

/// What the folder's overview must show.
struct EveryKindFolder {
    std::string folder;
    /// The file names in the order of the overview's rows: the clients worst first, each client's backups newest first.
    std::vector<std::string> rowOrder;
    /// Its verdict line with --stale-after 30.
    std::string verdict;
};

/// Gives \p path the date \p days days before now.
inline void AgeFile(const std::string& path, int days) {
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours{24 * days});
}

/// Writes, in \p folder (named so that they are found in this order): a sound backup of Acme Ltd (Daily); a damaged
/// one; one whose part 2 is missing; a payroll backup; a text file named as a backup; a sound backup of Fenwick
/// 40 days old; one of Acme Ltd (Daily) 100 days old, which the newer one keeps from being stale; and one of ACME LTD
/// (Weekly) 45 days old, the same client whatever its description or letter case.
inline EveryKindFolder WriteEveryKindFolder(const std::string& folder) {
    const auto sound = [] {
        return DataBuilder().versionEntry(0x88, 0x29).entry("\\ACCDATA\\SALES.DTA").filler(3000).str();
    };
    WriteBackup(JoinPath(folder, "a-sound.001"), HeaderFields{.company = "Acme Ltd", .description = "Daily"}, sound());
    WriteBackup(JoinPath(folder, "b-damaged.001"), HeaderFields{.company = "Bolt plc", .description = "Daily"},
                DataBuilder()
                    .versionEntry(0x88, 0x29)
                    .filler(2000)
                    .entry("\\ACCDATA\\SALES.DTA")
                    .filler(500)
                    .zeros(1500)
                    .filler(500)
                    .entry("\\ACCDATA\\STOCK.DTA")
                    .filler(1000)
                    .str());
    const DataBuilder first = DataBuilder().versionEntry(0x88, 0x29).entry("\\ACCDATA\\SALES.DTA").filler(2000);
    const std::string second = DataBuilder().entry("\\ACCDATA\\STOCK.DTA").filler(900).str();
    const auto parts =
        WritePartSet(folder, "c-incomplete", HeaderFields{.company = "Crane & Co", .description = "Weekly"},
                     first.str() + second, {first.size()});
    std::filesystem::remove(parts.at(1));
    WriteBackup(JoinPath(folder, "d-payroll.001"), HeaderFields{.signature = "SAGEPAY"}, "payroll");
    WriteFile(JoinPath(folder, "e-notes.001"), std::string(700, 'n'));
    WriteBackup(JoinPath(folder, "f-stale.001"), HeaderFields{.company = "Fenwick", .description = "Daily"}, sound());
    AgeFile(JoinPath(folder, "f-stale.001"), 40);
    WriteBackup(JoinPath(folder, "g-acme-old.001"), HeaderFields{.company = "Acme Ltd", .description = "Daily"},
                sound());
    AgeFile(JoinPath(folder, "g-acme-old.001"), 100);
    WriteBackup(JoinPath(folder, "h-acme-weekly.001"), HeaderFields{.company = "ACME LTD ", .description = "Weekly"},
                sound());
    AgeFile(JoinPath(folder, "h-acme-weekly.001"), 45);
    return {folder,
            {"b-damaged.001", "c-incomplete.001", "d-payroll.001", "e-notes.001", "f-stale.001", "a-sound.001",
             "h-acme-weekly.001", "g-acme-old.001"},
            "4 clients, 8 backups: 1 sound, 1 damaged, 1 incomplete; 1 stale (no backup in the last 30 days); 2 files "
            "not accounts backups (1 payroll)."};
}

} // namespace quorvix::test
