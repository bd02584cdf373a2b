/*
 * Turns the maker's configured addresses into https and mailto links and passes them to the
 * desktop. The builders answer input they refuse with an invalid URL, and the openers test for
 * that before openUrl, so a refused address opens nothing. Callers are not told of a failure; at
 * most it goes to stderr.
 */
#include "about/desktop_links.h"

#include "platform/desktop.h"

#include <cstdio>

namespace quorvix::about {

QUrl WebPageUrl(const QString& webAddress, const QString& page, const QString& extra) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(webAddress.trimmed(), QUrl::StrictMode);
    // A strict setHost leaves the host empty for text that is no valid host name, such as one with
    // a space inside.
    if (url.host().isEmpty() || webAddress.contains(QLatin1Char('/')) || webAddress.contains(QLatin1Char('@'))) {
        return {};
    }
    url.setPath(QLatin1Char('/') + page, QUrl::DecodedMode);
    if (!extra.isEmpty()) {
        // Encoded first, so "a&b" becomes topic=a%26b and stays one value instead of starting a
        // second query item.
        url.setQuery(QStringLiteral("topic=") + QString::fromLatin1(QUrl::toPercentEncoding(extra)), QUrl::StrictMode);
    }
    return url.isValid() ? url : QUrl();
}

QUrl MailUrl(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // Decoded mode: "?", "&", "#" and spaces in the address are percent-encoded, so they stay part of it.
    url.setPath(trimmed, QUrl::DecodedMode);
    return url.isValid() ? url : QUrl();
}

void OpenWebPage(platform::Desktop& desktop, const QString& webAddress, const QString& page, QWidget* owner,
                 const QString& extra) {
    const QUrl url = WebPageUrl(webAddress, page, extra);
    if (!url.isValid()) {
        std::fprintf(stderr, "The maker's web address is not a host name; no page was opened.\n");
        return;
    }
    if (!desktop.openUrl(owner, url)) {
        std::fprintf(stderr, "No browser took %s.\n", url.toString().toLocal8Bit().constData());
    }
}

void SendEmail(platform::Desktop& desktop, const QString& address, QWidget* owner) {
    const QUrl url = MailUrl(address);
    if (!url.isValid()) {
        return;
    }
    if (!desktop.openUrl(owner, url)) {
        std::fprintf(stderr, "No mail program took %s.\n", url.toEncoded().constData());
    }
}

} // namespace quorvix::about
