// GetLocaleText on a POSIX system: the user's country from the locale environment.

#include "settings/m_locale.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace quorvix {
namespace {

// Sets the three locale variables for one test and puts the old values back afterwards.
class LocaleEnvironment {
public:
    // A null argument unsets its variable, while "" leaves it set but empty. The cases below need
    // both states.
    LocaleEnvironment(const char* lcAll, const char* lcMessages, const char* lang) {
        set("LC_ALL", lcAll);
        set("LC_MESSAGES", lcMessages);
        set("LANG", lang);
    }
    ~LocaleEnvironment() {
        for (const Saved& saved : m_saved) {
            // An engaged optional may hold an empty string. Testing the optional and not its text
            // keeps a variable that was set but empty from being unset here.
            if (saved.value) {
                ::setenv(saved.name, saved.value->c_str(), 1);
            } else {
                ::unsetenv(saved.name);
            }
        }
    }
    // A copy would put the same old values back a second time, possibly after another test had set
    // its own.
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    struct Saved {
        // Held as a bare pointer, so the name must outlive this object. The constructor passes
        // string literals.
        const char* name;
        std::optional<std::string> value;
    };
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old text is copied before the variable changes, because setenv and unsetenv may
        // invalidate the pointer that getenv returned.
        m_saved.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::vector<Saved> m_saved;
};

// One environment and the two texts expected from it. A null variable is unset.
struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    std::string countryName;
    std::string countryCode;
};

TEST(GetLocaleText, CountryFromTheLocaleEnvironment) {
    const LocaleCase cases[] = {
        {nullptr, nullptr, "en_GB.UTF-8", "United Kingdom", "44"},
        {nullptr, nullptr, "en_NZ.UTF-8", "New Zealand", "64"},
        {nullptr, nullptr, "en_AU", "Australia", "61"},
        {nullptr, nullptr, "en_US.UTF-8", "United States", "1"},
        {nullptr, nullptr, "de_DE.ISO-8859-15@euro", "Germany", "49"},
        {nullptr, nullptr, "ga_IE@euro", "Ireland", "353"},
        // LC_ALL comes first, then LC_MESSAGES, then LANG; an empty variable counts as unset.
        {"en_AU.UTF-8", "en_NZ.UTF-8", "en_GB.UTF-8", "Australia", "61"},
        {nullptr, "en_NZ.UTF-8", "en_GB.UTF-8", "New Zealand", "64"},
        {"", "", "en_ZA.UTF-8", "South Africa", "27"},
        // No country to be had: the empty text.
        {nullptr, nullptr, nullptr, "", ""},
        {"C", nullptr, "en_GB.UTF-8", "", ""},
        {nullptr, nullptr, "POSIX", "", ""},
        {nullptr, nullptr, "C.UTF-8", "", ""},
        {nullptr, nullptr, "en", "", ""},
        {nullptr, nullptr, "xx_QQ.UTF-8", "", ""},
        {nullptr, nullptr, "en_gb.UTF-8", "", ""},
    };
    for (const LocaleCase& c : cases) {
        // The object needs a name: a temporary would be destroyed at the semicolon and restore the
        // old environment before the calls below. Its destructor runs at the end of each pass,
        // ahead of the next case.
        const LocaleEnvironment environment(c.lcAll, c.lcMessages, c.lang);
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "(unset)") + " LC_MESSAGES=" +
                     (c.lcMessages ? c.lcMessages : "(unset)") + " LANG=" + (c.lang ? c.lang : "(unset)"));
        // "de_DE.ISO-8859-15@euro" gives Germany and 49, so the encoding and the modifier after
        // the country play no part. With LC_ALL "C" and LANG "en_GB.UTF-8" both texts are empty: a
        // variable that is set but names no country still hides the ones after it.
        EXPECT_EQ(GetLocaleText(kLocaleEnglishCountryName), c.countryName);
        EXPECT_EQ(GetLocaleText(kLocaleCountryCode), c.countryCode);
    }
}

TEST(GetLocaleText, ItemsItDoesNotKnowGiveTheEmptyText) {
    // This locale does have a country, so an empty result below comes from the item alone.
    const LocaleEnvironment environment(nullptr, nullptr, "en_GB.UTF-8");
    for (const std::uint32_t item : {0x0U, 0x2U, 0x6U, 0x1001U, 0x1003U, 0xFFFFFFFFU}) {
        EXPECT_EQ(GetLocaleText(item), "") << item;
    }
}

} // namespace
} // namespace quorvix
