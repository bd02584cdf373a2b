#include "platform/environment.h"

#include "platform/win/wide_text_win.h"

#include <cstdlib>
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

bool SetEnvironmentText(const char* name, const std::string& value) {
    // The C run-time's copy and the system's both change, so that getenv and child processes agree.
    return _wputenv_s(ToWide(name).c_str(), ToWide(value).c_str()) == 0;
}

} // namespace quorvix::platform
