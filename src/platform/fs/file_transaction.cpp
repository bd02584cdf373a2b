/*
 * Writes files one by one while remembering what each path held, so that the whole series can be
 * undone. A write first captures the old link target or content, then creates the folder, then
 * replaces the file, and only then adds its record to m_saved. rollBack walks these records from
 * the newest to the oldest and clears them. Exceptions end inside both methods and come out as
 * false.
 */
#include "platform/file_transaction.h"

#include "platform/file_system.h"

#include <system_error>

namespace quorvix::fs {

namespace {

// Returns false in every case, so that a caller can record the failure and leave in one statement.
bool Fail(FileTransaction::Failure* failure, FileTransaction::Step step, std::string reason) noexcept {
    if (failure != nullptr) {
        failure->step = step;
        failure->reason = std::move(reason);
    }
    return false;
}

} // namespace

bool FileTransaction::write(const std::string& path, std::string_view content, Failure* failure) noexcept {
    try {
        const std::filesystem::path native = ToNativePath(path);
        if (native.empty()) {
            return Fail(failure, Step::Write, "not a file name");
        }
        Saved saved{path, std::nullopt, std::nullopt};
        std::error_code error;
        // symlink_status looks at the link itself and not at its target, so a link that points
        // nowhere is still kept as a link. When nothing is there the test is false and the other
        // branch decides.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(native, error))) {
            saved.previousLink = std::filesystem::read_symlink(native, error);
            if (error) {
                return Fail(failure, Step::ReadPrevious, error.message());
            }
        } else {
            const EntryStatus status = QueryEntry(path);
            if (status.kind != EntryKind::Missing) {
                std::string previous;
                if (status.kind != EntryKind::Regular || !ReadWholeFile(path, previous)) {
                    return Fail(failure, Step::ReadPrevious, {});
                }
                // Returns before anything is recorded, so size() does not grow and rollBack will
                // not touch this file.
                if (previous == content) {
                    return true;
                }
                saved.previous = std::move(previous);
            }
        }
        // A bare file name has no parent path and needs no folder. A folder that exists already is
        // not an error for create_directories.
        if (const std::filesystem::path folder = native.parent_path(); !folder.empty()) {
            std::filesystem::create_directories(folder, error);
            if (error) {
                return Fail(failure, Step::CreateFolder, error.message());
            }
        }
        std::string whyNot;
        if (!ReplaceFileAtomically(path, content, &whyNot)) {
            return Fail(failure, Step::Write, std::move(whyNot));
        }
        m_saved.push_back(std::move(saved));
        return true;
    } catch (...) {
        return Fail(failure, Step::Write, "out of memory");
    }
}

bool FileTransaction::rollBack() noexcept {
    bool allBack = true;
    // The order matters when one path was written twice: going from A to B to C saves A, then B,
    // and undoing the last first restores B and then A. The other way round would end with B.
    for (std::size_t i = m_saved.size(); i-- > 0;) {
        const Saved& saved = m_saved[i];
        try {
            std::error_code error;
            const std::filesystem::path native = ToNativePath(saved.path);
            if (saved.previous) {
                // The call stands before allBack, so an earlier failure does not keep this file
                // from being put back.
                allBack = ReplaceFileAtomically(saved.path, *saved.previous) && allBack;
                continue;
            }
            // Whatever is there now must go before the old link can be created under the same
            // name. A file that is already gone is not an error for remove.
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

} // namespace quorvix::fs
