#pragma once

// Text between the Windows backends' wide system calls and the rest of the program, which takes UTF-8 whatever
// the system's ANSI code page. The one conversion each way: text that is not Unicode (bytes that are not UTF-8 on
// the way in, a lone UTF-16 surrogate on the way out) is refused, never turned into replacement characters, so a
// name the program cannot name whole never reaches a file, key or console as another name.

#include <climits>
#include <string>
#include <string_view>

#include <windows.h>

namespace quorvix::fs {

/// The Win32 error for text refused by ToWide or ToUtf8, as the system's own conversions give it.
inline constexpr DWORD kErrorNotUnicode = ERROR_NO_UNICODE_TRANSLATION;

/// Why ToWide or ToUtf8 refused a text: a phrase to follow what was refused ("the path ... is ...").
inline constexpr const char* kNotUnicodeReason =
    "not Unicode text (it holds bytes that are not UTF-8, or half of a UTF-16 surrogate pair)";

/// \p text, UTF-8, as UTF-16 in \p wide; false, with \p wide empty, when \p text is not UTF-8.
inline bool ToWide(std::string_view text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) {
        return true;
    }
    if (text.size() > INT_MAX) {
        return false;
    }
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return false;
    }
    wide.assign(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed) != needed) {
        wide.clear();
        return false;
    }
    return true;
}

/// \p text, UTF-16, as UTF-8 in \p utf8; false, with \p utf8 empty, when \p text holds a lone surrogate.
inline bool ToUtf8(std::wstring_view text, std::string& utf8) {
    utf8.clear();
    if (text.empty()) {
        return true;
    }
    if (text.size() > INT_MAX) {
        return false;
    }
    const int length = static_cast<int>(text.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return false;
    }
    utf8.assign(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(), needed, nullptr,
                            nullptr) != needed) {
        utf8.clear();
        return false;
    }
    return true;
}

} // namespace quorvix::fs
