#pragma once

#include "platform/file_system.h"

#include <array>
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

/// Reads one part file front to back in large blocks. Each block comes with a look-ahead window, so a
/// scan can look at the record that starts at any of its bytes without reading the file again. A part of
/// more than one large block is read ahead on a second thread while the caller scans, so reading and
/// scanning overlap; the caller sees the blocks in order, on its own thread, as if they were read in turn.
class PartReader {
public:
    /// Enough for an entry record (266 bytes from its first byte), for the version bytes 250 bytes after a
    /// name that starts in the block, and for the vector loads of a chunk's records (up to 387 bytes on).
    static constexpr std::size_t kLookAhead = 448;
    static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 20;
    /// Blocks smaller than this are read on the caller's thread: handing them over would cost more than
    /// reading them.
    static constexpr std::size_t kSmallestReadAheadBlock = std::size_t{64} << 10;

    explicit PartReader(std::size_t blockSize = kDefaultBlockSize);
    ~PartReader();
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;

    /// Opens a part; its length is fixed at this moment. False when it cannot be opened for reading.
    bool open(const std::string& path);
    /// The next block; false at the end of the part or when reading failed (see failed()). The previous
    /// block's bytes are no longer valid.
    bool next(Block& block);
    /// Whether reading stopped on an error, or because the part got shorter while it was read.
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] std::int64_t size() const { return m_size; }

private:
    enum class SlotState { Free, Ready, Failed };
    struct Slot {
        std::vector<std::uint8_t> bytes;
        SlotState state = SlotState::Free;
    };
    static constexpr std::size_t kSlots = 3;

    /// The slot of block \p index: one of three while reading ahead, else always the first.
    Slot& slotOf(std::int64_t index);
    /// Reads block \p index into its slot: its bytes and the look-ahead, zeros past the part's end.
    bool readBlock(std::int64_t index);
    void readAhead();
    void stop();

    fs::InputFile m_file;
    std::size_t m_blockSize;
    std::int64_t m_size = 0;
    std::int64_t m_blocks = 0;    // blocks in the part
    std::int64_t m_nextBlock = 0; // the block next() hands out next
    bool m_holding = false;       // whether the caller holds the slot of block m_nextBlock - 1
    bool m_failed = false;
    std::array<Slot, kSlots> m_slots;

    // Read-ahead: block i goes to slot i % kSlots once the caller has let go of the block before it there.
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_readingAhead = false; // whether the reader thread runs for this part
};

} // namespace quorvix
