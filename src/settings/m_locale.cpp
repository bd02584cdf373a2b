/*
 * Fetches one locale item from the platform and trims its outer spaces.
 */
#include "settings/m_locale.h"

#include "platform/user_locale.h"
#include "shared/text_helpers.h"

namespace quorvix {

std::string GetLocaleText(std::uint32_t item) {
    return TrimSpaces(platform::UserLocaleInfo(item));
}

} // namespace quorvix
