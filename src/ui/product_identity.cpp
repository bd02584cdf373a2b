#include "ui/product_identity.h"

#include <QString>
#include <QUrl>
#include <utility>

namespace quorvix::ui {

std::string RegionCodeFor(std::string_view countryCode) {
    return countryCode == "61" || countryCode == "64" ? "AU" : "GB";
}

std::string UpdateServerHostFrom(const std::string& setting, std::string_view builtIn, bool& refused) {
    refused = false;
    if (setting.empty()) {
        return std::string(builtIn);
    }
    const QString host = QString::fromStdString(setting);
    const QUrl url(QStringLiteral("http://") + host + QLatin1Char('/'), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.path() != QLatin1String("/") ||
        url.hasQuery() || url.hasFragment() || host.contains(QLatin1Char(' '))) {
        refused = true;
        return std::string(builtIn);
    }
    return setting;
}

ProductIdentity ProductIdentityFrom(std::string countryName, std::string countryCode, const std::string& hostSetting,
                                    const BuiltInIdentity& builtIn, bool& hostRefused) {
    ProductIdentity product;
    product.RegionCode = RegionCodeFor(countryCode);
    product.CountryName = std::move(countryName);
    product.CountryCode = std::move(countryCode);
    product.MakerWebAddress = std::string(builtIn.makerWebAddress);
    product.MakerEmailAddress = std::string(builtIn.makerEmailAddress);
    product.UpdateServerHost = UpdateServerHostFrom(hostSetting, builtIn.updateServerHost, hostRefused);
    return product;
}

} // namespace quorvix::ui
