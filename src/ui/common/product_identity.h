#pragma once

#include <string>
#include <string_view>

namespace quorvix::ui {

/// Program-wide values, set once by the main window's start-up and read by the About window and its links.
struct ProductIdentity {
    std::string CountryName;       ///< English name of the user's country: "United Kingdom"
    std::string CountryCode;       ///< its international dialling code: "44"
    std::string RegionCode;        ///< "AU" or "GB"
    std::string MakerWebAddress;   ///< host name, no scheme
    std::string MakerEmailAddress; ///< support address
    std::string UpdateServerHost;  ///< host name, no scheme
};

/// The program's one set of values.
ProductIdentity& TheProductIdentity();

/// "AU" for the dialling codes of Australia ("61") and New Zealand ("64"), compared exactly; "GB" otherwise.
std::string RegionCodeFor(std::string_view countryCode);

} // namespace quorvix::ui
