#pragma once

#include "platform/file_system.h"

#include <cstddef>
#include <cstdint>
#include <string>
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

/// Reads one part file front to back, one block at a time, into a buffer small enough to stay in the
/// processor's cache while the block is scanned. Each block comes with a look-ahead window, so a scan can
/// look at the record that starts at any of its bytes without reading the file again: the window is the
/// start of the next block, read once and moved to the front of the buffer when that block's turn comes.
class PartReader {
public:
    /// Enough for an entry record (266 bytes from its first byte), for the version bytes 250 bytes after a
    /// name that starts in the block, and for the vector loads of a chunk's records (up to 387 bytes on).
    static constexpr std::size_t kLookAhead = 448;
    /// Small enough for the buffer to stay in a core's level-2 cache between the read and the scan.
    static constexpr std::size_t kDefaultBlockSize = std::size_t{256} << 10;

    explicit PartReader(std::size_t blockSize = kDefaultBlockSize);

    /// Opens a part; its length is fixed at this moment. False when it cannot be opened for reading.
    bool open(const std::string& path);
    /// The next block; false at the end of the part or when reading failed (see failed()). The previous
    /// block's bytes are no longer valid.
    bool next(Block& block);
    /// Whether reading stopped on an error, or because the part got shorter while it was read.
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] std::int64_t size() const { return m_size; }

private:
    fs::InputFile m_file;
    std::size_t m_blockSize;
    /// The buffer starts on a cache line: the copy from the page cache and the vector loads then never
    /// split a line at the buffer's start.
    std::vector<std::uint8_t> m_storage;
    std::uint8_t* m_buffer = nullptr;
    std::size_t m_capacity = 0;
    std::int64_t m_size = 0;
    std::int64_t m_offset = 0;  // part offset of the next block
    std::size_t m_carried = 0;  // bytes of the next block already at the front of the buffer
    std::size_t m_consumed = 0; // length of the block handed out last
    std::size_t m_filled = 0;   // bytes read into the buffer for that block, look-ahead included
    bool m_failed = false;
};

} // namespace quorvix
