// A program interrupted while it writes: it removes its temporaries on an interruption, as quorvix-cli does, then
// leaves two beside the target named on its command line (one still being written, one finished but not yet
// renamed over the target), names them on stderr, says "ready" and waits to be interrupted. With "--busy", threads
// meanwhile create and discard files beside the target without end, so the interruption finds some being made.

#include "fs/file_system.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Creates and discards files beside \p target until the process ends; \p cycles counts the rounds.
void CreateAndDiscard(const std::string& target, std::atomic<long>& cycles) {
    for (;;) {
        quorvix::fs::OutputFile file;
        if (file.createBeside(target)) {
            (void)file.write("x", 1);
        }
        file.discard();
        cycles.fetch_add(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool busy = argc == 3 && std::string_view(argv[2]) == "--busy";
    if (argc != 2 && !busy) {
        std::fputs("usage: interrupted_writer TARGET [--busy]\n", stderr);
        return 2;
    }
    // The interruptions at their default actions, as a program started from a terminal has them, whatever the
    // test run that started this one ignores.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        (void)std::signal(signal, SIG_DFL);
    }
    if (!quorvix::fs::RemoveTemporariesOnInterrupt()) {
        std::fputs("the handlers could not be installed\n", stderr);
        return 3;
    }
    const std::string target = argv[1];
    constexpr std::string_view kPage = "<html><body>Abbey Plumbing: Nightly backup</body></html>\n";
    quorvix::fs::OutputFile writing;
    quorvix::fs::OutputFile finished;
    std::string why;
    if (!writing.createBeside(target, &why) || !writing.write(kPage.data(), kPage.size(), &why) ||
        !finished.createBeside(target, &why) || !finished.write(kPage.data(), kPage.size(), &why) ||
        !finished.finishAsReplacement(&why)) {
        std::fprintf(stderr, "cannot write beside %s: %s\n", target.c_str(), why.c_str());
        return 4;
    }
    std::atomic<long> cycles{0};
    std::vector<std::thread> threads;
    if (busy) {
        for (int k = 0; k < 4; ++k) {
            threads.emplace_back(CreateAndDiscard, target, std::ref(cycles));
        }
        // Ready once every thread is well under way.
        while (cycles.load() < 1000) {
            std::this_thread::yield();
        }
    }
    std::fprintf(stderr, "temporary %s\ntemporary %s\nready\n", writing.writtenPath().c_str(),
                 finished.writtenPath().c_str());
    std::fflush(stderr);
    for (;;) {
        (void)::pause();
    }
}
