#include "engine/part_reader.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace quorvix {

PartReader::PartReader(std::size_t blockSize) : m_blockSize(std::max<std::size_t>(blockSize, 1)) {}

PartReader::~PartReader() {
    stop();
}

void PartReader::stop() {
    if (m_reader.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_reader.join();
    }
    m_stopping = false;
    m_readingAhead = false;
    m_file.close();
}

bool PartReader::open(const std::string& path) {
    stop();
    m_failed = false;
    m_nextBlock = 0;
    m_holding = false;
    for (Slot& slot : m_slots) {
        slot.state = SlotState::Free;
    }
    if (!m_file.open(path)) {
        m_size = 0;
        m_blocks = 0;
        return false;
    }
    m_size = m_file.size();
    const auto blockSize = static_cast<std::int64_t>(m_blockSize);
    m_blocks = (m_size + blockSize - 1) / blockSize;
    const bool readAhead = m_blocks > 1 && m_blockSize >= kSmallestReadAheadBlock;
    // A slot holds one block and its look-ahead; a small part needs no more room than it has bytes.
    const std::size_t slotBytes = static_cast<std::size_t>(std::min(m_size, blockSize)) + kLookAhead;
    for (std::size_t i = 0; i < (readAhead ? kSlots : 1); ++i) {
        if (m_slots[i].bytes.size() < slotBytes) {
            m_slots[i].bytes.resize(slotBytes);
        }
    }
    if (readAhead) {
        // Settled before the thread starts: both threads use it to find a block's slot.
        m_readingAhead = true;
        try {
            m_reader = std::thread(&PartReader::readAhead, this);
        } catch (const std::system_error&) {
            m_readingAhead = false; // no thread to be had: next() reads each block itself
        }
    }
    return true;
}

PartReader::Slot& PartReader::slotOf(std::int64_t index) {
    return m_slots[m_readingAhead ? static_cast<std::size_t>(index % static_cast<std::int64_t>(kSlots)) : 0];
}

bool PartReader::readBlock(std::int64_t index) {
    Slot& slot = slotOf(index);
    const std::int64_t offset = index * static_cast<std::int64_t>(m_blockSize);
    const std::int64_t left = m_size - offset;
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(m_blockSize + kLookAhead), left));
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(m_blockSize), left));
    // The part ending before the length it had when it was opened is an error like any other.
    const bool ok = m_file.readExactAt(slot.bytes.data(), wanted, offset);
    if (wanted < length + kLookAhead) {
        std::memset(slot.bytes.data() + wanted, 0, length + kLookAhead - wanted);
    }
    return ok;
}

void PartReader::readAhead() {
    for (std::int64_t index = 0; index < m_blocks; ++index) {
        Slot& slot = slotOf(index);
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping || slot.state == SlotState::Free; });
            if (m_stopping) {
                return;
            }
        }
        const bool ok = readBlock(index);
        {
            const std::lock_guard lock(m_mutex);
            slot.state = ok ? SlotState::Ready : SlotState::Failed;
        }
        m_changed.notify_all();
        if (!ok) {
            return;
        }
    }
}

bool PartReader::next(Block& block) {
    if (m_failed || !m_file.isOpen()) {
        return false;
    }
    if (m_holding) {
        {
            const std::lock_guard lock(m_mutex);
            slotOf(m_nextBlock - 1).state = SlotState::Free;
        }
        m_changed.notify_all();
        m_holding = false;
    }
    if (m_nextBlock >= m_blocks) {
        stop();
        return false;
    }
    Slot& slot = slotOf(m_nextBlock);
    if (m_readingAhead) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return slot.state != SlotState::Free; });
        m_failed = slot.state == SlotState::Failed;
    } else {
        m_failed = !readBlock(m_nextBlock);
    }
    if (m_failed) {
        stop();
        return false;
    }
    const std::int64_t offset = m_nextBlock * static_cast<std::int64_t>(m_blockSize);
    block.data = slot.bytes.data();
    block.length =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(m_blockSize), m_size - offset));
    block.offset = offset;
    block.partSize = m_size;
    ++m_nextBlock;
    m_holding = true;
    return true;
}

} // namespace quorvix
