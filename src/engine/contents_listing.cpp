#include "engine/contents_listing.h"

#include "engine/part_walk.h"
#include "engine/scan_kernels.h"
#include "engine/scan_options.h"
#include "shared/text_helpers.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace quorvix {
namespace {

// Runs longer than this many zero bytes mark damage.
constexpr std::int64_t kLongestHarmlessRun = 265;

// Length of the entry name anchored at \p r ("\" included), or 0 when the record is no entry.
std::size_t entryNameLength(const std::uint8_t* r) {
    if (r[264] == 0 || r[259] != 0 || r[260] != 0 || r[261] != 0 || r[262] != 0 || r[263] != 0) {
        return 0;
    }
    bool dot = false;
    std::size_t i = 1;
    for (; r[i] != 0; ++i) { // ends at r[259] at the latest
        if (r[i] < 0x20) {
            return 0;
        }
        if (r[i] == '.' && i >= 2) {
            dot = true;
        }
    }
    return i >= 6 && dot ? i : 0;
}

// The listing's byte rule, driven by events rather than bytes: each 64-byte chunk is classified into zero
// bytes and backslashes, and only the bytes where something happens are looked at: the first zero of a
// run, the first non-zero byte after a run (the damage check), and every "\" (the entry check).
template <typename Kernel> struct ListingScan {
    BackupInfo& info;
    std::int64_t zeroRunStart = 0; // 1-based position, in the part where it began, of the run's first zero
    std::int64_t zeroRunBegin = 0; // the same byte counted across all parts, for runs that span parts
    bool lastWasZero = false;      // whether the byte before the next one is a zero (carried everywhere)
    std::int64_t partsBefore = 0;  // bytes of the parts before the current one
    std::int64_t currentPart = 0;  // size of the current part
    std::int64_t markedEntries = 0;
    std::size_t longestName = 0;
    bool currentMarked = false;

    void damageCheck(std::int64_t zeroRun) {
        if (zeroRun > kLongestHarmlessRun && info.ContentsCount > 0) {
            std::string& line = info.ContentsLines.back();
            line += currentMarked ? " " : " <== CORRUPT ";
            line += std::to_string(zeroRunStart);
            line += '/';
            line += std::to_string(zeroRun);
            if (!currentMarked) {
                ++markedEntries;
                currentMarked = true;
            }
        }
    }

    void entryCheck(const std::uint8_t* r) {
        const std::size_t length = entryNameLength(r);
        if (length == 0) {
            return;
        }
        longestName = std::max(longestName, length);
        info.ContentsLines.emplace_back(reinterpret_cast<const char*>(r), length);
        ++info.ContentsCount;
        currentMarked = false;
    }

    bool operator()(const Block& block) {
        if (block.offset == 0) {
            partsBefore += currentPart;
            currentPart = block.partSize;
        }
        for (std::size_t c = 0; c < block.length; c += 64) {
            std::uint64_t zeros = 0;
            std::uint64_t slashes = 0;
            Kernel::classify(block.data + c, zeros, slashes);
            const std::size_t width = std::min<std::size_t>(64, block.length - c);
            const std::uint64_t valid = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
            zeros &= valid;
            slashes &= valid;
            const std::uint64_t afterZero = (zeros << 1) | static_cast<std::uint64_t>(lastWasZero);
            const std::uint64_t runStarts = zeros & ~afterZero;
            const std::uint64_t runEnds = ~zeros & valid & afterZero;
            lastWasZero = ((zeros >> (width - 1)) & 1) != 0;

            std::uint64_t events = runStarts | runEnds | slashes;
            while (events != 0) {
                const int bit = std::countr_zero(events);
                const std::uint64_t one = std::uint64_t{1} << bit;
                const std::int64_t offset = block.offset + static_cast<std::int64_t>(c) + bit;
                if ((runStarts & one) != 0) {
                    zeroRunStart = offset + 1;
                    zeroRunBegin = partsBefore + offset;
                }
                if ((runEnds & one) != 0) {
                    damageCheck(partsBefore + offset - zeroRunBegin);
                }
                if ((slashes & one) != 0) {
                    entryCheck(block.data + c + static_cast<std::size_t>(bit));
                }
                events &= events - 1;
            }
        }
        return true;
    }

    [[nodiscard]] std::string summary() const {
        std::string text =
            std::to_string(info.ContentsCount) + " file name" + (info.ContentsCount == 1 ? "" : "s") + " found";
        if (markedEntries > 0) {
            text +=
                " of which " + std::to_string(markedEntries) + (markedEntries == 1 ? " is CORRUPT" : " are CORRUPT");
        }
        text += " - Max name size is " + std::to_string(longestName);
        return text;
    }
};

template <typename Kernel> bool listContents(const std::string& chosen, BackupInfo& info, std::size_t blockSize) {
    ListingScan<Kernel> scan{info};
    const PartWalkEnd end = WalkParts(chosen, scan, blockSize);
    if (end.problem != PartCheck::Ok) {
        info.ContentsLines[0] = PartCheckText(end.problem, end.path);
        return false;
    }
    info.ContentsLines[0] = scan.summary();
    return true;
}

} // namespace

bool ListBackupContents(const std::string& path, BackupInfo& info, const ScanOptions& options) {
    info.ContentsLines.assign(1, std::string());
    info.ContentsCount = 0;

    const std::string chosen = TrimSpaces(path);
    if (chosen.empty()) {
        info.ContentsLines[0] = "File name is blank";
        return false;
    }
#if defined(QUORVIX_HAVE_SSE2)
    if (options.kernel != ScanKernel::Portable) {
        return listContents<kernels::Sse2>(chosen, info, options.blockSize);
    }
#endif
    return listContents<kernels::Portable>(chosen, info, options.blockSize);
}

bool ListBackupContents(const std::string& path, BackupInfo& info) {
    return ListBackupContents(path, info, ScanOptions{});
}

bool ListBackupContents(const std::string& path) {
    return ListBackupContents(path, TheBackupInfo());
}

} // namespace quorvix
