#include "engine/data_version.h"

#include "engine/part_walk.h"
#include "engine/scan_kernels.h"
#include "engine/scan_options.h"
#include "engine/version_table.h"
#include "shared/text_helpers.h"

#include <array>
#include <bit>

namespace quorvix {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHex(std::string& out, std::uint8_t b) {
    if (b >= 0x10) {
        out += kHexDigits[b >> 4];
    }
    out += kHexDigits[b & 0x0F];
}

constexpr int kKeyLength = static_cast<int>(kVersionKeyName.size());
// The version bytes lie 249 and 250 bytes after the last character of the name.
constexpr std::int64_t kVersionByteDistance = 249;
constexpr int kFolderMatched = 8; // "ACCDATA\" just matched

constexpr std::uint8_t keyByte(int i) {
    return static_cast<std::uint8_t>(kVersionKeyName[static_cast<std::size_t>(i)]);
}

// Bytes that can take part in a match. Any other byte leaves the match count at 0, so the search can be
// resumed exactly after such a byte without knowing anything that came before it.
constexpr std::array<bool, 256> kNameBytes = [] {
    std::array<bool, 256> table{};
    for (int x = 0; x < 256; ++x) {
        for (int i = 0; i < kKeyLength; ++i) {
            if (ByteMatchesUpper(static_cast<std::uint8_t>(x), keyByte(i))) {
                table[static_cast<std::size_t>(x)] = true;
            }
        }
    }
    return table;
}();

// The search for the name: the byte-by-byte match count, run only where a match can end. A vector
// filter finds where "ACCDATA\" can start ("A" or "a" with a "\" seven bytes on); the exact count is then
// brought up to that candidate's last byte, restarting after the last byte that cannot be in the name.
// Every byte is counted at most once, so the work stays linear even on hostile input.
template <typename Kernel> struct VersionScan {
    int matched = 0;      // the match count, carried across blocks and parts
    std::int64_t run = 0; // part offset of the next byte the count has not seen
    bool found = false;
    std::uint8_t b0 = 0;
    std::uint8_t b1 = 0;

    // Brings the count up to part offset \p target (inclusive). Bytes in [run, resumeBefore) may be skipped
    // up to the last one that resets the count.
    bool advance(const Block& block, std::int64_t resumeBefore, std::int64_t target) {
        if (target < run) {
            return false;
        }
        // The byte at part offset \p at; the block holds every offset from block.offset to target + 250.
        const auto byteAt = [&block](std::int64_t at) {
            return block.data[static_cast<std::size_t>(at - block.offset)];
        };
        for (std::int64_t r = resumeBefore - 1; r >= run; --r) {
            if (!kNameBytes[byteAt(r)]) {
                matched = 0;
                run = r + 1;
                break;
            }
        }
        for (; run <= target; ++run) {
            const std::uint8_t x = byteAt(run);
            if (matched > 0 && ByteMatchesUpper(x, keyByte(matched))) {
                if (++matched == kKeyLength) {
                    b0 = byteAt(run + kVersionByteDistance);
                    b1 = byteAt(run + kVersionByteDistance + 1);
                    found = true;
                    return true;
                }
            } else if (ByteMatchesUpper(x, keyByte(0))) {
                // After "ACCDATA\" an "A" does not restart the match: the count falls to 0.
                matched = matched == kFolderMatched ? 0 : 1;
            } else {
                matched = 0;
            }
        }
        return false;
    }

    bool operator()(const Block& block) {
        const std::int64_t lastByte = block.partSize - 1;
        if (block.offset == 0) {
            run = 0;
            // A name begun at the end of the previous part can only end in the first bytes of this one.
            if (matched > 0 && advance(block, 0, std::min<std::int64_t>(kKeyLength - 2, lastByte))) {
                return false;
            }
        }
        for (std::size_t c = 0; c < block.length; c += 64) {
            std::uint64_t starts = Kernel::nameStarts(block.data + c);
            if (block.length - c < 64) {
                starts &= (std::uint64_t{1} << (block.length - c)) - 1;
            }
            while (starts != 0) {
                const std::int64_t s = block.offset + static_cast<std::int64_t>(c) + std::countr_zero(starts);
                if (advance(block, s, std::min<std::int64_t>(s + kKeyLength - 1, lastByte))) {
                    return false;
                }
                starts &= starts - 1;
            }
        }
        // Leave the count at the block's end: the next block no longer holds these bytes.
        const std::int64_t end = block.offset + static_cast<std::int64_t>(block.length);
        return !advance(block, end, end - 1);
    }
};

template <typename Kernel> std::string searchVersion(const std::string& chosen, std::size_t blockSize) {
    VersionScan<Kernel> scan;
    WalkParts(chosen, scan, blockSize);
    if (!scan.found) {
        return {};
    }
    return VersionForKey(VersionKey(scan.b0, scan.b1));
}

} // namespace

bool ScanKernelAvailable(ScanKernel kernel) {
#if defined(QUORVIX_HAVE_SSE2)
    (void)kernel;
    return true;
#else
    return kernel != ScanKernel::Sse2;
#endif
}

std::string VersionKey(std::uint8_t b0, std::uint8_t b1) {
    std::string key;
    appendHex(key, b0);
    appendHex(key, b1);
    return key;
}

std::string VersionForKey(std::string_view key) {
    for (const VersionTableRow& row : kVersionTable) {
        if (row.key == key) {
            return std::string(row.version);
        }
    }
    return "h" + std::string(key);
}

std::string GetDataVersion(const std::string& path, const ScanOptions& options) {
    const std::string chosen = TrimSpaces(path);
    if (chosen.empty()) {
        return {};
    }
#if defined(QUORVIX_HAVE_SSE2)
    if (options.kernel != ScanKernel::Portable) {
        return searchVersion<kernels::Sse2>(chosen, options.blockSize);
    }
#endif
    return searchVersion<kernels::Portable>(chosen, options.blockSize);
}

std::string GetDataVersion(const std::string& path) {
    return GetDataVersion(path, ScanOptions{});
}

} // namespace quorvix
