#include "platform/console.h"

#include <climits>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace quorvix::platform {
namespace {

std::string toUtf8(const wchar_t* text) {
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1) {
        return {};
    }
    std::string result(static_cast<std::size_t>(needed), '\0');
    (void)WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), needed, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(needed - 1)); // without the terminator
    return result;
}

} // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide != nullptr && count == argc) {
        for (int i = 0; i < count; ++i) {
            arguments.push_back(toUtf8(wide[i]));
        }
    } else {
        // The run-time library split the line otherwise than the shell's rules: keep its reading.
        for (int i = 0; i < argc; ++i) {
            arguments.emplace_back(argv[i]);
        }
    }
    if (wide != nullptr) {
        LocalFree(wide);
    }
    return arguments;
}

bool StandardErrorIsTerminal() noexcept {
    return _isatty(_fileno(stderr)) != 0;
}

} // namespace quorvix::platform
