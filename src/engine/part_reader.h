#pragma once

#include "fs/file_system.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvix {

/// One block of a part file handed to a scan.
struct Block {
    /// Bytes [offset, offset + length) of the part, followed by PartReader::kLookAhead readable bytes:
    /// the part's next bytes, or zeros where the part has ended.
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    std::int64_t offset = 0;
    /// Length of the whole part; the block is the part's last when offset + length reaches it.
    std::int64_t partSize = 0;

    [[nodiscard]] bool lastOfPart() const { return offset + static_cast<std::int64_t>(length) == partSize; }
};

/// Reads one part file front to back, one block at a time, into buffers small enough to stay in the
/// processor's cache while the block is scanned. Each block comes with a look-ahead window, so a scan can
/// look at the record that starts at any of its bytes without reading the file again: the window is the
/// start of the next block, read once and copied to the front of that block's buffer when it is read.
/// Read ahead, a thread fills a ring of such buffers while the scan works on the one it has; the blocks, the
/// reads the file sees and where reading fails are those of the reader without it.
class PartReader {
public:
    /// Enough for an entry record (266 bytes from its first byte), for the version bytes 250 bytes after a
    /// name that starts in the block, and for the vector loads of a chunk's records (up to 387 bytes on).
    static constexpr std::size_t kLookAhead = 448;
    /// Small enough for the buffer to stay in a core's level-2 cache between the read and the scan.
    static constexpr std::size_t kDefaultBlockSize = std::size_t{256} << 10;
    /// The buffers of the ring read ahead: one with the scan, the others being filled.
    static constexpr std::size_t kRingSlots = 4;

    /// With \p readAhead, each part is read on a thread of its own, a ring of blocks ahead of the scan. \p stop,
    /// when set, ends reading (as the end of the part would) before the next read once it holds true.
    explicit PartReader(std::size_t blockSize = kDefaultBlockSize, bool readAhead = false,
                        const std::atomic<bool>* stop = nullptr);
    ~PartReader();
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;
    PartReader(PartReader&&) = delete;
    PartReader& operator=(PartReader&&) = delete;

    /// Opens a part; its length is fixed at this moment. False when it cannot be opened for reading.
    bool open(const std::string& path);
    /// Reads only the blocks of bytes [begin, end) of the part open in \p source (read at offsets, so that several
    /// readers may share it), each with its look-ahead up to the part's end; \p begin is a multiple of the block
    /// size, so that the blocks are those of the whole part. Never reads ahead.
    void openRange(const fs::InputFile& source, std::int64_t begin, std::int64_t end);
    /// Ends the part opened last at \p end for the blocks (their look-ahead still goes on); before the first next().
    void endAt(std::int64_t end) { m_end = end; }
    /// The part opened last, for readers of its ranges.
    [[nodiscard]] const fs::InputFile& file() const { return m_file; }
    /// The next block; false at the end of the part or when reading failed (see failed()). The previous
    /// block's bytes are no longer valid.
    bool next(Block& block);
    /// Whether reading stopped on an error, or because the part got shorter while it was read.
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] std::int64_t size() const { return m_size; }

private:
    struct Slot {
        std::uint8_t* data = nullptr;
        std::size_t length = 0;
        std::int64_t offset = 0;
        std::size_t filled = 0; // bytes read into the buffer, look-ahead included
    };
    enum class Fill { Block, End, Failed };

    /// Reads the block after \p previous (null for the part's first) into \p slot; \p previous may be \p slot.
    Fill fill(Slot& slot, const Slot* previous);
    void readAhead();
    void finishReadAhead();
    [[nodiscard]] bool stopped() const;
    void reset();
    void closeAtEnd();

    fs::InputFile m_file;
    std::size_t m_blockSize;
    bool m_readAhead;
    const std::atomic<bool>* m_stop;
    /// Each buffer starts on a cache line: the copy from the page cache and the vector loads then never
    /// split a line at the buffer's start.
    std::vector<std::uint8_t> m_storage;
    std::array<Slot, kRingSlots> m_slots{};
    std::size_t m_slotCount = 0; // 1 without read-ahead
    std::size_t m_capacity = 0;  // of each buffer
    std::int64_t m_size = 0;
    std::int64_t m_begin = 0;                // part offset of the first block
    std::int64_t m_end = 0;                  // and the end of the last
    const fs::InputFile* m_source = nullptr; // the file of a range, read at offsets; m_file otherwise
    bool m_open = false;                     // whether blocks are left to read
    bool m_started = false;                  // whether the first block has been asked for
    bool m_holding = false;                  // whether the scan holds the slot handed out last
    bool m_failed = false;

    // Read ahead: the reader thread fills the slots of blocks [m_released + 1, m_produced) of the ring, m_produced
    // counting the blocks filled since open, m_taken those handed out and m_released those given back (the scan
    // holds at most one). A block takes about as long to read as the handing over of a sleeping thread's turn,
    // so each side first spins a while on the counts and sleeps only when the other has fallen well behind.
    /// Waits until \p ready() holds.
    template <typename Ready> void await(Ready ready);
    /// Wakes the other side if it sleeps: after a count it may be waiting for has changed.
    void wake();

    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_change;
    std::atomic<int> m_sleepers{0};
    std::atomic<std::size_t> m_produced{0};
    std::atomic<std::size_t> m_released{0};
    std::atomic<bool> m_ended{false};     // the reader thread has filled its last slot
    std::atomic<bool> m_endFailed{false}; // ... and stopped on a failed read
    std::atomic<bool> m_quit{false};      // the scan wants no more blocks
    std::size_t m_taken = 0;
};

} // namespace quorvix
