#pragma once

#include "engine/part_reader.h"
#include "engine/part_set.h"
#include "shared/path_helpers.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace quorvix {

/// How a walk over the parts of a backup ended.
struct PartWalkEnd {
    /// Ok when the walk ran out of parts (or the scan stopped it); otherwise the problem of \c path.
    PartCheck problem = PartCheck::Ok;
    std::string path;
};

/// What another thread may watch of a walk, or use to stop it; each may be null.
struct WalkWatch {
    /// The length of each block scanned is added to it.
    std::atomic<std::int64_t>* bytesRead = nullptr;
    /// The number of the part being read (1 for the chosen file).
    std::atomic<int>* partNumber = nullptr;
    /// Once set, the walk stops before its next read, as if the scan had stopped it.
    const std::atomic<bool>* stop = nullptr;
};

/// Walks the parts of the backup at \p chosen (trimmed, not empty) in order: the chosen file, then, for a
/// .001 file, each further part while it exists. Each part passes CheckPart and is then read block by
/// block into \p scan, which returns false to stop the whole walk. A part that cannot be read to its end
/// ends the walk as not available. \p watch reports how far the walk has come and can stop it.
template <typename Scan>
PartWalkEnd WalkParts(const std::string& chosen, Scan&& scan, std::size_t blockSize = PartReader::kDefaultBlockSize,
                      const WalkWatch& watch = {}) {
    // Relaxed: another thread only reads the counts to show them, and a stop needs no data with it.
    const auto stopped = [&watch] { return watch.stop != nullptr && watch.stop->load(std::memory_order_relaxed); };
    const PartSet parts(chosen);
    PartReader reader(blockSize);
    for (int k = 1;; ++k) {
        if (stopped()) {
            return {};
        }
        if (watch.partNumber != nullptr) {
            watch.partNumber->store(k, std::memory_order_relaxed);
        }
        const std::string current = parts.partPath(k);
        if (const PartCheck check = CheckPart(current); check != PartCheck::Ok) {
            return {check, current};
        }
        if (!reader.open(current)) {
            return {PartCheck::NotAvailable, current};
        }
        Block block;
        while (!stopped() && reader.next(block)) {
            const bool goOn = scan(block);
            if (watch.bytesRead != nullptr) {
                watch.bytesRead->fetch_add(static_cast<std::int64_t>(block.length), std::memory_order_relaxed);
            }
            if (!goOn) {
                return {};
            }
        }
        if (stopped()) {
            return {};
        }
        if (reader.failed()) {
            return {PartCheck::NotAvailable, current};
        }
        if (!parts.hasPartAfter(k) || !FileExists(parts.partPath(k + 1))) {
            return {};
        }
    }
}

} // namespace quorvix
