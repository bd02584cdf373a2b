#pragma once

// Text between the Windows backends' wide system calls and the rest of the program, which takes UTF-8 whatever
// the system's ANSI code page.

#include <string>

#include <windows.h>

namespace quorvix::platform {

inline std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0) {
        (void)WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), needed, nullptr, nullptr);
    }
    return result;
}

inline std::wstring ToWide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0) {
        (void)MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), needed);
    }
    return result;
}

} // namespace quorvix::platform
