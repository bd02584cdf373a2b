#pragma once

// The maker's web site and support address, opened through the desktop's own handlers.

#include <QString>
#include <QUrl>

class QWidget;

namespace quorvix::platform {
class Desktop;
}

namespace quorvix::about {

/// "https://" + the maker's web address + "/" + \p page, with \p extra, when not empty, as the query "topic";
/// an invalid URL when the web address is not a plain host name.
QUrl WebPageUrl(const QString& webAddress, const QString& page, const QString& extra);

/// "mailto:" + \p address, encoded so that nothing in it can add headers or further recipients; an invalid URL
/// for an empty address.
QUrl MailUrl(const QString& address);

/// Opens a page of the maker's web site (\p webAddress, ProductIdentity's MakerWebAddress) in the default browser.
/// Does nothing when the address is not usable; the result of the browser is not examined.
void OpenWebPage(platform::Desktop& desktop, const QString& webAddress, const QString& page, QWidget* owner,
                 const QString& extra);

/// Starts a new message to \p address in the default mail program.
void SendEmail(platform::Desktop& desktop, const QString& address, QWidget* owner);

} // namespace quorvix::about
