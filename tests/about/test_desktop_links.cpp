// The maker's links of the About window: the web page and the mail address, checked before any reaches the
// desktop.

#include "about/desktop_links.h"

#include <QtTest>

using namespace quorvix::about;

class TestDesktopLinks : public QObject {
    Q_OBJECT

private slots:
    void links() {
        QCOMPARE(WebPageUrl(QStringLiteral("www.velmor.example"), QStringLiteral("about"), QString()).toString(),
                 QStringLiteral("https://www.velmor.example/about"));
        QCOMPARE(WebPageUrl(QStringLiteral("www.velmor.example"), QStringLiteral("about"), QStringLiteral("a b&c"))
                     .toEncoded(),
                 QByteArray("https://www.velmor.example/about?topic=a%20b%26c"));
        QVERIFY(!WebPageUrl(QStringLiteral("evil.example/path"), QStringLiteral("about"), QString()).isValid());
        QVERIFY(!WebPageUrl(QStringLiteral("user@evil.example"), QStringLiteral("about"), QString()).isValid());
        QCOMPARE(MailUrl(QStringLiteral("support@velmor.example")).toEncoded(),
                 QByteArray("mailto:support@velmor.example"));
        // Nothing in the address can add a header or a recipient.
        QCOMPARE(MailUrl(QStringLiteral("a@b.example?bcc=c@d.example&x=1")).toEncoded(),
                 QByteArray("mailto:a@b.example%3Fbcc=c@d.example&x=1"));
        QVERIFY(!MailUrl(QStringLiteral("  ")).isValid());
    }
};

QTEST_GUILESS_MAIN(TestDesktopLinks)
#include "test_desktop_links.moc"
