#include "platform/user_locale.h"

#include "fs/win/wide_text_win.h"

#include <windows.h>

namespace quorvix::platform {

using fs::ToUtf8;

std::string UserLocaleInfo(std::uint32_t item) noexcept {
    try {
        const LCID locale = GetUserDefaultLCID();
        const LCTYPE type = static_cast<LCTYPE>(item);
        // The first call sizes the buffer (terminating zero included); 0 means the item is unknown or the call
        // failed, and then there is no zero to find below. The wide call, so that a name no ANSI code page holds
        // (a country in its own script) reaches the program whole, as UTF-8.
        const int needed = GetLocaleInfoW(locale, type, nullptr, 0);
        if (needed <= 0) {
            return {};
        }
        std::wstring buffer(static_cast<std::size_t>(needed), L'\0');
        (void)GetLocaleInfoW(locale, type, buffer.data(), needed);
        const std::size_t zero = buffer.find(L'\0');
        if (zero == std::wstring::npos) {
            return {};
        }
        buffer.resize(zero);
        std::string text;
        return ToUtf8(buffer, text) ? text : std::string();
    } catch (...) {
        return {};
    }
}

} // namespace quorvix::platform
