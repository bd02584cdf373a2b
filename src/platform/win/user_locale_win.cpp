#include "platform/user_locale.h"

#include <windows.h>

namespace quorvix::platform {

std::string UserLocaleInfo(std::uint32_t item) noexcept {
    try {
        const LCID locale = GetUserDefaultLCID();
        const LCTYPE type = static_cast<LCTYPE>(item);
        // The first call sizes the buffer (terminating zero included); 0 means the item is unknown or the call
        // failed, and then there is no zero to find below.
        const int needed = GetLocaleInfoA(locale, type, nullptr, 0);
        if (needed <= 0) {
            return {};
        }
        std::string buffer(static_cast<std::size_t>(needed), '\0');
        (void)GetLocaleInfoA(locale, type, buffer.data(), needed);
        const std::size_t zero = buffer.find('\0');
        if (zero == std::string::npos) {
            return {};
        }
        buffer.resize(zero);
        return buffer;
    } catch (...) {
        return {};
    }
}

} // namespace quorvix::platform
