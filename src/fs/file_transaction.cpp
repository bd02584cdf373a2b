/*
 * Replaces files one at a time while keeping enough of each earlier state to undo them all. Both
 * write and install ask lookBefore what is at the path, let keepAside put a regular file under a
 * second name, rename the new file into place, and only then add a Saved record to m_saved.
 * rollBack walks those records backwards to restore the files, while commit deletes what was kept;
 * both leave the list empty. Destroying a transaction or assigning over it commits, so rollBack
 * has to be called before either.
 */
#include "fs/file_transaction.h"

#include "fs/file_system.h"

#include <algorithm>
#include <system_error>

namespace quorvix::fs {

namespace {

constexpr std::string_view kKeptSuffix = ".quorvix-old";
constexpr std::string_view kBusySuffix = ".quorvix-busy";

// Returns false whether or not the caller asked for details, so that a failing step can be
// reported and returned in one statement.
bool Fail(FileTransaction::Failure* failure, FileTransaction::Step step, std::string reason) noexcept {
    if (failure != nullptr) {
        failure->step = step;
        failure->reason = std::move(reason);
    }
    return false;
}

// Removes the file at \p path, when there is one.
void RemoveQuietly(const std::string& path) noexcept {
    // The conversion to a native path may throw, and this also runs inside catch blocks of
    // noexcept functions, where a second exception would end the program.
    try {
        std::error_code ignored;
        std::filesystem::remove(ToNativePath(path), ignored);
    } catch (...) {
    }
}

// Removes the file kept aside at \p kept, when one was.
void RemoveKept(const std::optional<std::string>& kept) noexcept {
    if (kept) {
        RemoveQuietly(*kept);
    }
}

// Appends what the file at \p source holds to \p out, a piece at a time; false with \p why set on failure.
bool CopyInto(const std::string& source, OutputFile& out, std::string& why) {
    InputFile in;
    if (!in.open(source)) {
        why = "cannot open " + source;
        return false;
    }
    // One mebibyte (1 << 20 bytes) is taken from the heap rather than the stack. The output is not
    // finished here: the caller still has to call finish and replaceTarget.
    std::vector<char> buffer(FileTransaction::kCopyChunk);
    for (;;) {
        const std::int64_t n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            why = "cannot read " + source;
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (!out.write(buffer.data(), static_cast<std::size_t>(n), &why)) {
            return false;
        }
    }
}

// Whether the file at \p path holds exactly \p content, read a piece at a time, in \p same; false when it cannot
// be read.
bool Holds(const std::string& path, std::string_view content, bool& same) {
    InputFile in;
    if (!in.open(path)) {
        return false;
    }
    same = in.size() == static_cast<std::int64_t>(content.size());
    // The extra byte lets a file that grew after its size was taken show itself: for 5 bytes of
    // content the buffer is 6, and a read of 6 fails the count test below. It also keeps the
    // buffer from being empty for empty content, when a read could not tell more data from the
    // end.
    std::vector<char> buffer(same ? std::min(content.size() + 1, FileTransaction::kCopyChunk) : 0);
    std::size_t offset = 0;
    while (same) {
        const std::int64_t n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            same = offset == content.size();
            break;
        }
        const auto count = static_cast<std::size_t>(n);
        // The count is compared with what is left before substr, so offset never passes
        // content.size() and the subtraction cannot wrap around.
        same =
            count <= content.size() - offset && content.substr(offset, count) == std::string_view(buffer.data(), count);
        offset += count;
    }
    return true;
}

} // namespace

FileTransaction::~FileTransaction() {
    commit();
}

FileTransaction::FileTransaction(FileTransaction&& other) noexcept : m_saved(std::move(other.m_saved)) {
    // The records must have one owner: if any stayed behind, the other object's destructor would
    // commit them and delete the kept files this one needs to roll back.
    other.m_saved.clear();
}

FileTransaction& FileTransaction::operator=(FileTransaction&& other) noexcept {
    if (this != &other) {
        // The files this object had replaced become final here, since their records are about to
        // be overwritten.
        commit();
        m_saved = std::move(other.m_saved);
        other.m_saved.clear();
    }
    return *this;
}

bool FileTransaction::lookBefore(const std::string& path, Saved& saved, Failure* failure) {
    const std::filesystem::path native = ToNativePath(path);
    if (native.empty()) {
        return Fail(failure, Step::Write, "not a file name");
    }
    saved.path = path;
    std::error_code error;
    // Asked before QueryEntry and without following the link, so that the link itself is recorded,
    // even one that points to nothing. An error for a missing path is ignored here because the
    // kind is then simply not a link.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(native, error))) {
        saved.previousLink = std::filesystem::read_symlink(native, error);
        return !error || Fail(failure, Step::ReadPrevious, error.message());
    }
    const EntryStatus status = QueryEntry(path);
    if (status.kind == EntryKind::Missing) {
        return true;
    }
    if (status.kind != EntryKind::Regular) {
        return Fail(failure, Step::ReadPrevious, "not a regular file");
    }
    // Only the name is chosen here, and nothing exists under it until keepAside runs. A missing
    // file or a link leaves kept unset, which is how later steps tell that there is no regular
    // file to restore.
    saved.kept = path + std::string(kKeptSuffix);
    return true;
}

bool FileTransaction::keepAside(Saved& saved, Failure* failure) noexcept {
    if (!saved.kept) {
        return true;
    }
    try {
        const std::string& kept = *saved.kept;
        RemoveQuietly(kept); // a leftover of a run that was cut short
        std::string why;
        // A second name costs no copying and holds the old file itself. This works because the new
        // content arrives by rename and is never written into the existing file, which would
        // change it under both names.
        if (LinkFile(saved.path, kept, &why)) {
            return true;
        }
        // Where the file system has no second names, a copy with the file's own permissions and time.
        FileStamp stamp;
        OutputFile copy;
        if (ReadFileStamp(saved.path, stamp) && copy.createBeside(kept, &why) && CopyInto(saved.path, copy, why) &&
            copy.finish(stamp, &why) && copy.replaceTarget(&why)) {
            return true;
        }
        // From here kept no longer names anything, so no later step takes it for a file that can
        // be restored.
        saved.kept.reset();
        return Fail(failure, Step::ReadPrevious, std::move(why));
    } catch (...) {
        saved.kept.reset();
        return Fail(failure, Step::ReadPrevious, "out of memory");
    }
}

bool FileTransaction::write(const std::string& path, std::string_view content, Failure* failure) noexcept {
    Saved saved;
    try {
        // Room is made before anything on disk changes: once the file is replaced, push_back need
        // not allocate, so running out of memory cannot leave a replaced file without its record.
        m_saved.reserve(m_saved.size() + 1);
        if (!lookBefore(path, saved, failure)) {
            return false;
        }
        if (saved.kept) {
            bool same = false;
            if (!Holds(path, content, same)) {
                return Fail(failure, Step::ReadPrevious, {});
            }
            // No record is added, so size() does not grow and rollBack leaves this file alone; its
            // modification time does not change either.
            if (same) {
                return true;
            }
        }
        if (!keepAside(saved, failure)) {
            return false;
        }
        // A bare file name has an empty parent path, and create_directories must not be asked for
        // that. Folders made here are not recorded, so rollBack leaves them in place.
        if (const std::filesystem::path folder = ToNativePath(path).parent_path(); !folder.empty()) {
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            if (error) {
                RemoveKept(saved.kept);
                return Fail(failure, Step::CreateFolder, error.message());
            }
        }
        std::string whyNot;
        if (!ReplaceFileAtomically(path, content, &whyNot)) {
            RemoveKept(saved.kept);
            return Fail(failure, Step::Write, std::move(whyNot));
        }
        m_saved.push_back(std::move(saved));
        return true;
    } catch (...) {
        RemoveKept(saved.kept);
        return Fail(failure, Step::Write, "out of memory");
    }
}

bool FileTransaction::install(const std::string& path, const std::string& sourcePath, const Installed& installed,
                              Failure* failure) noexcept {
    Saved saved;
    try {
        m_saved.reserve(m_saved.size() + 1);
        if (!lookBefore(path, saved, failure)) {
            return false;
        }
        // A replaced file's permissions go to the new one; a file new to the system gets its own.
        FileStamp stamp;
        // A stamp that cannot be read is taken to mean a new file: 0755 lets everyone read and run
        // it, 0644 lets everyone read it and only the owner write.
        if (!ReadFileStamp(path, stamp)) {
            stamp.permissions = installed.executable ? 0755 : 0644;
        }
        stamp.modifiedNs = installed.modifiedNs;
        OutputFile copy; // removed again unless it is renamed into place
        std::string why;
        // The whole copy is finished before the old file is kept aside, so an unreadable source or
        // a full disk fails here with the target untouched and nothing to undo.
        if (!copy.createBeside(path, &why) || !CopyInto(sourcePath, copy, why) || !copy.finish(stamp, &why)) {
            return Fail(failure, Step::Write, std::move(why));
        }
        if (!keepAside(saved, failure)) {
            return false;
        }
        if (!copy.replaceTarget(&why)) {
            // A program or library in use cannot be replaced or deleted on Windows, but it can be renamed: it
            // moves aside under a name of its own and the new file takes its place. What is moved aside goes
            // at commit, or, while it is still in use, when the program next starts (RemoveReplacedLeftovers).
            const std::string busy = path + std::string(kBusySuffix);
            RemoveQuietly(busy);
            std::string whyNotAside;
            // Moving aside is tried only for a regular file that was kept. When it fails, the
            // caller gets the reason of the first replaceTarget, not that of the rename.
            if (!saved.kept || !RenameFile(path, busy, &whyNotAside)) {
                RemoveKept(saved.kept);
                return Fail(failure, Step::Replace, std::move(why));
            }
            saved.movedAside = busy;
            if (!copy.replaceTarget(&why)) {
                // The old file goes back to its own name first; only then is the kept one removed.
                RenameFile(busy, path);
                RemoveKept(saved.kept);
                return Fail(failure, Step::Replace, std::move(why));
            }
        }
        m_saved.push_back(std::move(saved));
        return true;
    } catch (...) {
        RemoveKept(saved.kept);
        return Fail(failure, Step::Write, "out of memory");
    }
}

bool FileTransaction::rollBack() noexcept {
    bool allBack = true;
    // The index is tested before it is lowered, so with three records the body sees 2, 1 and 0,
    // and an empty list is skipped without the unsigned index wrapping.
    for (std::size_t i = m_saved.size(); i-- > 0;) {
        const Saved& saved = m_saved[i];
        try {
            if (saved.kept) {
                // The file that was there comes back itself.
                allBack = RenameFile(*saved.kept, saved.path) && allBack;
                RemoveKept(saved.movedAside);
                continue;
            }
            std::error_code error;
            const std::filesystem::path native = ToNativePath(saved.path);
            // Without a kept file, what stands here is the new file alone. It has to go before the
            // old link can be made again under the same name; a file already gone is not an error.
            std::filesystem::remove(native, error);
            if (saved.previousLink && !error) {
                std::filesystem::create_symlink(*saved.previousLink, native, error);
            }
            allBack = !error && allBack;
        } catch (...) {
            allBack = false;
        }
    }
    m_saved.clear();
    return allBack;
}

void FileTransaction::commit() noexcept {
    // Removal failures are ignored: a file still in use stays under its suffix until
    // RemoveReplacedLeftovers finds it.
    for (const Saved& saved : m_saved) {
        RemoveKept(saved.kept);
        RemoveKept(saved.movedAside);
    }
    m_saved.clear();
}

// Files are recognised by their suffix alone, so this must not run over a folder where a
// transaction is still open: it would delete the kept files that rollBack renames back. An error
// while listing ends the walk of that folder, and the count so far is returned.
std::size_t RemoveReplacedLeftovers(const std::string& folder, int depth) noexcept {
    std::size_t removed = 0;
    try {
        std::error_code error;
        std::filesystem::directory_iterator entries(ToNativePath(folder), error);
        for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
            const std::filesystem::directory_entry& entry = *entries;
            std::error_code kindError;
            // Tested first because the folder and file tests below follow links, and a link could
            // lead the walk outside the folder.
            if (entry.is_symlink(kindError)) {
                continue;
            }
            const std::string path = FromNativePath(entry.path());
            if (entry.is_directory(kindError)) {
                // With the default depth of 2, the folder, its subfolders and their subfolders are
                // searched; at the third level down depth has reached 0 and the walk stops.
                if (depth > 0) {
                    removed += RemoveReplacedLeftovers(path, depth - 1);
                }
                continue;
            }
            const std::string_view name(path);
            if (entry.is_regular_file(kindError) && (name.ends_with(kKeptSuffix) || name.ends_with(kBusySuffix))) {
                std::error_code removeError;
                if (std::filesystem::remove(entry.path(), removeError)) {
                    ++removed;
                }
            }
        }
    } catch (...) {
    }
    return removed;
}

} // namespace quorvix::fs
