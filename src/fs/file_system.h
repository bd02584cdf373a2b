#pragma once

// Low-level file access for the engine and the shared helpers. Standard C++ interface; exactly one
// backend (posix/ or win/) is compiled. Nothing here throws and nothing here writes to a file it reads.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::fs {

enum class EntryKind { Missing, Regular, Directory, Other };

struct EntryStatus {
    EntryKind kind = EntryKind::Missing;
    std::int64_t size = -1; ///< length in bytes; -1 when unknown
};

/// What lies at \p path (links followed). Any failure gives Missing.
EntryStatus QueryEntry(const std::string& path) noexcept;

/// The outcome of an attempt to open a file for exclusive reading and writing.
enum class ExclusiveOpen {
    Ok,
    NotRegular,       ///< a folder, device, FIFO or socket
    ReadOnly,         ///< the file is marked read-only
    PermissionDenied, ///< the user may not open it for writing
    Locked,           ///< another process holds it open exclusively or locked
    OpenFailed,       ///< any other failure; see systemError
};

struct ExclusiveProbe {
    ExclusiveOpen result = ExclusiveOpen::OpenFailed;
    int systemError = 0; ///< the system's error number behind OpenFailed, else 0
};

/// Whether \p path is a regular file whose permissions allow writing, that can be opened for reading and
/// writing at this moment without blocking, and that no other process holds locked; and if not, why. The file
/// is opened without truncation, never written, and closed again before returning.
ExclusiveProbe ProbeExclusiveOpen(const std::string& path) noexcept;

inline bool CanOpenExclusively(const std::string& path) noexcept {
    return ProbeExclusiveOpen(path).result == ExclusiveOpen::Ok;
}

/// Whether \p a and \p b name one and the same existing file (through links, or a letter case the file
/// system ignores).
bool SameFile(const std::string& a, const std::string& b) noexcept;

/// Whether the absolute paths \p a and \p b name the same file by the system's rules for names alone, whether or
/// not it exists: on Windows without regard to letter case and with what Windows drops from a name (the trailing
/// dots and spaces of the last one, as GetFullPathName leaves the path); elsewhere byte for byte.
bool SameFileName(const std::string& a, const std::string& b) noexcept;

/// A read-only handle on a regular file, closed by the destructor.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;

    /// Opens \p path for reading; false for anything but a readable regular file. Never blocks.
    bool open(const std::string& path) noexcept;
    void close() noexcept;
    [[nodiscard]] bool isOpen() const noexcept { return m_handle != kNoHandle; }
    /// Length of the file when it was opened.
    [[nodiscard]] std::int64_t size() const noexcept { return m_size; }
    /// Reads up to \p count bytes at the current position: the number read, 0 at the end, -1 on error.
    std::int64_t read(void* buffer, std::size_t count) noexcept;
    /// Reads exactly \p count bytes from \p offset; false on error or when the file ends first.
    bool readExactAt(void* buffer, std::size_t count, std::int64_t offset) const noexcept;

private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t m_handle = kNoHandle;
    std::int64_t m_size = 0;
    std::int64_t m_position = 0;
    std::int64_t m_failReadAt = -1;           // test builds only: reads reaching this offset fail
    std::int64_t m_readDelayMicroseconds = 0; // test builds only: each read waits this long first (or until released)
};

/// Replaces (or creates) \p path with \p content: written to a new file beside it (OutputFile), flushed to the
/// disk, then renamed over the target, so a failure leaves an existing file whole. A folder or anything else that
/// is not a regular file is not replaced. The new file keeps what the replaced one carries besides its content
/// (OutputFile::finishAsReplacement). False on failure, with the reason in \p whyNot when it is given.
bool ReplaceFileAtomically(const std::string& path, std::string_view content, std::string* whyNot = nullptr) noexcept;

/// Creates \p path with \p content, never replacing anything there: written to a new file beside it (OutputFile),
/// flushed to the disk, then moved to \p path in a step that fails when a file of that name exists (at that
/// moment, not only when the call began). False on failure, with the reason in \p whyNot when it is given.
bool CreateFileAtomically(const std::string& path, std::string_view content, std::string* whyNot = nullptr) noexcept;

/// The permissions and the modification time a file carries besides its content.
struct FileStamp {
    /// POSIX permission bits. On Windows only the owner's write bit counts: a file without it is read-only.
    std::uint32_t permissions = 0644;
    /// Nanoseconds since 1970-01-01 UTC; none leaves the time the writing gave the file.
    std::optional<std::int64_t> modifiedNs;
};

/// The stamp of the regular file at \p path (links followed); false when there is none or it cannot be read.
bool ReadFileStamp(const std::string& path, FileStamp& stamp) noexcept;

/// A new file written beside a target in as many pieces as the caller likes, then renamed over the target: until
/// then the target is as it was. A file not renamed over its target is removed by the destructor.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;

    /// Creates a new, empty file beside \p target, named after it, for writing; only its owner may read it until it
    /// is finished (POSIX: mode 0600). False on failure, with the reason in \p whyNot when it is given.
    bool createBeside(const std::string& target, std::string* whyNot = nullptr) noexcept;
    /// Appends \p count bytes from \p data.
    bool write(const void* data, std::size_t count, std::string* whyNot = nullptr) noexcept;
    /// Gives the file \p stamp, flushes it to the disk and closes it.
    bool finish(const FileStamp& stamp, std::string* whyNot = nullptr) noexcept;
    /// Flushes the file to the disk and closes it, as a replacement of its target: it first takes what the file
    /// there carries besides its content (POSIX: the entry's read, write and execute bits, never a setuid, setgid
    /// or sticky bit, and nothing from a link; Windows: its hidden, system, archive and not-indexed attributes,
    /// and at replaceTarget its security and creation time). Where no regular file is there, it gets what a plain
    /// finish gives.
    bool finishAsReplacement(std::string* whyNot = nullptr) noexcept;
    /// Flushes the file to the disk and closes it with what a plain creation of it would have given it (POSIX: mode
    /// 0666 less the process's umask).
    bool finish(std::string* whyNot = nullptr) noexcept;
    /// Renames the finished file over its target in one step, replacing the file (or link) there.
    bool replaceTarget(std::string* whyNot = nullptr) noexcept;
    /// Renames the finished file to its target in one step that fails, leaving the new file where it was written,
    /// when a file of that name is there at that moment (then \p whyNot says "the file exists").
    bool createTarget(std::string* whyNot = nullptr) noexcept;
    /// The name the new file has until it is renamed over its target or removed; empty after that. It can be read
    /// back once finished.
    [[nodiscard]] std::string writtenPath() const;
    /// Closes and removes the file, unless it has been renamed over its target.
    void discard() noexcept;

private:
    /// finish, giving the file \p stamp first when there is one.
    bool finishWith(const FileStamp* stamp, std::string* whyNot) noexcept;

    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t m_handle = kNoHandle;
    std::string m_target;
    std::filesystem::path m_temp; ///< the new file's name; empty once it is renamed or removed
    bool m_asReplacement = false; ///< finished by finishAsReplacement
    int m_slot = -1;              ///< its entry in the list of open temporaries; -1 for none
};

/// Makes an interruption of the process remove the files of every OutputFile not yet renamed over its target or
/// discarded, before the process ends as the interruption ends it. POSIX: SIGINT, SIGTERM and SIGHUP (one the
/// process ignores stays ignored), after which the signal is raised again with its default action, so the exit
/// status names it. Windows: Ctrl-C, Ctrl-Break, closing the console, logging off and shutting down. Meant for a
/// program's start, before it creates any thread; at most 64 such files at once are removed, each with a name of
/// fewer than 4,096 characters. False when the handlers could not be installed.
bool RemoveTemporariesOnInterrupt() noexcept;

/// Gives the file at \p from the name \p to in one step, replacing a file there; both on one volume.
bool RenameFile(const std::string& from, const std::string& to, std::string* whyNot = nullptr) noexcept;

/// Gives the regular file at \p existing a second name, \p link (a hard link); false where the file system has no
/// such links or refuses one, or a file is at \p link.
bool LinkFile(const std::string& existing, const std::string& link, std::string* whyNot = nullptr) noexcept;

/// One entry of a folder, as ListFolder finds it.
struct FolderEntry {
    std::string path;         ///< the folder's path joined with the entry's name
    bool regularFile = false; ///< a regular file, or a link to one
    bool folder = false;      ///< a folder itself, not a link to one
};

/// The entries of the folder \p path, in the order the system lists them. The folder is open only while this
/// runs. False, with the system's reason in \p whyNot, when it cannot be opened or its listing fails part way
/// (\p entries then holds what was listed before).
bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string* whyNot = nullptr) noexcept;

/// The system's text for error number \p error.
std::string SystemErrorText(int error);

/// The whole content of a regular file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& content) noexcept;

/// \p path, in the encoding this layer takes (UTF-8 on Windows, the bytes as they are elsewhere), as a path of the
/// standard library. Text that cannot be a path gives the empty path.
std::filesystem::path ToNativePath(const std::string& path);
/// The reverse of ToNativePath.
std::string FromNativePath(const std::filesystem::path& path);

/// The platform's preferred folder separator.
char PreferredSeparator() noexcept;
/// Whether \p c separates folders on this platform.
bool IsSeparator(char c) noexcept;

} // namespace quorvix::fs
