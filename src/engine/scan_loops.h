#pragma once

// The per-block loops of the scans, one instance per kernel. Included by the ordinary engine code and by
// the translation unit compiled for AVX2, so nothing here may have external linkage or instantiate a
// library template: the linker could otherwise pick the AVX2 build of it for every caller.

#include "engine/part_reader.h"
#include "engine/scan_state.h"

#include <cstdint>

namespace quorvix {
namespace {

constexpr int kVersionNameLength = 17;

// Where ACCDATA\ can start, the exact count is brought up to that name's last byte.
template <typename Kernel> bool versionBlock(VersionState& s, const Block& block) {
    const std::int64_t lastByte = block.partSize - 1;
    if (block.offset == 0 && s.startPart(block)) {
        return false;
    }
    for (std::size_t c = 0; c < block.length; c += 64) {
        std::uint64_t starts = Kernel::nameStarts(block.data + c);
        if (block.length - c < 64) {
            starts &= (std::uint64_t{1} << (block.length - c)) - 1;
        }
        while (starts != 0) {
            const std::int64_t at = block.offset + static_cast<std::int64_t>(c) + __builtin_ctzll(starts);
            const std::int64_t end = at + kVersionNameLength - 1;
            if (s.advance(block, at, end < lastByte ? end : lastByte)) {
                return false;
            }
            starts &= starts - 1;
        }
    }
    // Leave the count at the block's end: the next block no longer holds these bytes.
    const std::int64_t blockEnd = block.offset + static_cast<std::int64_t>(block.length);
    return !s.advance(block, blockEnd, blockEnd - 1);
}

// The bytes i of the chunk at \p p whose record has the entry layout's zeros at 259 to 263 and a non-zero
// byte at 264: the only backslashes worth a closer look. Reads p[259..386].
template <typename Kernel> std::uint64_t layoutMatches(const std::uint8_t* p) {
    const std::uint64_t near = Kernel::zeroMask(p + 259); // bit j: byte 259 + j is zero
    const std::uint64_t far = Kernel::zeroMask(p + 323);  // bit j: byte 323 + j is zero
    std::uint64_t match = near;
    for (unsigned k = 1; k <= 4; ++k) {
        match &= (near >> k) | (far << (64 - k));
    }
    return match & ~((near >> 5) | (far << 59));
}

// Runs longer than this many zero bytes mark damage.
constexpr std::int64_t kLongestHarmlessRun = 265;

// A run longer than 265 bytes spans chunk edges (a chunk is 64), so the loop follows only the runs that
// touch an edge: where one leaves a chunk it notes the start, where one comes into a chunk and ends there it
// knows the length. It does so without branches; only a "\" or the end of a long run (damage) takes the
// slow way, and both are rare.
template <typename Kernel> void listingBlock(ListingState& s, const Block& block) {
    if (block.offset == 0) {
        s.startPart(block);
    }
    // Locals, not members: stores through the byte pointers could otherwise alias them on every chunk.
    const std::uint8_t* const data = block.data;
    const std::size_t length = block.length;
    const std::int64_t offset = block.offset;
    const std::int64_t partsBefore = s.partsBefore;
    bool inRun = s.inRun;
    std::int64_t runStart = s.zeroRunStart; // 1-based position, in the part where it began
    std::int64_t runBegin = s.zeroRunBegin; // the same byte counted across all parts
    const auto chunkAt = [&](std::size_t c, std::size_t width, std::uint64_t valid) {
        std::uint64_t zeros = 0;
        std::uint64_t slashes = 0;
        Kernel::classify(data + c, zeros, slashes);
        zeros &= valid;
        slashes &= valid;
        const std::uint64_t nonZero = ~zeros & valid;
        const bool allZero = nonZero == 0;
        const std::int64_t chunk = offset + static_cast<std::int64_t>(c);
        const std::int64_t chunkInStream = partsBefore + chunk;
        if (slashes != 0 ||
            (inRun && !allZero && chunkInStream + __builtin_ctzll(nonZero) - runBegin > kLongestHarmlessRun)) {
            // Neither can happen in a chunk of zeros, so the chunk has a first non-zero byte.
            if (inRun) {
                s.damageCheck(runStart, chunkInStream + __builtin_ctzll(nonZero) - runBegin);
                inRun = false;
            }
            slashes &= layoutMatches<Kernel>(data + c);
            while (slashes != 0) {
                s.entryCheck(data + c + static_cast<std::size_t>(__builtin_ctzll(slashes)));
                slashes &= slashes - 1;
            }
        }
        // The zeros at the chunk's end: the whole chunk, or those after its last non-zero byte.
        const auto lastNonZero = static_cast<std::int64_t>(63 - __builtin_clzll(nonZero | 1));
        const std::int64_t trailing =
            allZero ? static_cast<std::int64_t>(width) : static_cast<std::int64_t>(width) - 1 - lastNonZero;
        const std::int64_t firstOfTrailing = static_cast<std::int64_t>(width) - trailing;
        const bool fresh = trailing > 0 && !(inRun && allZero);
        runStart = fresh ? chunk + firstOfTrailing + 1 : runStart;
        runBegin = fresh ? chunkInStream + firstOfTrailing : runBegin;
        inRun = trailing > 0;
    };
    std::size_t c = 0;
    for (; c + 64 <= length; c += 64) {
        chunkAt(c, 64, ~std::uint64_t{0});
    }
    if (c < length) {
        chunkAt(c, length - c, (std::uint64_t{1} << (length - c)) - 1);
    }
    s.inRun = inRun;
    s.zeroRunStart = runStart;
    s.zeroRunBegin = runBegin;
}

} // namespace
} // namespace quorvix
