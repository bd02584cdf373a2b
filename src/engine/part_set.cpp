/*
 * Works out the paths of a backup's parts from the chosen one, tests a part before it is read, and
 * adds up the sizes of a set. The measuring walk asks the naming rule for one path at a time and
 * ends at the first that is not a regular file, so a gap in the numbers ends the set.
 */
#include "engine/part_set.h"

#include "engine/file_availability.h"
#include "fs/file_system.h"
#include "shared/path_helpers.h"

#include <utility>

namespace quorvix {

PartSet::PartSet(std::string chosenPath) : m_chosen(std::move(chosenPath)) {
    if (PathPart(m_chosen, PathComponent::Extension) == "001") {
        m_hasBase = true;
        // The base keeps its dot, so partPath adds only digits: set.001 gives "set.", and part 2
        // is set.002.
        m_base = SiblingPath(m_chosen, PathPart(m_chosen, PathComponent::BaseName) + ".");
    }
}

std::string PartSet::partPath(int k) const {
    if (k == 1 || !m_hasBase) {
        return m_chosen;
    }
    return m_base + PadNumber(k, 3);
}

PartCheck CheckPart(const std::string& path) {
    if (!FileExists(path)) {
        return PartCheck::NotFound;
    }
    if (!IsFileAvailable(path)) {
        return PartCheck::NotAvailable;
    }
    // Exactly 273 bytes is enough; a negative size also counts as too short.
    if (fs::QueryEntry(path).size < kHeaderLength) {
        return PartCheck::TooShort;
    }
    return PartCheck::Ok;
}

std::string PartCheckText(PartCheck check, const std::string& path) {
    switch (check) {
    case PartCheck::Ok:
        return {};
    case PartCheck::NotFound:
        return "File " + path + " not found";
    case PartCheck::NotAvailable:
        return "File " + path + " is not available";
    case PartCheck::TooShort:
        return "File " + path + " is too short";
    }
    return {};
}

BackupSetSize MeasureBackupSet(const std::string& chosen) {
    const PartSet parts(chosen);
    BackupSetSize set;
    for (int k = 1;; ++k) {
        const fs::EntryStatus entry = fs::QueryEntry(parts.partPath(k));
        if (entry.kind != fs::EntryKind::Regular || entry.size < 0) {
            return set;
        }
        // Counted only after the test above, so a missing chosen file gives 0 parts and 0 bytes.
        set.parts = k;
        set.bytes += entry.size;
        if (!parts.hasPartAfter(k)) {
            return set;
        }
    }
}

} // namespace quorvix
