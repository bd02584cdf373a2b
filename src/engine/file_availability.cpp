/*
 * Checks a path in two stages, its directory entry first and then an exclusive open, and gives the
 * outcome as a yes or no or as a short reason. Each answer queries the file system afresh, so the
 * two can disagree if the file changes between the calls.
 */
#include "engine/file_availability.h"

#include "fs/file_system.h"

namespace quorvix {
namespace {

// The first of the availability tests that \p path fails, as a short text; empty when it passes them all.
std::string FirstFailure(const std::string& path) {
    const fs::EntryStatus entry = fs::QueryEntry(path);
    switch (entry.kind) {
    case fs::EntryKind::Missing:
        return "not found";
    case fs::EntryKind::Directory:
    case fs::EntryKind::Other:
        return "not a regular file";
    case fs::EntryKind::Regular:
        break;
    }
    // Tested before the open, so an empty file that is also locked is reported as empty.
    if (entry.size <= 0) {
        return "empty";
    }
    const fs::ExclusiveProbe probe = fs::ProbeExclusiveOpen(path);
    switch (probe.result) {
    case fs::ExclusiveOpen::Ok:
        return {};
    case fs::ExclusiveOpen::NotRegular:
        return "not a regular file";
    case fs::ExclusiveOpen::ReadOnly:
        return "read-only";
    case fs::ExclusiveOpen::PermissionDenied:
        return "permission denied";
    case fs::ExclusiveOpen::Locked:
        return "locked by another process";
    case fs::ExclusiveOpen::OpenFailed:
        break;
    }
    return "cannot be opened: " + fs::SystemErrorText(probe.systemError);
}

} // namespace

bool IsFileAvailable(const std::string& path) {
    const fs::EntryStatus entry = fs::QueryEntry(path);
    if (entry.kind != fs::EntryKind::Regular || entry.size <= 0) {
        return false;
    }
    return fs::CanOpenExclusively(path);
}

std::string UnavailableReason(const std::string& path) {
    std::string reason = FirstFailure(path);
    // Compared by its text, so this literal must match the one FirstFailure returns for a missing
    // entry.
    return reason == "not found" ? std::string() : reason;
}

} // namespace quorvix
