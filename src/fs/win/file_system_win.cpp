// The file layer on Windows: paths arrive as UTF-8 and go to the wide-character calls, so any file name the
// system allows can be reached; sizes and offsets are 64-bit throughout.

#include "fs/failure.h"
#include "fs/fault_plan.h"
#include "fs/file_system.h"
#include "fs/open_temporaries.h"
#include "fs/win/wide_text_win.h"

#include <climits>
#include <cstdio>
#include <mutex>
#include <random>
#include <windows.h>

namespace quorvix::fs {

namespace {

// Reads and writes go to the system in pieces a DWORD can count.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

// \p path as UTF-16 for the wide calls; false for an empty path, one holding a NUL (the system would end the name
// there) or one that is not Unicode text, with the thread's last error saying which.
bool PathToWide(const std::string& path, std::wstring& wide) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        wide.clear();
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (!ToWide(path, wide)) {
        SetLastError(kErrorNotUnicode);
        return false;
    }
    return true;
}

// Why PathToWide refused \p path, for a failure's message.
std::string WhyNotAPath(const std::string& path) {
    if (path.empty()) {
        return "an empty file name";
    }
    if (path.find('\0') != std::string::npos) {
        return "a file name holding a NUL character";
    }
    return std::string("a file name that is ") + kNotUnicodeReason;
}

// \p path as the system makes it whole: separators, "." and "..", and the dots and spaces it drops from the end of
// a name; empty on failure.
std::wstring FullPathName(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return {};
    }
    full.resize(length);
    return full;
}

HANDLE ToHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// A handle closed by the destructor.
class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() {
        if (valid()) {
            CloseHandle(m_handle);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    [[nodiscard]] bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    [[nodiscard]] HANDLE get() const { return m_handle; }
    HANDLE release() {
        HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE m_handle;
};

// Opens \p path only to ask about it: no read or write access, so no other process's sharing mode refuses it.
// Folders open too; links are followed.
HANDLE OpenForQuery(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::int64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

EntryStatus StatusFromAttributes(const std::wstring& path) {
    EntryStatus status;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) == 0) {
        return status;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status.kind = EntryKind::Directory;
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        status.kind = EntryKind::Other;
    } else {
        status.kind = EntryKind::Regular;
        status.size =
            static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
    return status;
}

bool WriteAll(HANDLE handle, std::string_view content) {
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(left < kMaxChunk ? left : kMaxChunk);
        DWORD written = 0;
        if (WriteFile(handle, p, chunk, &written, nullptr) == 0 || written == 0) {
            return false;
        }
        p += written;
        left -= written;
    }
    return true;
}

// A fault armed for the tests (fs/file_system_faults.h) fails the step as a failing disk would: true, with
// the last error set, when \p fault is.
bool Injected(bool fault) {
    if (fault) {
        SetLastError(ERROR_IO_DEVICE);
    }
    return fault;
}

// One positional read, the one way every read reaches the file; the handle's own file pointer is never relied on.
// A read reaching \p failReadAt (the offset a fault armed for the tests fails reads from; -1 for none) fails; such a
// fault may also make each read wait \p delayMicroseconds first.
bool ReadAt(HANDLE handle, void* buffer, DWORD count, std::int64_t offset, std::int64_t failReadAt,
            std::int64_t delayMicroseconds, DWORD& got) {
    got = 0;
    faults::DelayRead(delayMicroseconds, offset, count);
    if (Injected(faults::ReadFails(failReadAt, offset, count))) {
        return false;
    }
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    if (ReadFile(handle, buffer, count, &got, &where) != 0) {
        return true;
    }
    // Reading at or past the end is the end, not an error.
    return GetLastError() == ERROR_HANDLE_EOF;
}

/// Creates a file of a fresh name beside \p path (named in \p temp), for writing only; INVALID_HANDLE_VALUE with
/// \p why set when none could be made. Its security is what a plain creation in that folder gives (inherited from
/// the folder). No one else may read or write it while it is open, but it may be deleted: an interruption's handler
/// removes it so (the file goes when the handle is closed).
HANDLE CreateTemporaryBeside(const std::string& path, std::wstring& temp, std::string& why) {
    if (Injected(faults::FaultsFor(path).failWrite)) {
        why = SystemErrorText(ERROR_IO_DEVICE);
        return INVALID_HANDLE_VALUE;
    }
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", rd());
        if (!PathToWide(path + suffix, temp)) {
            why = WhyNotAPath(path + suffix);
            return INVALID_HANDLE_VALUE;
        }
        const HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return handle;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            why = SystemErrorText(static_cast<int>(GetLastError()));
            return INVALID_HANDLE_VALUE;
        }
    }
    why = SystemErrorText(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
constexpr std::int64_t kFileTimeTo1970 = 116444736000000000;

std::int64_t NanosecondsOf(const FILETIME& time) {
    const auto steps =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return (steps - kFileTimeTo1970) * 100;
}

FILETIME FileTimeOf(std::int64_t nanoseconds) {
    const auto steps = static_cast<std::uint64_t>(nanoseconds / 100 + kFileTimeTo1970);
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(steps >> 32);
    return time;
}

// The temporaries an interruption removes (RemoveTemporariesOnInterrupt).
OpenTemporaries<wchar_t> openTemporaries;

// Runs on a thread of its own that the system starts for the event; the program's threads go on meanwhile.
BOOL WINAPI RemoveTemporariesOnControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        openTemporaries.removeAll([](const wchar_t* name) {
            // A read-only file cannot be deleted.
            (void)SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL);
            (void)DeleteFileW(name);
        });
        break;
    default:
        break;
    }
    // Not handled: the next handler, in the end the system's, ends the process as it would have.
    return FALSE;
}

} // namespace

EntryStatus QueryEntry(const std::string& path) noexcept {
    try {
        std::wstring wide;
        if (!PathToWide(path, wide)) {
            return {};
        }
        const Handle handle(OpenForQuery(wide));
        if (!handle.valid()) {
            // A file held open by a process that shares nothing cannot even be opened to ask; its directory
            // entry still tells what it is.
            return GetLastError() == ERROR_SHARING_VIOLATION ? StatusFromAttributes(wide) : EntryStatus{};
        }
        EntryStatus status;
        if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
            status.kind = EntryKind::Other;
            return status;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(handle.get(), &info) == 0) {
            return status;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            status.kind = EntryKind::Directory;
        } else {
            status.kind = EntryKind::Regular;
            status.size = SizeOf(info);
        }
        return status;
    } catch (...) {
        return {};
    }
}

ExclusiveProbe ProbeExclusiveOpen(const std::string& path) noexcept {
    try {
        std::wstring wide;
        if (!PathToWide(path, wide)) {
            return {ExclusiveOpen::OpenFailed, ERROR_INVALID_NAME};
        }
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return {ExclusiveOpen::OpenFailed, static_cast<int>(GetLastError())};
        }
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
            return {ExclusiveOpen::NotRegular, 0};
        }
        // A file marked read-only is not available, even to an administrator.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return {ExclusiveOpen::ReadOnly, 0};
        }
        // Two probes of one file at the same moment would each refuse the other. Threads of this process (the
        // command line's pool reads several backups at once) take turns, so only other holders count.
        static std::mutex probing;
        const std::lock_guard turn(probing);
        // No sharing at all: the open fails while any other handle on the file can read or write it.
        const Handle handle(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle.valid()) {
            const DWORD error = GetLastError();
            switch (error) {
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
                return {ExclusiveOpen::Locked, 0};
            case ERROR_ACCESS_DENIED: {
                const DWORD now = GetFileAttributesW(wide.c_str());
                if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_READONLY) != 0) {
                    return {ExclusiveOpen::ReadOnly, 0};
                }
                return {ExclusiveOpen::PermissionDenied, 0};
            }
            case ERROR_WRITE_PROTECT:
                return {ExclusiveOpen::ReadOnly, 0};
            default:
                return {ExclusiveOpen::OpenFailed, static_cast<int>(error)};
            }
        }
        if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
            return {ExclusiveOpen::NotRegular, 0};
        }
        return {ExclusiveOpen::Ok, 0};
    } catch (...) {
        return {ExclusiveOpen::OpenFailed, ERROR_NOT_ENOUGH_MEMORY};
    }
}

bool SameFile(const std::string& a, const std::string& b) noexcept {
    try {
        std::wstring wideA;
        std::wstring wideB;
        if (!PathToWide(a, wideA) || !PathToWide(b, wideB)) {
            return false;
        }
        const Handle first(OpenForQuery(wideA));
        const Handle second(OpenForQuery(wideB));
        BY_HANDLE_FILE_INFORMATION infoA{};
        BY_HANDLE_FILE_INFORMATION infoB{};
        // The volume's serial number and the file's index name one file, whatever path or link led to it.
        return first.valid() && second.valid() && GetFileInformationByHandle(first.get(), &infoA) != 0 &&
               GetFileInformationByHandle(second.get(), &infoB) != 0 &&
               infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
               infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
    } catch (...) {
        return false;
    }
}

bool SameFileName(const std::string& a, const std::string& b) noexcept {
    try {
        std::wstring wideA;
        std::wstring wideB;
        if (!PathToWide(a, wideA) || !PathToWide(b, wideB)) {
            return false;
        }
        const std::wstring fullA = FullPathName(wideA);
        const std::wstring fullB = FullPathName(wideB);
        // Ordinal and without case, as the file system compares names.
        return !fullA.empty() && !fullB.empty() &&
               CompareStringOrdinal(fullA.c_str(), -1, fullB.c_str(), -1, TRUE) == CSTR_EQUAL;
    } catch (...) {
        return false;
    }
}

bool InputFile::open(const std::string& path) noexcept {
    close();
    m_failReadAt = -1;
    m_readDelayMicroseconds = 0;
    try {
        std::wstring wide;
        if (!PathToWide(path, wide)) {
            return false;
        }
        const faults::Faults armed = faults::FaultsFor(path);
        m_failReadAt = armed.failReadAt;
        m_readDelayMicroseconds = armed.readDelayMicroseconds;
        if (Injected(armed.failOpen)) {
            return false;
        }
        // Others may go on reading, writing and removing the file while it is read here, as they may on other
        // systems.
        Handle handle(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!handle.valid() || GetFileType(handle.get()) != FILE_TYPE_DISK) {
            return false;
        }
        LARGE_INTEGER size{};
        if (GetFileSizeEx(handle.get(), &size) == 0) {
            return false;
        }
        m_handle = reinterpret_cast<std::intptr_t>(handle.release());
        m_size = static_cast<std::int64_t>(size.QuadPart);
        m_position = 0;
        return true;
    } catch (...) {
        return false;
    }
}

void InputFile::close() noexcept {
    if (m_handle != kNoHandle) {
        CloseHandle(ToHandle(m_handle));
        m_handle = kNoHandle;
    }
}

std::int64_t InputFile::read(void* buffer, std::size_t count) noexcept {
    if (m_handle == kNoHandle) {
        return -1;
    }
    DWORD got = 0;
    if (!ReadAt(ToHandle(m_handle), buffer, static_cast<DWORD>(count < kMaxChunk ? count : kMaxChunk), m_position,
                m_failReadAt, m_readDelayMicroseconds, got)) {
        return -1;
    }
    m_position += got;
    return static_cast<std::int64_t>(got);
}

bool InputFile::readExactAt(void* buffer, std::size_t count, std::int64_t offset) const noexcept {
    if (m_handle == kNoHandle || offset < 0) {
        return false;
    }
    auto* p = static_cast<char*>(buffer);
    while (count > 0) {
        DWORD got = 0;
        if (!ReadAt(ToHandle(m_handle), p, static_cast<DWORD>(count < kMaxChunk ? count : kMaxChunk), offset,
                    m_failReadAt, m_readDelayMicroseconds, got) ||
            got == 0) {
            return false;
        }
        p += got;
        count -= got;
        offset += got;
    }
    return true;
}

bool ReadFileStamp(const std::string& path, FileStamp& stamp) noexcept {
    try {
        std::wstring wide;
        if (!PathToWide(path, wide)) {
            return false;
        }
        const Handle handle(OpenForQuery(wide));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!handle.valid() || GetFileType(handle.get()) != FILE_TYPE_DISK ||
            GetFileInformationByHandle(handle.get(), &info) == 0 ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return false;
        }
        stamp.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
        stamp.modifiedNs = NanosecondsOf(info.ftLastWriteTime);
        return true;
    } catch (...) {
        return false;
    }
}

bool OutputFile::createBeside(const std::string& target, std::string* whyNot) noexcept {
    discard();
    if (target.empty() || IsSeparator(target.back())) {
        return Failed(whyNot, "not a file name");
    }
    try {
        std::wstring temp;
        std::string why;
        // The handler runs on a thread of its own, so it can wait for this creation to end.
        HANDLE handle = INVALID_HANDLE_VALUE;
        int slot = -1;
        {
            const OpenTemporaries<wchar_t>::Creation creation(openTemporaries);
            if (!creation.allowed()) {
                return FailedWith(whyNot, ERROR_OPERATION_ABORTED);
            }
            handle = CreateTemporaryBeside(target, temp, why);
            if (handle != INVALID_HANDLE_VALUE) {
                slot = openTemporaries.add(temp.c_str(), temp.size());
            }
        }
        if (handle == INVALID_HANDLE_VALUE) {
            return Failed(whyNot, why);
        }
        m_handle = reinterpret_cast<std::intptr_t>(handle);
        m_slot = slot;
        m_target = target;
        m_temp = temp;
        return true;
    } catch (...) {
        discard();
        return Failed(whyNot, "out of memory");
    }
}

bool OutputFile::write(const void* data, std::size_t count, std::string* whyNot) noexcept {
    if (m_handle == kNoHandle) {
        return FailedWith(whyNot, ERROR_INVALID_HANDLE);
    }
    if (!WriteAll(ToHandle(m_handle), std::string_view(static_cast<const char*>(data), count))) {
        return FailedWith(whyNot, GetLastError());
    }
    return true;
}

bool OutputFile::finish(const FileStamp& stamp, std::string* whyNot) noexcept {
    return finishWith(&stamp, whyNot);
}

bool OutputFile::finish(std::string* whyNot) noexcept {
    return finishWith(nullptr, whyNot);
}

bool OutputFile::finishAsReplacement(std::string* whyNot) noexcept {
    if (!finishWith(nullptr, whyNot)) {
        return false;
    }
    m_asReplacement = true;
    try {
        std::wstring target;
        if (!PathToWide(m_target, target)) {
            return Failed(whyNot, WhyNotAPath(m_target));
        }
        // The new file carries the replaced one's attributes before anyone can see it (ReplaceFileW keeps them on
        // Windows; not every implementation of it does).
        constexpr DWORD kKept =
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        const DWORD existing = GetFileAttributesW(target.c_str());
        if (existing != INVALID_FILE_ATTRIBUTES && (existing & kKept) != 0 &&
            SetFileAttributesW(m_temp.c_str(), existing & kKept) == 0) {
            return FailedWith(whyNot, GetLastError());
        }
        return true;
    } catch (...) {
        return Failed(whyNot, "out of memory");
    }
}

bool OutputFile::finishWith(const FileStamp* stamp, std::string* whyNot) noexcept {
    if (m_handle == kNoHandle) {
        return FailedWith(whyNot, ERROR_INVALID_HANDLE);
    }
    const HANDLE handle = ToHandle(m_handle);
    m_handle = kNoHandle;
    DWORD error = ERROR_SUCCESS;
    if (stamp != nullptr && stamp->modifiedNs) {
        const FILETIME modified = FileTimeOf(*stamp->modifiedNs);
        if (SetFileTime(handle, nullptr, nullptr, &modified) == 0) {
            error = GetLastError();
        }
    }
    if (error == ERROR_SUCCESS && FlushFileBuffers(handle) == 0) {
        error = GetLastError();
    }
    if (CloseHandle(handle) == 0 && error == ERROR_SUCCESS) {
        error = GetLastError();
    }
    // Without the owner's write bit the file is read-only; it can still be renamed.
    if (error == ERROR_SUCCESS && stamp != nullptr && (stamp->permissions & 0200) == 0 &&
        SetFileAttributesW(m_temp.c_str(), FILE_ATTRIBUTE_READONLY) == 0) {
        error = GetLastError();
    }
    return error == ERROR_SUCCESS || FailedWith(whyNot, error);
}

bool OutputFile::replaceTarget(std::string* whyNot) noexcept {
    if (m_handle != kNoHandle || m_temp.empty()) {
        return FailedWith(whyNot, ERROR_INVALID_HANDLE);
    }
    try {
        std::wstring target;
        if (!PathToWide(m_target, target)) {
            return Failed(whyNot, WhyNotAPath(m_target));
        }
        if (Injected(faults::FaultsFor(m_target).failReplace)) {
            return FailedWith(whyNot, GetLastError());
        }
        // A replacement takes the replaced file's attributes, security and creation time with it; a read-only file
        // is not replaced: the swap fails.
        const bool swap = m_asReplacement && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
        const BOOL moved =
            swap ? ReplaceFileW(target.c_str(), m_temp.c_str(), nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)
                 : MoveFileExW(m_temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (moved == 0) {
            return FailedWith(whyNot, GetLastError());
        }
        m_temp.clear();
        openTemporaries.drop(m_slot);
        m_slot = -1;
        return true;
    } catch (...) {
        return Failed(whyNot, "out of memory");
    }
}

bool OutputFile::createTarget(std::string* whyNot) noexcept {
    if (m_handle != kNoHandle || m_temp.empty()) {
        return FailedWith(whyNot, ERROR_INVALID_HANDLE);
    }
    try {
        std::wstring target;
        if (!PathToWide(m_target, target)) {
            return Failed(whyNot, WhyNotAPath(m_target));
        }
        // Without MOVEFILE_REPLACE_EXISTING the move fails when the target is there.
        if (Injected(faults::FaultsFor(m_target).failReplace) ||
            MoveFileExW(m_temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
            const DWORD error = GetLastError();
            return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Failed(whyNot, "the file exists")
                                                                               : FailedWith(whyNot, error);
        }
        m_temp.clear();
        openTemporaries.drop(m_slot);
        m_slot = -1;
        return true;
    } catch (...) {
        return Failed(whyNot, "out of memory");
    }
}

void OutputFile::discard() noexcept {
    m_asReplacement = false;
    if (m_handle != kNoHandle) {
        CloseHandle(ToHandle(m_handle));
        m_handle = kNoHandle;
    }
    if (!m_temp.empty()) {
        // A read-only file cannot be deleted.
        (void)SetFileAttributesW(m_temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        (void)DeleteFileW(m_temp.c_str());
        m_temp.clear();
    }
    openTemporaries.drop(m_slot);
    m_slot = -1;
}

bool RemoveTemporariesOnInterrupt() noexcept {
    return SetConsoleCtrlHandler(RemoveTemporariesOnControl, TRUE) != 0;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* whyNot) noexcept {
    try {
        std::wstring source;
        std::wstring target;
        if (!PathToWide(from, source)) {
            return Failed(whyNot, WhyNotAPath(from));
        }
        if (!PathToWide(to, target)) {
            return Failed(whyNot, WhyNotAPath(to));
        }
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
            return FailedWith(whyNot, GetLastError());
        }
        return true;
    } catch (...) {
        return Failed(whyNot, "out of memory");
    }
}

bool LinkFile(const std::string& existing, const std::string& link, std::string* whyNot) noexcept {
    try {
        std::wstring source;
        std::wstring name;
        if (!PathToWide(existing, source)) {
            return Failed(whyNot, WhyNotAPath(existing));
        }
        if (!PathToWide(link, name)) {
            return Failed(whyNot, WhyNotAPath(link));
        }
        if (faults::FaultsFor(existing).failLink) {
            return FailedWith(whyNot, ERROR_NOT_SUPPORTED);
        }
        if (CreateHardLinkW(name.c_str(), source.c_str(), nullptr) == 0) {
            return FailedWith(whyNot, GetLastError());
        }
        return true;
    } catch (...) {
        return Failed(whyNot, "out of memory");
    }
}

std::string SystemErrorText(int error) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return "system error " + std::to_string(error);
    }
    std::string message;
    const bool converted = ToUtf8(std::wstring_view(text, length), message);
    LocalFree(text);
    if (!converted) {
        return "system error " + std::to_string(error);
    }
    // The system's messages end with a full stop and a line end; ours are phrases inside a sentence.
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "system error " + std::to_string(error) : message;
}

std::filesystem::path ToNativePath(const std::string& path) {
    std::wstring wide;
    return PathToWide(path, wide) ? std::filesystem::path(wide) : std::filesystem::path();
}

std::string FromNativePath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    std::string utf8;
    return ToUtf8(wide, utf8) ? utf8 : std::string();
}

char PreferredSeparator() noexcept {
    return '\\';
}

bool IsSeparator(char c) noexcept {
    return c == '\\' || c == '/';
}

} // namespace quorvix::fs
