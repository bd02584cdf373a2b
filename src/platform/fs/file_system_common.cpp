// The parts of the file layer that every backend shares: they use only the layer's own interface.

#include "platform/file_system.h"

namespace quorvix::fs {

InputFile::~InputFile() {
    close();
}

// The handle changes owner: other is left with kNoHandle, so the two objects never close the same
// handle. The remaining fields are plain copies.
InputFile::InputFile(InputFile&& other) noexcept
    : m_handle(other.m_handle), m_size(other.m_size), m_position(other.m_position), m_failReadAt(other.m_failReadAt),
      m_readDelayMicroseconds(other.m_readDelayMicroseconds) {
    other.m_handle = kNoHandle;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    // Without this test, moving an object onto itself would close the very handle it is meant to
    // keep. For two objects, the handle held so far is closed before it is overwritten.
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        m_size = other.m_size;
        m_position = other.m_position;
        m_failReadAt = other.m_failReadAt;
        m_readDelayMicroseconds = other.m_readDelayMicroseconds;
        other.m_handle = kNoHandle;
    }
    return *this;
}

OutputFile::~OutputFile() {
    discard();
}

std::string OutputFile::writtenPath() const {
    return m_temp.empty() ? std::string() : FromNativePath(m_temp);
}

// The bytes gather in data and reach content only once a read returns 0, so a failure part way
// leaves content as it was. An empty file succeeds and empties content.
bool ReadWholeFile(const std::string& path, std::string& content) noexcept {
    try {
        InputFile file;
        if (!file.open(path)) {
            return false;
        }
        std::string data;
        char buffer[65536];
        for (;;) {
            const std::int64_t n = file.read(buffer, sizeof buffer);
            // Tested before the cast below, which would turn a negative count into a huge size.
            if (n < 0) {
                return false;
            }
            if (n == 0) {
                break;
            }
            data.append(buffer, static_cast<std::size_t>(n));
        }
        content = std::move(data);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace quorvix::fs
