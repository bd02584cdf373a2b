#include "ui/product_identity.h"

#include <QString>
#include <QUrl>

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

} // namespace quorvix::ui
