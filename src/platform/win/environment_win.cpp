#include "platform/environment.h"

#include "fs/win/wide_text_win.h"

#include <cstdlib>
#include <windows.h>

namespace quorvix::platform {

using fs::ToUtf8;
using fs::ToWide;

std::string EnvironmentText(const char* name) {
    std::wstring wideName;
    if (!ToWide(name, wideName)) {
        return {};
    }
    const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) {
        return {};
    }
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    value.resize(length < needed ? length : 0);
    // A value that is not Unicode text reads as unset rather than as another text.
    std::string text;
    return ToUtf8(value, text) ? text : std::string();
}

bool SetEnvironmentText(const char* name, const std::string& value) {
    // The C run-time's copy and the system's both change, so that getenv and child processes agree.
    std::wstring wideName;
    std::wstring wideValue;
    return ToWide(name, wideName) && ToWide(value, wideValue) && _wputenv_s(wideName.c_str(), wideValue.c_str()) == 0;
}

} // namespace quorvix::platform
