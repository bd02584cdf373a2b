#pragma once

#include "engine/part_reader.h"
#include "engine/part_set.h"
#include "engine/scan_threads.h"
#include "shared/path_helpers.h"

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

/// How a walk reads each part.
struct ReadPlan {
    std::size_t blockSize = PartReader::kDefaultBlockSize;
    /// Whether a part read on one thread is read ahead on another.
    bool readAhead = false;
    /// How many threads may read and scan the ranges of one part at once; 0 for as many as the processors the
    /// scans of this process share have free (scan_threads.h). Only a scan that can join its ranges (RangeScan)
    /// splits a part.
    unsigned threads = 1;
    /// The shortest range worth a thread of its own.
    std::int64_t rangeSize = std::int64_t{8} << 20;
};

/// What joining a range's findings to the scan's made of them.
enum class RangeJoin {
    GoOn,   ///< the scan goes on with the next range
    Done,   ///< the scan has found what it looked for: the walk stops
    Failed, ///< the range could not be read to its end
};

/// A scan that can also scan the ranges of a part on threads of their own: range(begin) is the scan of the range
/// that starts at part offset \p begin, fed its blocks as the scan is (false to stop), and join() adds what it
/// found, in order, to what the scan found before the range; it may read the range again from \p file.
template <typename Scan>
concept RangeScan = requires(Scan& scan, typename Scan::Range& range, const Block& block, const fs::InputFile& file) {
    { scan.range(std::int64_t{}) } -> std::same_as<typename Scan::Range>;
    { range.scan(block) } -> std::same_as<bool>;
    { scan.join(range, file, std::int64_t{}, std::int64_t{}, bool{}) } -> std::same_as<RangeJoin>;
};

/// How many ranges of a part of \p size bytes are worth a thread each, at most \p threads.
inline std::int64_t RangesWorthIt(std::int64_t size, const ReadPlan& plan, unsigned threads) {
    const auto block = static_cast<std::int64_t>(std::max<std::size_t>(plan.blockSize, 1));
    return std::max<std::int64_t>(1, std::min<std::int64_t>(threads, size / std::max(plan.rangeSize, block)));
}

/// Where the \p count ranges of a part of \p size bytes begin, and its end: each range a whole number of blocks
/// (fewer ranges when the blocks do not go round).
inline std::vector<std::int64_t> RangeEdges(std::int64_t size, const ReadPlan& plan, std::int64_t count) {
    const auto block = static_cast<std::int64_t>(std::max<std::size_t>(plan.blockSize, 1));
    if (count < 2) {
        return {0, size};
    }
    const std::int64_t length = ((size + count - 1) / count + block - 1) / block * block;
    std::vector<std::int64_t> edges;
    for (std::int64_t at = 0; at < size; at += length) {
        edges.push_back(at);
    }
    edges.push_back(size);
    return edges;
}

namespace detail {

/// Threads taken for the ranges of a part, given back however the part ends.
struct ScanThreadsTaken {
    explicit ScanThreadsTaken(unsigned taken) : count(taken) {}
    unsigned count;
    ScanThreadsTaken(const ScanThreadsTaken&) = delete;
    ScanThreadsTaken& operator=(const ScanThreadsTaken&) = delete;
    ScanThreadsTaken(ScanThreadsTaken&&) = delete;
    ScanThreadsTaken& operator=(ScanThreadsTaken&&) = delete;
    ~ScanThreadsTaken() { ReleaseScanThreads(count); }
};

/// Reads the blocks of the part open in \p reader into \p scan, each counted in \p watch, until the reader ends or the
/// walk is stopped (true), or the scan has what it needs (false).
template <typename Scan, typename Stopped>
bool ScanBlocks(Scan& scan, PartReader& reader, const WalkWatch& watch, const Stopped& stopped) {
    Block block;
    while (!stopped() && reader.next(block)) {
        const bool goOn = scan(block);
        if (watch.bytesRead != nullptr) {
            watch.bytesRead->fetch_add(static_cast<std::int64_t>(block.length), std::memory_order_relaxed);
        }
        if (!goOn) {
            return false;
        }
    }
    return true;
}

/// Reads and scans the ranges of the part open in \p reader: the first here, into \p scan itself, the others each
/// on a thread of its own, joined in order once the first is done.
template <RangeScan Scan, typename Stopped>
RangeJoin ScanRanges(Scan& scan, PartReader& reader, const std::vector<std::int64_t>& edges, const ReadPlan& plan,
                     const WalkWatch& watch, const Stopped& stopped) {
    struct Worker {
        typename Scan::Range range;
        bool failed = false;
        std::thread thread;
    };
    const std::size_t count = edges.size() - 1;
    std::atomic<bool> cancel{false};
    std::vector<Worker> workers;
    workers.reserve(count - 1);
    const auto work = [&](Worker& w, std::size_t i) {
        PartReader part(plan.blockSize, false, watch.stop);
        part.openRange(reader.file(), edges[i], edges[i + 1]);
        Block block;
        while (!cancel.load(std::memory_order_relaxed) && !stopped() && part.next(block)) {
            const bool goOn = w.range.scan(block);
            if (watch.bytesRead != nullptr) {
                watch.bytesRead->fetch_add(static_cast<std::int64_t>(block.length), std::memory_order_relaxed);
            }
            if (!goOn) {
                break;
            }
        }
        w.failed = part.failed();
    };
    // Every thread is waited for, however the part ends: each reads the part's file and its worker.
    struct Joiner {
        std::vector<Worker>& workers;
        std::atomic<bool>& cancel;
        ~Joiner() {
            cancel.store(true, std::memory_order_relaxed);
            for (Worker& w : workers) {
                if (w.thread.joinable()) {
                    w.thread.join();
                }
            }
        }
    } joiner{workers, cancel};
    std::vector<bool> started(count, false);
    for (std::size_t i = 1; i < count; ++i) {
        workers.push_back({scan.range(edges[i]), false, {}});
        try {
            Worker& w = workers.back();
            w.thread = std::thread([&work, &w, i] { work(w, i); });
            started[i] = true;
        } catch (const std::system_error&) {
            // Without a thread to be had, the range is scanned here when its turn comes.
        }
    }
    reader.endAt(edges[1]);
    if (!ScanBlocks(scan, reader, watch, stopped)) {
        return RangeJoin::Done;
    }
    if (stopped()) {
        return RangeJoin::GoOn;
    }
    if (reader.failed()) {
        return RangeJoin::Failed;
    }
    for (std::size_t i = 1; i < count; ++i) {
        Worker& w = workers[i - 1];
        if (started[i]) {
            w.thread.join();
        } else {
            work(w, i);
        }
        if (stopped()) {
            return RangeJoin::GoOn;
        }
        const RangeJoin joined = scan.join(w.range, reader.file(), edges[i], edges[i + 1], w.failed);
        if (joined != RangeJoin::GoOn) {
            return joined;
        }
    }
    return RangeJoin::GoOn;
}

} // namespace detail

/// Walks the parts of the backup at \p chosen (trimmed, not empty) in order: the chosen file, then, for a
/// .001 file, each further part while it exists. Each part passes CheckPart and is then read block by
/// block into \p scan, which returns false to stop the whole walk; a RangeScan may have a large part read in
/// ranges on several threads (\p plan). A part that cannot be read to its end ends the walk as not available.
/// \p watch reports how far the walk has come and can stop it.
template <typename Scan>
PartWalkEnd WalkParts(const std::string& chosen, Scan&& scan, const ReadPlan& plan = {}, const WalkWatch& watch = {}) {
    // Relaxed: another thread only reads the counts to show them, and a stop needs no data with it.
    const auto stopped = [&watch] { return watch.stop != nullptr && watch.stop->load(std::memory_order_relaxed); };
    const ScanThreadHold hold;
    const PartSet parts(chosen);
    // The reader stops before its next read too: reading ahead, it may be a few blocks in front of the scan.
    PartReader reader(plan.blockSize, plan.readAhead, watch.stop);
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
        bool inRanges = false;
        if constexpr (RangeScan<std::remove_cvref_t<Scan>>) {
            // Asked for a number of threads, the part gets them; otherwise as many as the processors have free.
            std::int64_t count = RangesWorthIt(reader.size(), plan, plan.threads != 0 ? plan.threads : ~0U);
            const unsigned taken = plan.threads != 0 ? 0 : TakeScanThreads(static_cast<unsigned>(count - 1));
            const detail::ScanThreadsTaken held{taken};
            if (plan.threads == 0) {
                count = taken + 1;
            }
            if (const std::vector<std::int64_t> edges = RangeEdges(reader.size(), plan, count); edges.size() > 2) {
                inRanges = true;
                const RangeJoin joined = detail::ScanRanges(scan, reader, edges, plan, watch, stopped);
                if (joined == RangeJoin::Done || stopped()) {
                    return {};
                }
                if (joined == RangeJoin::Failed) {
                    return {PartCheck::NotAvailable, current};
                }
            }
        }
        if (!inRanges) {
            if (!detail::ScanBlocks(scan, reader, watch, stopped)) {
                return {};
            }
            if (stopped()) {
                return {};
            }
            if (reader.failed()) {
                return {PartCheck::NotAvailable, current};
            }
        }
        if (!parts.hasPartAfter(k) || !FileExists(parts.partPath(k + 1))) {
            return {};
        }
    }
}

} // namespace quorvix
