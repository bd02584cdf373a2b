#include "platform/environment.h"

#include "platform/win/wide_text_win.h"

#include <windows.h>

namespace quorvix::platform {

std::string EnvironmentText(const char* name) {
    const std::wstring wideName = ToWide(name);
    const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) {
        return {};
    }
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    value.resize(length < needed ? length : 0);
    return ToUtf8(value);
}

} // namespace quorvix::platform
