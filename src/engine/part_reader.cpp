#include "engine/part_reader.h"

#include <algorithm>
#include <cstring>

namespace quorvix {

PartReader::PartReader(std::size_t blockSize) : m_blockSize(std::max<std::size_t>(blockSize, 1)) {}

bool PartReader::open(const std::string& path) {
    m_failed = false;
    m_bufferOffset = 0;
    m_filled = 0;
    m_emitted = 0;
    if (!m_file.open(path)) {
        m_size = 0;
        return false;
    }
    m_size = m_file.size();
    if (m_buffer.size() != m_blockSize + kLookAhead) {
        m_buffer.assign(m_blockSize + kLookAhead, 0);
    }
    return true;
}

bool PartReader::fill() {
    const std::int64_t end = m_bufferOffset + static_cast<std::int64_t>(m_filled);
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(m_buffer.size() - m_filled), m_size - end));
    std::size_t got = 0;
    while (got < wanted) {
        const std::int64_t n = m_file.read(m_buffer.data() + m_filled + got, wanted - got);
        if (n <= 0) {
            // An error, or the part ended before the length it had when it was opened.
            m_failed = true;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    m_filled += got;
    return true;
}

bool PartReader::next(Block& block) {
    if (m_failed || !m_file.isOpen()) {
        return false;
    }
    // Drop what was handed out last time; its look-ahead becomes the front of the buffer.
    if (m_emitted > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_emitted, m_filled - m_emitted);
        m_bufferOffset += static_cast<std::int64_t>(m_emitted);
        m_filled -= m_emitted;
        m_emitted = 0;
    }
    if (!fill()) {
        m_file.close();
        return false;
    }
    if (m_filled == 0) {
        m_file.close();
        return false;
    }
    const std::size_t length = std::min(m_blockSize, m_filled);
    if (m_filled < length + kLookAhead) {
        // Only at the end of the part: the look-ahead past it reads as zeros.
        std::memset(m_buffer.data() + m_filled, 0, length + kLookAhead - m_filled);
    }
    m_emitted = length;
    block.data = m_buffer.data();
    block.length = length;
    block.offset = m_bufferOffset;
    block.partSize = m_size;
    return true;
}

} // namespace quorvix
