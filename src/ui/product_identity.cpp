/*
 * Sorts a dialling code into one of two region codes.
 */
#include "ui/product_identity.h"

namespace quorvix::ui {

std::string RegionCodeFor(std::string_view countryCode) {
    return countryCode == "61" || countryCode == "64" ? "AU" : "GB";
}

} // namespace quorvix::ui
