/*
 * Pairs version keys with version names in a table fixed at compile time.
 */
#pragma once

#include <array>
#include <string_view>

namespace quorvix {

// Both views point at string literals, so rows own nothing and stay valid for the whole run. Keys
// are text of varying length: "418" does not equal "0418". Several keys may share one version, and
// a new row needs the array's count raised.
struct VersionTableRow {
    std::string_view key;
    std::string_view version;
};

/// Version key (two bytes in hexadecimal) to the Sage 50 version that wrote it.
inline constexpr std::array<VersionTableRow, 37> kVersionTable = {{
    {"9618", "2"},  {"AF12", "6"},  {"8C16", "7"},  {"CF17", "8"},  {"418", "9"},   {"818", "9"},   {"3F18", "10"},
    {"E928", "11"}, {"8829", "12"}, {"9029", "12"}, {"06", "12"},   {"D929", "13"}, {"F929", "13"}, {"3E2B", "14"},
    {"442B", "14"}, {"D72B", "15"}, {"792C", "16"}, {"7D2C", "16"}, {"2C33", "17"}, {"A038", "18"}, {"4457", "19"},
    {"6D57", "20"}, {"F951", "21"}, {"B253", "22"}, {"E953", "23"}, {"5C53", "23"}, {"A955", "24"}, {"7F57", "24"},
    {"2159", "25"}, {"3459", "26"}, {"425B", "27"}, {"425C", "27"}, {"4E60", "28"}, {"5E7F", "29"}, {"3A69", "29"},
    {"DD82", "30"}, {"3681", "31"},
}};

} // namespace quorvix
