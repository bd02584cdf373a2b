#pragma once

// Several files replaced as one. Each new file is written beside its target and renamed into place, and the file
// there before is kept aside under a second name (<file>.quorvix-old, a hard link where the file system allows, a
// copy where it does not), so that when a later one fails every file replaced so far can be put back: the very
// file that was there, with its time and permissions. A file in use that the system will not replace (a running
// program or a loaded library on Windows) is renamed aside first. Files are streamed, never read whole. Standard
// C++ over the file layer; nothing here throws.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::fs {

class FileTransaction {
public:
    /// Files are copied in pieces of this many bytes.
    static constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

    /// The step at which a file failed; the file is then as it was.
    enum class Step {
        ReadPrevious, ///< the file there could not be read or kept aside (or is not a regular file)
        CreateFolder, ///< the target's folder could not be created
        Write,        ///< the new content could not be written beside the target (by write: or not renamed into place)
        Replace,      ///< the new file, written beside the target, could not be renamed into place (install)
    };
    struct Failure {
        Step step = Step::Write;
        std::string reason; ///< the system's words, when it gave any
    };

    /// What install gives the file it installs.
    struct Installed {
        /// A file new to the system is readable by everyone (a replaced one keeps its permissions); this makes a
        /// new one runnable by everyone too.
        bool executable = false;
        /// Its modification time, in nanoseconds since 1970-01-01 UTC; none leaves the time of the copy.
        std::optional<std::int64_t> modifiedNs;
    };

    FileTransaction() = default;
    /// Leaves the files as they are, as commit does: a caller that fails puts them back with rollBack first.
    ~FileTransaction();
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;
    FileTransaction(FileTransaction&& other) noexcept;
    FileTransaction& operator=(FileTransaction&& other) noexcept;

    /// Replaces (or creates) \p path with \p content, creating its folder. A link at \p path is replaced, not
    /// written through. A file that already holds \p content is left alone. False, with \p failure set when it is
    /// given, when the file could not be written.
    bool write(const std::string& path, std::string_view content, Failure* failure = nullptr) noexcept;

    /// Replaces (or creates) \p path with a copy of the file at \p sourcePath, streamed in pieces of kCopyChunk,
    /// carrying \p installed: the copy is written beside \p path, given its permissions and time, and renamed into
    /// place. The folder must exist. A link at \p path is replaced, not written through. False, with \p failure
    /// set when it is given, when the file could not be installed.
    bool install(const std::string& path, const std::string& sourcePath, const Installed& installed,
                 Failure* failure = nullptr) noexcept;

    /// Puts every file replaced back as it was, the last first: the file or the link there before, or no file
    /// where there was none. Forgets them afterwards. False when one of them could not be put back.
    bool rollBack() noexcept;

    /// Leaves the files replaced as they are now, removes what was kept aside for them, and forgets them.
    void commit() noexcept;

    /// The number of files replaced and not yet put back or committed.
    [[nodiscard]] std::size_t size() const noexcept { return m_saved.size(); }

private:
    struct Saved {
        std::string path;
        std::optional<std::string> kept;                   ///< where the file there before is kept; none for none
        std::optional<std::filesystem::path> previousLink; ///< the target of the link there before
        std::optional<std::string> movedAside;             ///< where the file there before was renamed, being in use
    };
    /// What is at \p path before it is replaced, in \p saved; false, with \p failure set, for what cannot be kept.
    static bool lookBefore(const std::string& path, Saved& saved, Failure* failure);
    /// Keeps the regular file at \p saved.path aside, when lookBefore found one to keep.
    static bool keepAside(Saved& saved, Failure* failure) noexcept;

    std::vector<Saved> m_saved;
};

/// Removes what replacing files left behind in \p folder and, \p depth levels deep, in its subfolders: a file
/// kept aside or moved aside while it was in use (a running program, a loaded library). Links are not followed.
/// Returns how many were removed; one still in use stays.
std::size_t RemoveReplacedLeftovers(const std::string& folder, int depth = 2) noexcept;

} // namespace quorvix::fs
