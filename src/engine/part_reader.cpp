/*
 * Reads a part sequentially into one reused buffer, handing out blocks that are followed by a
 * look-ahead window. A successful open resets the position, and each next call first moves the
 * previous window to the front, then reads only what is still needed. Block data points into that
 * buffer, so it must be used before the following call.
 */
#include "engine/part_reader.h"

#include <algorithm>
#include <cstring>

namespace quorvix {

// At least 1, since a block of length 0 would never advance the offset.
PartReader::PartReader(std::size_t blockSize) : m_blockSize(std::max<std::size_t>(blockSize, 1)) {}

bool PartReader::open(const std::string& path) {
    m_failed = false;
    m_offset = 0;
    m_carried = 0;
    m_consumed = 0;
    m_filled = 0;
    if (!m_file.open(path)) {
        m_size = 0;
        return false;
    }
    m_size = m_file.size();
    // A small part needs no more room than it has bytes.
    const auto largest =
        static_cast<std::size_t>(std::min<std::int64_t>(m_size, static_cast<std::int64_t>(m_blockSize)));
    // The buffer only grows, so a later part that fits reuses it.
    if (m_capacity < largest + kLookAhead) {
        constexpr std::size_t kCacheLine = 64;
        m_storage.assign(largest + kLookAhead + kCacheLine, 0);
        const auto address = reinterpret_cast<std::uintptr_t>(m_storage.data());
        // Skips to the next multiple of 64: an address with remainder 16 moves up 48 bytes, and
        // the outer remainder keeps an aligned one in place.
        m_buffer = m_storage.data() + (kCacheLine - address % kCacheLine) % kCacheLine;
        m_capacity = largest + kLookAhead;
    }
    return true;
}

bool PartReader::next(Block& block) {
    if (m_failed || !m_file.isOpen()) {
        return false;
    }
    // The look-ahead of the block handed out last is the start of this one.
    if (m_consumed > 0) {
        m_carried = m_filled - m_consumed;
        // The ranges can overlap when the block is shorter than the window, hence memmove.
        std::memmove(m_buffer, m_buffer + m_consumed, m_carried);
        m_offset += static_cast<std::int64_t>(m_consumed);
        m_consumed = 0;
    }
    const std::int64_t left = m_size - m_offset;
    if (left <= 0) {
        m_file.close();
        return false;
    }
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(m_blockSize), left));
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length + kLookAhead), left));
    std::size_t filled = m_carried;
    while (filled < wanted) {
        const std::int64_t n = m_file.read(m_buffer + filled, wanted - filled);
        if (n <= 0) {
            // An error, or the part ending before the length it had when it was opened.
            m_failed = true;
            m_file.close();
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    // Overwrites stale bytes past the part's end: a 300-byte part read as one block gets zeros at
    // 300 to 747.
    if (filled < length + kLookAhead) {
        std::memset(m_buffer + filled, 0, length + kLookAhead - filled);
    }
    m_filled = filled;
    m_consumed = length;
    block.data = m_buffer;
    block.length = length;
    block.offset = m_offset;
    block.partSize = m_size;
    return true;
}

} // namespace quorvix
