/*
 * Creates an empty file that its owner alone can read and write, leaving a file that already
 * exists untouched.
 */
#include "cli/private_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quorvix::cli {

std::optional<std::string> CreatePrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // O_EXCL makes open fail on an existing name, which counts as success here and leaves that
        // file's mode unchanged.
        if (errno == EEXIST) {
            return std::nullopt;
        }
        return std::generic_category().message(errno);
    }
    // A umask of 0277 would leave the owner without writing.
    const bool privateMode = ::fchmod(fd, 0600) == 0;
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!privateMode) {
        return std::generic_category().message(error);
    }
    return std::nullopt;
}

} // namespace quorvix::cli
