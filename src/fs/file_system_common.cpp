// The parts of the file layer that every backend shares: they use only the layer's own interface.

#include "fs/failure.h"
#include "fs/fault_plan.h"
#include "fs/file_system.h"

#include <filesystem>
#include <system_error>

namespace quorvix::fs {

// Moves the ownership of open files between objects, and builds whole-file writing, whole-file
// reading and folder listing on the layer's primitives. An InputFile closes its handle when it
// dies and an OutputFile discards what was not put in place, so the functions below can return at
// any failing step without cleaning up. A writer goes through a fixed order: create a temporary
// beside the target, write, finish, then move it to its name.
InputFile::~InputFile() {
    close();
}

// The source must give up the handle, or both destructors would close it; its size and position
// stay behind but mean nothing without it.
InputFile::InputFile(InputFile&& other) noexcept
    : m_handle(other.m_handle), m_size(other.m_size), m_position(other.m_position), m_failReadAt(other.m_failReadAt),
      m_readDelayMicroseconds(other.m_readDelayMicroseconds) {
    other.m_handle = kNoHandle;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    // Without this test a self-assignment would close the very handle it is about to keep.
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

bool ReplaceFileAtomically(const std::string& path, std::string_view content, std::string* whyNot) noexcept {
    if (path.empty() || IsSeparator(path.back())) {
        return Failed(whyNot, "not a file name");
    }
    // Never a folder, a device or a FIFO replaced with a file of ours.
    switch (QueryEntry(path).kind) {
    case EntryKind::Directory:
        return Failed(whyNot, "it is a folder");
    case EntryKind::Other:
        return Failed(whyNot, "it is not a regular file");
    case EntryKind::Missing:
    case EntryKind::Regular:
        break;
    }
    OutputFile file;
    // The chain stops at the first step that fails, so whyNot keeps that step's reason and the
    // target has not been replaced; the destructor of file then discards the temporary.
    return file.createBeside(path, whyNot) && file.write(content.data(), content.size(), whyNot) &&
           file.finishAsReplacement(whyNot) && file.replaceTarget(whyNot);
}

// Unlike ReplaceFileAtomically, this does not look at what is at path first: an entry already
// there is left to createTarget to deal with.
bool CreateFileAtomically(const std::string& path, std::string_view content, std::string* whyNot) noexcept {
    OutputFile file;
    return file.createBeside(path, whyNot) && file.write(content.data(), content.size(), whyNot) &&
           file.finish(whyNot) && file.createTarget(whyNot);
}

bool ReadWholeFile(const std::string& path, std::string& content) noexcept {
    try {
        InputFile file;
        if (!file.open(path)) {
            return false;
        }
        std::string data;
        char buffer[65536];
        for (;;) {
            // A read may return fewer bytes than the buffer holds, so only n bytes are appended
            // and only 0 counts as the end.
            const std::int64_t n = file.read(buffer, sizeof buffer);
            if (n < 0) {
                return false;
            }
            if (n == 0) {
                break;
            }
            data.append(buffer, static_cast<std::size_t>(n));
        }
        // Assigned only once the end is reached, so a read that fails half way leaves the caller's
        // content as it was.
        content = std::move(data);
        return true;
    } catch (...) {
        return false;
    }
}

// Entries are appended to what the caller passes, and those found before an error stay there when
// the result is false.
bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string* whyNot) noexcept {
    namespace stdfs = std::filesystem;
    // The standard library's text, on every system: it is the one that gave the error code.
    const auto failed = [whyNot](std::error_code error) { return Failed(whyNot, error.message()); };
    try {
        const faults::Faults armed = faults::FaultsFor(path);
        if (armed.failOpen) {
            return failed(std::make_error_code(std::errc::io_error));
        }
        const stdfs::path folder = ToNativePath(path);
        if (folder.empty()) {
            return failed(std::make_error_code(std::errc::invalid_argument));
        }
        std::error_code error;
        stdfs::directory_iterator it(folder, error);
        for (; !error && it != stdfs::directory_iterator(); it.increment(error)) {
            if (armed.failList && !entries.empty()) {
                return failed(std::make_error_code(std::errc::io_error));
            }
            // A type that cannot be read (a link to nothing) leaves the entry neither a file nor a folder.
            std::error_code typeError;
            FolderEntry entry;
            entry.path = FromNativePath(it->path());
            entry.regularFile = it->is_regular_file(typeError);
            // is_directory follows links, hence the second test: a link to a folder is not
            // reported as a folder, while a link to a regular file does count as a regular file.
            entry.folder = it->is_directory(typeError) && !it->is_symlink(typeError);
            entries.push_back(std::move(entry));
        }
        // The test in the loop needs a second entry to act on. Starting from an empty list, a
        // folder with three entries fails there after one, but a folder with none or one leaves
        // the loop normally and fails here.
        if (!error && armed.failList) {
            error = std::make_error_code(std::errc::io_error);
        }
        return error ? failed(error) : true;
    } catch (const std::exception& e) {
        return Failed(whyNot, e.what());
    }
}

} // namespace quorvix::fs
