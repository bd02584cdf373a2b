#pragma once

// Several files replaced as one. Each file is written beside its target and renamed into place
// (ReplaceFileAtomically), and what it held before is kept, so that when a later one fails every file written so
// far can be put back as it was. Standard C++ over the file layer; nothing here throws.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::fs {

class FileTransaction {
public:
    /// The step at which a write failed; the file is then as it was.
    enum class Step {
        ReadPrevious, ///< the file there could not be read (or is not a regular file), so it could not be kept
        CreateFolder, ///< the target's folder could not be created
        Write,        ///< the new content could not be written beside the target, or not renamed into place
    };
    struct Failure {
        Step step = Step::Write;
        std::string reason; ///< the system's words, when it gave any
    };

    FileTransaction() = default;
    /// Leaves the files as they are: a caller that fails puts them back with rollBack.
    ~FileTransaction() = default;
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;
    FileTransaction(FileTransaction&&) = default;
    FileTransaction& operator=(FileTransaction&&) = default;

    /// Replaces (or creates) \p path with \p content, creating its folder. A link at \p path is replaced, not
    /// written through. A file that already holds \p content is left alone. False, with \p failure set when it is
    /// given, when the file could not be written.
    bool write(const std::string& path, std::string_view content, Failure* failure = nullptr) noexcept;

    /// Puts every file written back as it was, the last first: the content or the link it held, or no file where
    /// there was none. Forgets them afterwards. False when one of them could not be put back.
    bool rollBack() noexcept;

    /// Forgets the files written: they stay as they are now.
    void commit() noexcept { m_saved.clear(); }

    /// The number of files written and not yet put back or committed.
    [[nodiscard]] std::size_t size() const noexcept { return m_saved.size(); }

private:
    struct Saved {
        std::string path;
        std::optional<std::string> previous;               ///< the content there before; none for no file
        std::optional<std::filesystem::path> previousLink; ///< the target of the link there before
    };
    std::vector<Saved> m_saved;
};

} // namespace quorvix::fs
