/*
 * Keeps one identity object, built on the first call, and sorts dialling codes into two regions.
 */
#include "ui/common/product_identity.h"

namespace quorvix::ui {

ProductIdentity& TheProductIdentity() {
    static ProductIdentity identity;
    return identity;
}

std::string RegionCodeFor(std::string_view countryCode) {
    return countryCode == "61" || countryCode == "64" ? "AU" : "GB";
}

} // namespace quorvix::ui
