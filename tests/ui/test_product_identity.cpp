// The identity values' rules: the region from the country's dialling code, the update server from its setting, and
// the values filled from what the start-up read.

#include "ui/product_identity.h"

#include <QTest>

using quorvix::ui::BuiltInIdentity;
using quorvix::ui::ProductIdentity;
using quorvix::ui::ProductIdentityFrom;
using quorvix::ui::RegionCodeFor;
using quorvix::ui::UpdateServerHostFrom;

// Each rule is a table: a slot ending in _data fills named rows, and Qt Test runs the slot of the
// same name once for each row, fetching the columns by name. The region and the host are first
// tested through their own functions, then together through ProductIdentityFrom, which has to give
// the same answers in one struct. Texts stay QString in the tables and become std::string at the
// calls. The slots share one built-in host, the value expected when the setting is absent or
// refused.
class TestProductIdentity : public QObject {
    Q_OBJECT

private slots:
    void regionCode_data() {
        QTest::addColumn<QString>("countryCode");
        QTest::addColumn<QString>("region");
        QTest::newRow("Australia") << "61"
                                   << "AU";
        // New Zealand shares Australia's region, so 61 and 64 both give AU.
        QTest::newRow("New Zealand") << "64"
                                     << "AU";
        QTest::newRow("the United Kingdom") << "44"
                                            << "GB";
        // A code with no region of its own gives GB, as an empty one does.
        QTest::newRow("the United States") << "1"
                                           << "GB";
        QTest::newRow("none") << ""
                              << "GB";
        // The code is neither trimmed nor matched by its beginning: "61 " and "610" both start
        // with 61 and still give GB.
        QTest::newRow("compared exactly: with a space") << "61 "
                                                        << "GB";
        QTest::newRow("compared exactly: a longer code") << "610"
                                                         << "GB";
    }
    void regionCode() {
        QFETCH(QString, countryCode);
        QFETCH(QString, region);
        QCOMPARE(QString::fromStdString(RegionCodeFor(countryCode.toStdString())), region);
    }

    void updateServerHost_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("refused");
        // An empty setting means absent: the built-in host is used, and that does not count as a
        // refusal.
        QTest::newRow("absent") << "" << kBuiltIn << false;
        QTest::newRow("a host") << "updates.example.com"
                                << "updates.example.com" << false;
        // A number after a colon is kept as part of the host, so a server on a port of its own can
        // be named.
        QTest::newRow("a host and port") << "127.0.0.1:18765"
                                         << "127.0.0.1:18765" << false;
        // From here on the setting holds more than a host and a numeric port. It is refused whole,
        // not cut down to its usable part: "example.com/elsewhere" gives the built-in host, not
        // example.com.
        QTest::newRow("with a path") << "example.com/elsewhere" << kBuiltIn << true;
        QTest::newRow("with a query") << "example.com?mode=x" << kBuiltIn << true;
        QTest::newRow("with a fragment") << "example.com#x" << kBuiltIn << true;
        QTest::newRow("with a user") << "someone@example.com" << kBuiltIn << true;
        QTest::newRow("with a space") << "example .com" << kBuiltIn << true;
        QTest::newRow("a port that is not a number") << "example.com:port" << kBuiltIn << true;
        QTest::newRow("a scheme as well") << "http://example.com" << kBuiltIn << true;
    }
    void updateServerHost() {
        QFETCH(QString, setting);
        QFETCH(QString, host);
        QFETCH(bool, refused);
        // Starts as the opposite of what is expected, so the row passes only if the call writes
        // the flag both ways: a row expecting false begins with true.
        bool wasRefused = !refused;
        QCOMPARE(
            QString::fromStdString(UpdateServerHostFrom(setting.toStdString(), kBuiltIn.toStdString(), wasRefused)),
            host);
        QCOMPARE(wasRefused, refused);
    }

    void productIdentity_data() {
        QTest::addColumn<QString>("countryName");
        QTest::addColumn<QString>("countryCode");
        QTest::addColumn<QString>("setting"); // UpdateServerHost, empty when absent
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the United Kingdom, no setting") << "United Kingdom"
                                                        << "44"
                                                        << ""
                                                        << "GB" << kBuiltIn << false;
        QTest::newRow("Australia, a host of its own") << "Australia"
                                                      << "61"
                                                      << "127.0.0.1:18765"
                                                      << "AU"
                                                      << "127.0.0.1:18765" << false;
        // A refused setting touches the host alone; the country and its region come through as for
        // any other setting.
        QTest::newRow("New Zealand, a setting refused") << "New Zealand"
                                                        << "64"
                                                        << "http://example.com"
                                                        << "AU" << kBuiltIn << true;
        // The empty name and code stay empty in the result, while the region still becomes GB.
        QTest::newRow("a locale that gives nothing") << ""
                                                     << ""
                                                     << ""
                                                     << "GB" << kBuiltIn << false;
    }
    void productIdentity() {
        QFETCH(QString, countryName);
        QFETCH(QString, countryCode);
        QFETCH(QString, setting);
        QFETCH(QString, region);
        QFETCH(QString, host);
        QFETCH(bool, refused);
        const std::string builtInHost = kBuiltIn.toStdString();
        // The maker's two addresses have to come out unchanged, whatever the country and the
        // setting.
        const BuiltInIdentity builtIn{"maker.example", "support@maker.example", builtInHost};
        bool wasRefused = !refused;
        const ProductIdentity product = ProductIdentityFrom(countryName.toStdString(), countryCode.toStdString(),
                                                            setting.toStdString(), builtIn, wasRefused);
        QCOMPARE(QString::fromStdString(product.CountryName), countryName);
        QCOMPARE(QString::fromStdString(product.CountryCode), countryCode);
        QCOMPARE(QString::fromStdString(product.RegionCode), region);
        QCOMPARE(product.MakerWebAddress, std::string("maker.example"));
        QCOMPARE(product.MakerEmailAddress, std::string("support@maker.example"));
        QCOMPARE(QString::fromStdString(product.UpdateServerHost), host);
        QCOMPARE(wasRefused, refused);
    }

private:
    // Differs from every setting in the tables, so a fallback to it cannot be mistaken for a
    // setting that was taken.
    const QString kBuiltIn = QStringLiteral("built-in.example");
};

QTEST_GUILESS_MAIN(TestProductIdentity)
#include "test_product_identity.moc"
