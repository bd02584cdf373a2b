#include "fs/failure.h"
#include "fs/fault_plan.h"
#include "fs/file_system.h"
#include "fs/open_temporaries.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quorvix::fs {

namespace {

bool HasNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

int ToFd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

void CloseFd(int fd) {
    // A close interrupted by a signal has still released the descriptor on Linux.
    (void)::close(fd);
}

// True when another open file description holds a POSIX record lock on any byte of the file.
bool HoldsRecordLock(int fd) {
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
#ifdef F_OFD_GETLK
    if (::fcntl(fd, F_OFD_GETLK, &query) == 0) {
        return query.l_type != F_UNLCK;
    }
#endif
    if (::fcntl(fd, F_GETLK, &query) == 0) {
        return query.l_type != F_UNLCK;
    }
    return false;
}

// A fault armed for the tests (fs/file_system_faults.h) fails the step as a failing disk would: true, with
// errno set, when \p fault is.
bool Injected(bool fault) {
    if (fault) {
        errno = EIO;
    }
    return fault;
}

// One read of up to \p count bytes at \p offset, the one way every read reaches the file: the number read, 0 at
// the end, -1 on error (or when it reaches \p failReadAt, the offset a fault armed for the tests fails reads from;
// such a fault may also make each read wait \p delayMicroseconds first).
ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset, std::int64_t failReadAt,
               std::int64_t delayMicroseconds) {
    faults::DelayRead(delayMicroseconds, offset, count);
    if (Injected(faults::ReadFails(failReadAt, offset, count))) {
        return -1;
    }
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

bool WriteAll(int fd, std::string_view content) {
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Creates a new, empty file beside \p path, named after it, for writing by its owner alone; its name goes to
// \p temp, which already has room for it, and its random part comes from \p random. Nothing here allocates or
// takes a lock: an interruption's handler on another thread waits for it to end, and could itself have been
// called while it held such a lock. -1 on failure, with errno set.
int CreateTemporaryBeside(const std::string& path, std::string& temp, std::random_device& random) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random());
        temp.assign(path);
        temp.append(suffix);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// The umask as the program started with it. umask() reads it only by setting it, for every thread of the process at
// once: done while the program starts, before it has threads, it can give no file created meanwhile another mode.
const mode_t kUmaskAtStart = [] {
    const mode_t mask = ::umask(0077);
    (void)::umask(mask);
    return mask;
}();

// The umask as it is now, where the system tells it without changing it (Linux, in /proc/self/status).
std::optional<mode_t> UmaskNow() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    char text[8192];
    std::size_t used = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text + used, sizeof text - 1 - used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    CloseFd(fd);
    text[used] = '\0';
    const char* line = std::strstr(text, "\nUmask:");
    if (line == nullptr) {
        return std::nullopt;
    }
    const char* digit = line + std::strlen("\nUmask:");
    while (*digit == ' ' || *digit == '\t') {
        ++digit;
    }
    mode_t mask = 0;
    int digits = 0;
    for (; *digit >= '0' && *digit <= '7'; ++digit, ++digits) {
        mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(*digit - '0'));
    }
    return digits > 0 ? std::optional<mode_t>(mask & 0777) : std::nullopt;
}

// The permission bits a plain creation of a file gives it now.
mode_t CreationMode() {
    return 0666 & ~UmaskNow().value_or(kUmaskAtStart);
}

// The temporaries an interruption removes (RemoveTemporariesOnInterrupt).
OpenTemporaries<char> openTemporaries;

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t InterruptionSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kInterruptions) {
        sigaddset(&set, signal);
    }
    return set;
}

// Keeps the interruptions from the calling thread while it lives: a temporary created but not yet listed would
// otherwise be left behind, and a handler waiting for this thread's creation to end would wait for ever.
class InterruptionsHeld {
public:
    InterruptionsHeld() {
        const sigset_t set = InterruptionSet();
        (void)::pthread_sigmask(SIG_BLOCK, &set, &m_before);
    }
    ~InterruptionsHeld() { (void)::pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

private:
    sigset_t m_before{};
};

// Removes the temporaries, then lets the signal end the process as it would have without this handler: raised
// again with the default action, it arrives as soon as the handler returns and the signal is no longer blocked.
extern "C" void RemoveTemporariesAndRaise(int signal) {
    openTemporaries.removeAll([](const char* name) { (void)::unlink(name); });
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(signal, &action, nullptr);
    (void)::raise(signal);
}

// Makes a rename in the folder of \p path durable.
void SyncFolderOf(const std::string& path) {
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        CloseFd(dir);
    }
}

} // namespace

EntryStatus QueryEntry(const std::string& path) noexcept {
    EntryStatus status;
    if (path.empty() || HasNul(path)) {
        return status;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return status;
    }
    if (S_ISREG(st.st_mode)) {
        status.kind = EntryKind::Regular;
        status.size = static_cast<std::int64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        status.kind = EntryKind::Directory;
    } else {
        status.kind = EntryKind::Other;
    }
    return status;
}

ExclusiveProbe ProbeExclusiveOpen(const std::string& path) noexcept {
    if (path.empty() || HasNul(path)) {
        return {ExclusiveOpen::OpenFailed, ENOENT};
    }
    // Two probes of one file at the same moment would each see the other's lock. Threads of this process
    // (the command line's pool reads several backups at once) take turns, so only other holders count.
    static std::mutex probing;
    const std::lock_guard turn(probing);
    // O_NONBLOCK keeps a FIFO or device from blocking the open; nothing but a regular file passes below.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            return {ExclusiveOpen::NotRegular, 0};
        }
        if (error == EACCES || error == EPERM || error == EROFS) {
            // A file this user may read but not write is read-only (no write bits, or a read-only file system);
            // one that this user may not even read is refused, whatever its bits say.
            const bool readable = ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
            const bool writableBits =
                ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
            const bool readOnly = readable && (!writableBits || error == EROFS);
            return {readOnly ? ExclusiveOpen::ReadOnly : ExclusiveOpen::PermissionDenied, 0};
        }
        if (error == ETXTBSY || error == EBUSY) {
            return {ExclusiveOpen::Locked, 0};
        }
        return {ExclusiveOpen::OpenFailed, error};
    }
    ExclusiveProbe probe{ExclusiveOpen::Ok, 0};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        probe = {ExclusiveOpen::OpenFailed, errno};
    } else if (!S_ISREG(st.st_mode)) {
        probe = {ExclusiveOpen::NotRegular, 0};
    } else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        // A file marked read-only is not available, even to root, who could otherwise open it for writing.
        probe = {ExclusiveOpen::ReadOnly, 0};
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || HoldsRecordLock(fd)) {
        // The exclusive lock is only a probe: it is released with the descriptor at once.
        probe = {ExclusiveOpen::Locked, 0};
    }
    CloseFd(fd);
    return probe;
}

bool SameFile(const std::string& a, const std::string& b) noexcept {
    if (a.empty() || b.empty() || HasNul(a) || HasNul(b)) {
        return false;
    }
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool SameFileName(const std::string& a, const std::string& b) noexcept {
    return a == b;
}

bool InputFile::open(const std::string& path) noexcept {
    close();
    if (path.empty() || HasNul(path)) {
        return false;
    }
    const faults::Faults armed = faults::FaultsFor(path);
    m_failReadAt = armed.failReadAt;
    m_readDelayMicroseconds = armed.readDelayMicroseconds;
    if (Injected(armed.failOpen)) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        CloseFd(fd);
        return false;
    }
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_handle = fd;
    m_size = static_cast<std::int64_t>(st.st_size);
    m_position = 0;
    return true;
}

void InputFile::close() noexcept {
    if (m_handle != kNoHandle) {
        CloseFd(ToFd(m_handle));
        m_handle = kNoHandle;
    }
}

std::int64_t InputFile::read(void* buffer, std::size_t count) noexcept {
    if (m_handle == kNoHandle) {
        return -1;
    }
    const ssize_t n = ReadAt(ToFd(m_handle), buffer, count, m_position, m_failReadAt, m_readDelayMicroseconds);
    if (n > 0) {
        m_position += n;
    }
    return static_cast<std::int64_t>(n);
}

bool InputFile::readExactAt(void* buffer, std::size_t count, std::int64_t offset) const noexcept {
    if (m_handle == kNoHandle || offset < 0) {
        return false;
    }
    auto* p = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t n = ReadAt(ToFd(m_handle), p, count, offset, m_failReadAt, m_readDelayMicroseconds);
        if (n <= 0) {
            return false;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool ReadFileStamp(const std::string& path, FileStamp& stamp) noexcept {
    struct stat st {};
    if (path.empty() || HasNul(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    stamp.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool OutputFile::createBeside(const std::string& target, std::string* whyNot) noexcept {
    discard();
    if (target.empty() || HasNul(target) || target.back() == '/') {
        return Failed(whyNot, "not a file name");
    }
    try {
        if (Injected(faults::FaultsFor(target).failWrite)) {
            return FailedWith(whyNot, errno);
        }
        std::string temp;
        temp.reserve(target.size() + 32);
        std::random_device random;
        int fd = -1;
        int error = 0;
        int slot = -1;
        {
            const InterruptionsHeld held;
            const OpenTemporaries<char>::Creation creation(openTemporaries);
            if (!creation.allowed()) {
                return FailedWith(whyNot, EINTR);
            }
            fd = CreateTemporaryBeside(target, temp, random);
            error = errno;
            if (fd >= 0) {
                slot = openTemporaries.add(temp.c_str(), temp.size());
            }
        }
        if (fd < 0) {
            return FailedWith(whyNot, error);
        }
        m_handle = fd;
        m_slot = slot;
        m_target = target;
        m_temp = temp;
        return true;
    } catch (...) {
        return Failed(whyNot, "out of memory");
    }
}

// Not const, though it changes no member: it changes the file.
bool OutputFile::write( // NOLINT(readability-make-member-function-const)
    const void* data, std::size_t count, std::string* whyNot) noexcept {
    if (m_handle == kNoHandle) {
        return FailedWith(whyNot, EBADF);
    }
    if (!WriteAll(ToFd(m_handle), std::string_view(static_cast<const char*>(data), count))) {
        return FailedWith(whyNot, errno);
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
    // The bits of the entry itself, for the rename replaces a link and not what it points to; never a setuid,
    // setgid or sticky bit, which a file of ours must not gain.
    struct stat self {};
    if (m_handle != kNoHandle && ::lstat(m_target.c_str(), &self) == 0 && S_ISREG(self.st_mode)) {
        const FileStamp kept{static_cast<std::uint32_t>(self.st_mode & 0777), std::nullopt};
        return finishWith(&kept, whyNot);
    }
    return finishWith(nullptr, whyNot);
}

bool OutputFile::finishWith(const FileStamp* stamp, std::string* whyNot) noexcept {
    if (m_handle == kNoHandle) {
        return FailedWith(whyNot, EBADF);
    }
    const int fd = ToFd(m_handle);
    m_handle = kNoHandle;
    int error = 0;
    // The new file was created for its owner alone; finished, it has the bits it is given, or those it would
    // have had from a plain creation.
    const mode_t mode = stamp != nullptr ? static_cast<mode_t>(stamp->permissions & 07777) : CreationMode();
    if (::fchmod(fd, mode) != 0) {
        error = errno;
    }
    if (error == 0 && stamp != nullptr && stamp->modifiedNs) {
        // The access time is left as it is.
        struct timespec times[2]{};
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(*stamp->modifiedNs / 1000000000);
        times[1].tv_nsec = static_cast<long>(*stamp->modifiedNs % 1000000000);
        if (times[1].tv_nsec < 0) {
            times[1].tv_sec -= 1;
            times[1].tv_nsec += 1000000000;
        }
        if (::futimens(fd, times) != 0) {
            error = errno;
        }
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error == 0 || FailedWith(whyNot, error);
}

bool OutputFile::replaceTarget(std::string* whyNot) noexcept {
    if (m_handle != kNoHandle || m_temp.empty()) {
        return FailedWith(whyNot, EBADF);
    }
    if (Injected(faults::FaultsFor(m_target).failReplace) || ::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        return FailedWith(whyNot, errno);
    }
    m_temp.clear();
    openTemporaries.drop(m_slot);
    m_slot = -1;
    SyncFolderOf(m_target);
    return true;
}

bool OutputFile::createTarget(std::string* whyNot) noexcept {
    if (m_handle != kNoHandle || m_temp.empty()) {
        return FailedWith(whyNot, EBADF);
    }
    if (Injected(faults::FaultsFor(m_target).failReplace)) {
        return FailedWith(whyNot, errno);
    }
    int error = 0;
    if (::renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        // Some file systems cannot rename without replacing: a new link fails just as surely on a file that is
        // there, and the new file's own name is then removed.
        if (error == EINVAL || error == ENOSYS) {
            error = ::link(m_temp.c_str(), m_target.c_str()) == 0 ? 0 : errno;
            if (error == 0) {
                (void)::unlink(m_temp.c_str());
            }
        }
    }
    if (error != 0) {
        return error == EEXIST ? Failed(whyNot, "the file exists") : FailedWith(whyNot, error);
    }
    m_temp.clear();
    openTemporaries.drop(m_slot);
    m_slot = -1;
    SyncFolderOf(m_target);
    return true;
}

void OutputFile::discard() noexcept {
    m_asReplacement = false;
    if (m_handle != kNoHandle) {
        CloseFd(ToFd(m_handle));
        m_handle = kNoHandle;
    }
    if (!m_temp.empty()) {
        (void)::unlink(m_temp.c_str());
        m_temp.clear();
    }
    openTemporaries.drop(m_slot);
    m_slot = -1;
}

bool RemoveTemporariesOnInterrupt() noexcept {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndRaise;
    action.sa_mask = InterruptionSet();
    for (const int signal : kInterruptions) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0) {
            return false;
        }
        // A program started to ignore one (nohup: SIGHUP) goes on ignoring it.
        if (before.sa_handler == SIG_IGN) {
            continue;
        }
        if (::sigaction(signal, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* whyNot) noexcept {
    if (from.empty() || to.empty() || HasNul(from) || HasNul(to)) {
        return Failed(whyNot, "not a file name");
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return FailedWith(whyNot, errno);
    }
    SyncFolderOf(to);
    return true;
}

bool LinkFile(const std::string& existing, const std::string& link, std::string* whyNot) noexcept {
    if (existing.empty() || link.empty() || HasNul(existing) || HasNul(link)) {
        return Failed(whyNot, "not a file name");
    }
    if (faults::FaultsFor(existing).failLink) {
        return FailedWith(whyNot, EPERM);
    }
    if (::link(existing.c_str(), link.c_str()) != 0) {
        return FailedWith(whyNot, errno);
    }
    return true;
}

std::string SystemErrorText(int error) {
    return std::generic_category().message(error);
}

std::filesystem::path ToNativePath(const std::string& path) {
    return {path};
}

std::string FromNativePath(const std::filesystem::path& path) {
    return path.native();
}

char PreferredSeparator() noexcept {
    return '/';
}

bool IsSeparator(char c) noexcept {
    return c == '/';
}

} // namespace quorvix::fs
