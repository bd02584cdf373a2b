#include "platform/user_locale.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace quorvix::platform {
namespace {

// The two items a POSIX locale name can answer, numbered as Windows numbers them.
constexpr std::uint32_t kItemCountryCode = 0x5;           // LOCALE_ICOUNTRY
constexpr std::uint32_t kItemEnglishCountryName = 0x1002; // LOCALE_SENGCOUNTRY

struct Country {
    std::string_view iso;         // ISO 3166-1 alpha-2 code, as it appears in a locale name
    std::string_view englishName; // English short name, as Windows gives it for LOCALE_SENGCOUNTRY
    std::string_view callingCode; // international dialling code, decimal digits
};

// Calling codes from ITU-T Recommendation E.164's list of assigned country codes (the annex to the ITU
// Operational Bulletin), keyed by ISO 3166-1 alpha-2. A small table: the countries whose locales our users are
// likely to run, not the whole world. The North American plan shares "1", Russia and Kazakhstan "7", and the
// Crown dependencies use the United Kingdom's "44".
constexpr std::array kCountries = {
    Country{"AE", "United Arab Emirates", "971"},
    Country{"AR", "Argentina", "54"},
    Country{"AT", "Austria", "43"},
    Country{"AU", "Australia", "61"},
    Country{"BD", "Bangladesh", "880"},
    Country{"BE", "Belgium", "32"},
    Country{"BG", "Bulgaria", "359"},
    Country{"BR", "Brazil", "55"},
    Country{"BW", "Botswana", "267"},
    Country{"CA", "Canada", "1"},
    Country{"CH", "Switzerland", "41"},
    Country{"CL", "Chile", "56"},
    Country{"CN", "China", "86"},
    Country{"CO", "Colombia", "57"},
    Country{"CY", "Cyprus", "357"},
    Country{"CZ", "Czech Republic", "420"},
    Country{"DE", "Germany", "49"},
    Country{"DK", "Denmark", "45"},
    Country{"EE", "Estonia", "372"},
    Country{"EG", "Egypt", "20"},
    Country{"ES", "Spain", "34"},
    Country{"FI", "Finland", "358"},
    Country{"FJ", "Fiji", "679"},
    Country{"FR", "France", "33"},
    Country{"GB", "United Kingdom", "44"},
    Country{"GG", "Guernsey", "44"},
    Country{"GH", "Ghana", "233"},
    Country{"GI", "Gibraltar", "350"},
    Country{"GR", "Greece", "30"},
    Country{"HK", "Hong Kong SAR", "852"},
    Country{"HR", "Croatia", "385"},
    Country{"HU", "Hungary", "36"},
    Country{"ID", "Indonesia", "62"},
    Country{"IE", "Ireland", "353"},
    Country{"IL", "Israel", "972"},
    Country{"IM", "Isle of Man", "44"},
    Country{"IN", "India", "91"},
    Country{"IS", "Iceland", "354"},
    Country{"IT", "Italy", "39"},
    Country{"JE", "Jersey", "44"},
    Country{"JM", "Jamaica", "1"},
    Country{"JP", "Japan", "81"},
    Country{"KE", "Kenya", "254"},
    Country{"KR", "Korea", "82"},
    Country{"KZ", "Kazakhstan", "7"},
    Country{"LI", "Liechtenstein", "423"},
    Country{"LK", "Sri Lanka", "94"},
    Country{"LT", "Lithuania", "370"},
    Country{"LU", "Luxembourg", "352"},
    Country{"LV", "Latvia", "371"},
    Country{"MT", "Malta", "356"},
    Country{"MX", "Mexico", "52"},
    Country{"MY", "Malaysia", "60"},
    Country{"NA", "Namibia", "264"},
    Country{"NG", "Nigeria", "234"},
    Country{"NL", "Netherlands", "31"},
    Country{"NO", "Norway", "47"},
    Country{"NZ", "New Zealand", "64"},
    Country{"PE", "Peru", "51"},
    Country{"PG", "Papua New Guinea", "675"},
    Country{"PH", "Philippines", "63"},
    Country{"PK", "Pakistan", "92"},
    Country{"PL", "Poland", "48"},
    Country{"PT", "Portugal", "351"},
    Country{"RO", "Romania", "40"},
    Country{"RS", "Serbia", "381"},
    Country{"RU", "Russia", "7"},
    Country{"SA", "Saudi Arabia", "966"},
    Country{"SE", "Sweden", "46"},
    Country{"SG", "Singapore", "65"},
    Country{"SI", "Slovenia", "386"},
    Country{"SK", "Slovakia", "421"},
    Country{"TH", "Thailand", "66"},
    Country{"TR", "Turkey", "90"},
    Country{"TW", "Taiwan", "886"},
    Country{"UA", "Ukraine", "380"},
    Country{"US", "United States", "1"},
    Country{"VN", "Vietnam", "84"},
    Country{"ZA", "South Africa", "27"},
    Country{"ZM", "Zambia", "260"},
    Country{"ZW", "Zimbabwe", "263"},
};

// The locale that decides the user's country, by the POSIX precedence: LC_ALL, then LC_MESSAGES, then LANG.
// An empty variable counts as unset.
std::string_view UserLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

// The territory of a locale name language[_territory][.codeset][@modifier]; empty when it names none
// ("C", "POSIX", "en").
std::string_view TerritoryOf(std::string_view localeName) {
    const std::size_t underscore = localeName.find('_');
    if (underscore == std::string_view::npos) {
        return {};
    }
    std::string_view rest = localeName.substr(underscore + 1);
    return rest.substr(0, rest.find_first_of(".@"));
}

const Country* UserCountry() {
    const std::string_view territory = TerritoryOf(UserLocaleName());
    for (const Country& country : kCountries) {
        if (country.iso == territory) {
            return &country;
        }
    }
    return nullptr;
}

} // namespace

std::string UserLocaleInfo(std::uint32_t item) noexcept {
    try {
        const Country* country = UserCountry();
        if (country == nullptr) {
            return {};
        }
        switch (item) {
        case kItemEnglishCountryName:
            return std::string(country->englishName);
        case kItemCountryCode:
            return std::string(country->callingCode);
        default:
            return {};
        }
    } catch (...) {
        return {};
    }
}

} // namespace quorvix::platform
