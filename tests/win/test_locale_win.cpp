// The locale query over GetUserDefaultLCID and GetLocaleInfoA. The test run starts this program once per user
// locale, naming the one it set up in QUORVIX_EXPECTED_LOCALE.

#include "settings/m_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <windows.h>

namespace quorvix {
namespace {

struct Expected {
    const char* locale;
    LCID lcid;
    const char* country;
    const char* code;
};

const Expected kLocales[] = {
    {"en-GB", 0x0809, "United Kingdom", "44"},
    {"en-NZ", 0x1409, "New Zealand", "64"},
};

const Expected* expected() {
    const char* name = std::getenv("QUORVIX_EXPECTED_LOCALE");
    for (const Expected& e : kLocales) {
        if (name != nullptr && std::string(name) == e.locale) {
            return &e;
        }
    }
    return nullptr;
}

TEST(WinLocale, CountryNameAndCodeOfTheUsersLocale) {
    const Expected* e = expected();
    ASSERT_NE(e, nullptr) << "QUORVIX_EXPECTED_LOCALE names none of the locales this test knows";
    ASSERT_EQ(GetUserDefaultLCID(), e->lcid);
    EXPECT_EQ(GetLocaleText(kLocaleEnglishCountryName), e->country);
    EXPECT_EQ(GetLocaleText(kLocaleCountryCode), e->code);
}

TEST(WinLocale, AnItemWindowsDoesNotKnowIsEmpty) {
    EXPECT_EQ(GetLocaleText(0x7FFF), "");
    EXPECT_EQ(GetLocaleText(0xFFFFFFFF), "");
}

} // namespace
} // namespace quorvix
