#include "engine/part_reader.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quorvix {
namespace {

constexpr std::size_t kCacheLine = 64;
// Longer than a block takes to read or scan, far shorter than a slice of a busy processor.
constexpr auto kSpinLimit = std::chrono::microseconds(100);

void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

} // namespace

PartReader::PartReader(std::size_t blockSize, bool readAhead, const std::atomic<bool>* stop)
    : m_blockSize(std::max<std::size_t>(blockSize, 1)), m_readAhead(readAhead), m_stop(stop) {}

PartReader::~PartReader() {
    finishReadAhead();
}

bool PartReader::stopped() const {
    // Relaxed: a stop needs no data with it.
    return m_stop != nullptr && m_stop->load(std::memory_order_relaxed);
}

void PartReader::finishReadAhead() {
    if (!m_reader.joinable()) {
        return;
    }
    m_quit.store(true);
    wake();
    m_reader.join();
}

void PartReader::closeAtEnd() {
    // A part ended early for its first range stays open for the readers of the others.
    if (m_end == m_size) {
        m_file.close();
    }
}

void PartReader::reset() {
    finishReadAhead();
    m_failed = false;
    m_holding = false;
    m_started = false;
    m_open = false;
    m_source = nullptr;
    m_produced.store(0);
    m_released.store(0);
    m_ended.store(false);
    m_endFailed.store(false);
    m_quit.store(false);
    m_taken = 0;
    m_begin = 0;
    m_end = 0;
}

bool PartReader::open(const std::string& path) {
    reset();
    if (!m_file.open(path)) {
        m_size = 0;
        return false;
    }
    m_size = m_file.size();
    m_end = m_size;
    m_open = true;
    const std::size_t slots = m_readAhead ? kRingSlots : 1;
    // A small part needs no more room than it has bytes.
    const auto largest =
        static_cast<std::size_t>(std::min<std::int64_t>(m_size, static_cast<std::int64_t>(m_blockSize)));
    const std::size_t stride = (largest + kLookAhead + kCacheLine - 1) / kCacheLine * kCacheLine;
    if (m_capacity < stride || m_slotCount < slots) {
        m_capacity = std::max(m_capacity, stride);
        m_slotCount = std::max(m_slotCount, slots);
        m_storage.assign(m_slotCount * m_capacity + kCacheLine, 0);
        const auto address = reinterpret_cast<std::uintptr_t>(m_storage.data());
        std::uint8_t* first = m_storage.data() + (kCacheLine - address % kCacheLine) % kCacheLine;
        for (std::size_t i = 0; i < m_slotCount; ++i) {
            m_slots[i].data = first + i * m_capacity;
        }
    }
    return true;
}

void PartReader::openRange(const fs::InputFile& source, std::int64_t begin, std::int64_t end) {
    reset();
    m_source = &source;
    m_size = source.size();
    m_begin = begin;
    m_end = std::min(end, m_size);
    m_open = true;
    const std::size_t stride = (m_blockSize + kLookAhead + kCacheLine - 1) / kCacheLine * kCacheLine;
    if (m_capacity < stride || m_slotCount < 1) {
        m_capacity = std::max(m_capacity, stride);
        m_slotCount = std::max<std::size_t>(m_slotCount, 1);
        m_storage.assign(m_slotCount * m_capacity + kCacheLine, 0);
        const auto address = reinterpret_cast<std::uintptr_t>(m_storage.data());
        std::uint8_t* first = m_storage.data() + (kCacheLine - address % kCacheLine) % kCacheLine;
        for (std::size_t i = 0; i < m_slotCount; ++i) {
            m_slots[i].data = first + i * m_capacity;
        }
    }
}

PartReader::Fill PartReader::fill(Slot& slot, const Slot* previous) {
    // The look-ahead of the block before is the start of this one.
    std::size_t carried = 0;
    std::int64_t offset = m_begin;
    if (previous != nullptr) {
        carried = previous->filled - previous->length;
        offset = previous->offset + static_cast<std::int64_t>(previous->length);
        std::memmove(slot.data, previous->data + previous->length, carried);
    }
    if (offset >= m_end) {
        return Fill::End;
    }
    const auto length =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(m_blockSize), m_end - offset));
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(length + kLookAhead), m_size - offset));
    std::size_t filled = carried;
    if (m_source != nullptr && filled < wanted) {
        if (!m_source->readExactAt(slot.data + filled, wanted - filled, offset + static_cast<std::int64_t>(filled))) {
            return Fill::Failed;
        }
        filled = wanted;
    }
    while (filled < wanted) {
        const std::int64_t n = m_file.read(slot.data + filled, wanted - filled);
        if (n <= 0) {
            // An error, or the part ending before the length it had when it was opened.
            return Fill::Failed;
        }
        filled += static_cast<std::size_t>(n);
    }
    if (filled < length + kLookAhead) {
        std::memset(slot.data + filled, 0, length + kLookAhead - filled);
    }
    slot.length = length;
    slot.offset = offset;
    slot.filled = filled;
    return Fill::Block;
}

template <typename Ready> void PartReader::await(Ready ready) {
    // Spun on a while first: a thread put to sleep takes as long to wake as a block takes to read.
    const auto until = std::chrono::steady_clock::now() + kSpinLimit;
    for (unsigned spins = 1;; ++spins) {
        if (ready()) {
            return;
        }
        SpinPause();
        if (spins % 64 == 0 && std::chrono::steady_clock::now() > until) {
            break;
        }
    }
    // Counted as a sleeper before the last look: a count changed after it is followed by a wake (wake()).
    std::unique_lock lock(m_mutex);
    m_sleepers.fetch_add(1);
    m_change.wait(lock, ready);
    m_sleepers.fetch_sub(1);
}

void PartReader::wake() {
    if (m_sleepers.load() > 0) {
        // Taken and let go, so that a sleeper between its last look and its sleep is asleep before the notice.
        { const std::lock_guard lock(m_mutex); }
        m_change.notify_all();
    }
}

void PartReader::readAhead() {
    const Slot* previous = nullptr;
    Fill result = Fill::End;
    for (std::size_t k = 0;; ++k) {
        // Slot k's buffer is free once the scan has given back block k - kRingSlots.
        await([this, k] { return m_quit.load() || k - m_released.load() < kRingSlots; });
        if (m_quit.load() || stopped()) {
            result = Fill::End;
            break;
        }
        Slot& slot = m_slots[k % kRingSlots];
        result = fill(slot, previous);
        if (result != Fill::Block) {
            break;
        }
        m_produced.store(k + 1);
        wake();
        previous = &slot;
    }
    closeAtEnd();
    m_endFailed.store(result == Fill::Failed);
    m_ended.store(true);
    wake();
}

bool PartReader::next(Block& block) {
    if (!m_started) {
        m_started = true;
        if (m_readAhead && m_open && m_source == nullptr) {
            try {
                m_reader = std::thread([this] { readAhead(); });
            } catch (const std::system_error&) {
                // Without a thread to be had, each block is read when it is asked for.
            }
        }
    }
    const Slot* slot = nullptr;
    if (m_reader.joinable()) {
        if (m_holding) {
            m_released.store(m_taken);
            m_holding = false;
            wake();
        }
        await([this] { return m_produced.load() > m_taken || m_ended.load(); });
        // Ended is set after the last count: a count read after it is final.
        if (m_produced.load() == m_taken) {
            m_failed = m_endFailed.load();
            return false;
        }
        slot = &m_slots[m_taken % kRingSlots];
        ++m_taken;
        m_holding = true;
    } else {
        if (m_failed || !m_open) {
            return false;
        }
        Slot& only = m_slots[0];
        const Fill result = fill(only, m_holding ? &only : nullptr);
        m_holding = result == Fill::Block;
        if (result != Fill::Block) {
            m_failed = result == Fill::Failed;
            m_open = false;
            closeAtEnd();
            return false;
        }
        slot = &only;
    }
    block.data = slot->data;
    block.length = slot->length;
    block.offset = slot->offset;
    block.partSize = m_size;
    return true;
}

} // namespace quorvix
