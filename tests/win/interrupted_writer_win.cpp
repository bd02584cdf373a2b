// A program interrupted while it writes: it removes its temporaries on a console interruption, as quorvix-cli does,
// then leaves two beside the target named on its command line (one still being written, one finished but not yet
// renamed over the target), names them on its output, says "ready" and waits to be interrupted.

#include "fs/file_system.h"

#include <cstdio>
#include <string>
#include <string_view>

#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: interrupted_writer_win TARGET\n", stderr);
        return 2;
    }
    // A program started in a process group of its own ignores Ctrl-C until it asks for it again.
    (void)SetConsoleCtrlHandler(nullptr, FALSE);
    if (!quorvix::fs::RemoveTemporariesOnInterrupt()) {
        std::fputs("the handler could not be installed\n", stderr);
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
    std::printf("temporary %s\ntemporary %s\nready\n", writing.writtenPath().c_str(), finished.writtenPath().c_str());
    std::fflush(stdout);
    for (;;) {
        Sleep(INFINITE);
    }
}
