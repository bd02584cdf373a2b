/*
 * Puts a fuzzer's bytes on disk as numbered part files and hands back the path of the first. One
 * folder is made at the first call and reused by later ones, so an input's files last only until
 * the next call. A failed create, write or close aborts, so a target does not run on a part cut
 * short.
 */
#include "fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace quorvix::fuzz {
namespace {

// The folder the inputs are written to, in memory where the system has such a folder, and removed again
// when the run ends normally.
struct InputFolder {
    std::string path;
    InputFolder() {
        const char* shm = "/dev/shm";
        std::string base = std::filesystem::is_directory(shm) ? shm : "/tmp";
        path = base + "/quorvix-fuzz-XXXXXX";
        if (::mkdtemp(path.data()) == nullptr) {
            std::abort();
        }
    }
    ~InputFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    InputFolder(const InputFolder&) = delete;
    InputFolder& operator=(const InputFolder&) = delete;
};

const std::string& folder() {
    static const InputFolder input;
    return input.path;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::abort();
    }
}

} // namespace

std::string WriteInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = folder();
    // An earlier input may have left three parts; a smaller set must not pick up its F.002 or
    // F.003.
    for (const char* stale : {"/F.001", "/F.002", "/F.003"}) {
        std::remove((dir + stale).c_str());
    }
    // The first byte only picks the count and is not written: 5 gives 1 + 5 % 3 = 3 parts.
    const std::size_t parts = size == 0 ? 1 : 1 + data[0] % 3;
    const std::uint8_t* body = size == 0 ? data : data + 1;
    const std::size_t bodySize = size == 0 ? 0 : size - 1;
    std::size_t from = 0;
    for (std::size_t k = 1; k <= parts; ++k) {
        // Ten body bytes in three parts end at 3, 6 and 10; two bytes end at 0, 1 and 2, so a part
        // may be empty.
        const std::size_t to = k == parts ? bodySize : bodySize * k / parts;
        char name[8];
        std::snprintf(name, sizeof name, "/F.%03zu", k);
        writeFile(dir + name, body + from, to - from);
        from = to;
    }
    return dir + "/F.001";
}

} // namespace quorvix::fuzz
