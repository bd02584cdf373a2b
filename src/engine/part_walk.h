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

/// Walks the parts of the backup at \p chosen (trimmed, not empty) in order: the chosen file, then, for a
/// .001 file, each further part while it exists. Each part passes CheckPart and is then read block by
/// block into \p scan, which returns false to stop the whole walk. A part that cannot be read to its end
/// ends the walk as not available. When \p bytesRead is given, the length of each block scanned is added to it.
template <typename Scan>
PartWalkEnd WalkParts(const std::string& chosen, Scan&& scan, std::size_t blockSize = PartReader::kDefaultBlockSize,
                      std::atomic<std::int64_t>* bytesRead = nullptr) {
    const PartSet parts(chosen);
    PartReader reader(blockSize);
    for (int k = 1;; ++k) {
        const std::string current = parts.partPath(k);
        if (const PartCheck check = CheckPart(current); check != PartCheck::Ok) {
            return {check, current};
        }
        if (!reader.open(current)) {
            return {PartCheck::NotAvailable, current};
        }
        Block block;
        while (reader.next(block)) {
            const bool goOn = scan(block);
            if (bytesRead != nullptr) {
                // Once a block, relaxed: another thread only reads the count to show it.
                bytesRead->fetch_add(static_cast<std::int64_t>(block.length), std::memory_order_relaxed);
            }
            if (!goOn) {
                return {};
            }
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
