#pragma once

#include <string>
#include <string_view>

namespace quorvix::ui {

/// Who the program is for and where its maker is: filled once by the main window's start-up, which hands them to
/// the About window it opens.
struct ProductIdentity {
    std::string CountryName;       ///< English name of the user's country: "United Kingdom"
    std::string CountryCode;       ///< its international dialling code: "44"
    std::string RegionCode;        ///< "AU" or "GB"
    std::string MakerWebAddress;   ///< host name, no scheme
    std::string MakerEmailAddress; ///< support address
    std::string UpdateServerHost;  ///< host name, no scheme
};

/// "AU" for the dialling codes of Australia ("61") and New Zealand ("64"), compared exactly; "GB" otherwise.
std::string RegionCodeFor(std::string_view countryCode);

/// The update server's host from the setting UpdateServerHost (\p setting; empty when it is absent): the setting when
/// it is a host name, with a port if need be, and nothing that would change the update request's path or query;
/// \p builtIn otherwise. \p refused says whether a setting was given and refused.
std::string UpdateServerHostFrom(const std::string& setting, std::string_view builtIn, bool& refused);

/// What the program was built with: its maker's addresses and the update server's host.
struct BuiltInIdentity {
    std::string_view makerWebAddress;
    std::string_view makerEmailAddress;
    std::string_view updateServerHost;
};

/// The identity values from the locale's English country name and dialling code, the setting UpdateServerHost
/// (\p hostSetting; empty when it is absent) and what the program was built with. \p hostRefused says whether a
/// setting was given and refused, so that the built-in host is used.
ProductIdentity ProductIdentityFrom(std::string countryName, std::string countryCode, const std::string& hostSetting,
                                    const BuiltInIdentity& builtIn, bool& hostRefused);

} // namespace quorvix::ui
