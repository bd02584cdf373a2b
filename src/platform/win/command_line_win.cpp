#include "platform/command_line.h"

#include <QString>

#include <windows.h>

namespace quorvix::platform {

std::string CommandLineText() {
    // Windows passes one line; the program's own path comes first, in double quotes when it holds spaces.
    const wchar_t* p = GetCommandLineW();
    if (p == nullptr) {
        return {};
    }
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') {
            ++p;
        }
        if (*p == L'"') {
            ++p;
        }
    } else {
        while (*p != L'\0' && *p != L' ' && *p != L'\t') {
            ++p;
        }
    }
    return QString::fromWCharArray(p).toStdString();
}

} // namespace quorvix::platform
