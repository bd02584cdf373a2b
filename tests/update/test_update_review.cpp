// The update client's own rules, without windows or network: the request, the RTF marker, the size and time-stamp
// rule, the service program and the component's library.

#include "update/manifest_review.h"
#include "update/update_review.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

using quorvix::update::UpdateFileItem;
using namespace quorvix::update;

class TestUpdateReview : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes, const QDateTime& modified) {
        QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write the fixture");
        }
        file.flush(); // written before the time is set, or closing would set it again
        file.setFileTime(modified, QFileDevice::FileModificationTime);
        return path;
    }
    static UpdateFileItem item(const QString& name, bool marked) {
        UpdateFileItem file;
        file.FileName = name;
        file.NeedsReplacing = marked;
        return file;
    }

private slots:
    void requestUrl() {
        QCOMPARE(VersionCode(1, 5, 2), std::string("01050002"));
        QCOMPARE(VersionCode(3, 0, 12), std::string("03000012"));
        QCOMPARE(CheckUrl("updates.velmor.example", "44", 1, 5, 2),
                 std::string("http://updates.velmor.example/updates/l50upd.asp?mode=check&region=44&ver=01050002"));
    }

    void rtfMarker_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version");
        QTest::newRow("marker") << "{\\rtf1 text End of Document v2.1.0 }"
                                << "2.1.0";
        QTest::newRow("any case") << "END OF DOCUMENT V1.9.3 "
                                  << "1.9.3";
        QTest::newRow("no marker") << "{\\rtf1 nothing here v1.0 }"
                                   << "";
        QTest::newRow("no v") << "end of document 1.2.3 "
                              << "";
        QTest::newRow("no space") << "end of document v1.2.3"
                                  << "";
        QTest::newRow("marker too early") << "end of document v9.9.9 " + QString(300, QLatin1Char('x')) << "";
    }
    void rtfMarker() {
        QFETCH(QString, text);
        QFETCH(QString, version);
        QCOMPARE(QString::fromStdString(RtfVersionInText(text.toStdString())), version);
    }

    // The Part's examples: an RTF at 1.9.3 replaced by 1.10.0; an RTF without a marker; a text file with the
    // same size and a later time stamp un-marked; a missing file replaced; a data file sent into the program folder;
    // a DLL keeping its own place; the service program and the component's library.
    void review() {
        const QDateTime serverDate(QDate(2024, 3, 5), QTime(14, 7, 0));
        write(QStringLiteral("HELP.RTF"), "{\\rtf1 End of Document v1.9.3 }", serverDate);
        write(QStringLiteral("PLAIN.RTF"), "{\\rtf1 no marker }", serverDate);
        write(QStringLiteral("notes.txt"), "12345", serverDate.addSecs(60));
        write(QStringLiteral("older.txt"), "12345", serverDate.addSecs(-60));

        QList<UpdateFileItem> files;
        files << item(QStringLiteral("HELP.RTF"), false);
        files.back().NewVersion = QStringLiteral("1.10.0");
        files.back().CurrentVersion = QStringLiteral("?");
        files << item(QStringLiteral("PLAIN.RTF"), false);
        files.back().NewVersion = QStringLiteral("0.0.1");
        files.back().CurrentVersion = QStringLiteral("as reported");
        files << item(QStringLiteral("notes.txt"), true);
        files << item(QStringLiteral("older.txt"), false);
        files << item(QStringLiteral("missing.dat"), false);
        files.back().LocalPath = QStringLiteral("/elsewhere/missing.dat");
        files << item(QStringLiteral("extra.dll"), true);
        files.back().LocalPath = QStringLiteral("/elsewhere/extra.dll");
        files << item(QStringLiteral("wodUpdS2.exe"), false);
        files << item(QStringLiteral("WODAPPUP.DLL"), true);
        for (int i = 2; i < 5; ++i) {
            files[i].NewSize = 5;
            files[i].NewDate = serverDate;
        }

        const ReviewResult result = ReviewFileList(files, 2, m_dir.path(), true, false);
        const QString folder = m_dir.path() + QLatin1Char('/');
        QVERIFY(files[0].NeedsReplacing);
        QCOMPARE(files[0].CurrentVersion, QStringLiteral("1.9.3"));
        QVERIFY(files[1].NeedsReplacing);
        QCOMPARE(files[1].CurrentVersion, QStringLiteral("as reported"));
        QVERIFY(!files[2].NeedsReplacing); // same size, local copy later
        QVERIFY(files[3].NeedsReplacing);  // local copy older
        QVERIFY(files[4].NeedsReplacing);  // missing
        QCOMPARE(QDir::fromNativeSeparators(files[4].LocalPath), folder + QStringLiteral("missing.dat"));
        QCOMPARE(files[5].LocalPath, QStringLiteral("/elsewhere/extra.dll"));
        // 2 from the component, +1 +1 -1 +1 +1 by the program's rules.
        QCOMPARE(result.count, 5);
        QVERIFY(result.serviceInstallPending);
        QVERIFY(result.updaterReplaced);
        QCOMPARE(result.lines.size(), files.size());
        QCOMPARE(result.lines[0],
                 QStringLiteral("File: HELP.RTF  Current Version: 1.9.3  New Version: 1.10.0  Needs Replacing: True"));
        QCOMPARE(result.lines[2], QStringLiteral("File: notes.txt  Current Size/Date: 5/20240305140800  New "
                                                 "Size/Date: 5/20240305140700  Needs Replacing: False"));
        QCOMPARE(result.lines[4], QStringLiteral("File: missing.dat  Current Size/Date: /  New Size/Date: "
                                                 "5/20240305140700  Needs Replacing: True"));

        // The service program is installed only for an administrator while the service is not running.
        QList<UpdateFileItem> service{item(QStringLiteral("WODUPDS2.EXE"), false)};
        QVERIFY(!ReviewFileList(service, 0, m_dir.path(), true, true).serviceInstallPending);
        QVERIFY(!ReviewFileList(service, 0, m_dir.path(), false, false).serviceInstallPending);
        QList<UpdateFileItem> library{item(QStringLiteral("wodappup.dll"), false)};
        QVERIFY(!ReviewFileList(library, 0, m_dir.path(), true, false).updaterReplaced);
    }

    // Documents are replaced when the release's version is newer, number by number, than the installed one's.
    void rtfDecision_data() {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("1.9 to 1.10") << "1.9"
                                     << "1.10" << true;
        QTest::newRow("99999.0 to 100000.0") << "99999.0"
                                             << "100000.0" << true;
        QTest::newRow("100000.0 to 99999.0") << "100000.0"
                                             << "99999.0" << false;
        QTest::newRow("1.10 to 1.9") << "1.10"
                                     << "1.9" << false;
        QTest::newRow("same") << "2.0"
                              << "2.0.0" << false;
        QTest::newRow("fifth field ignored") << "1.2.3.4"
                                             << "1.2.3.4.5" << false;
    }
    void rtfDecision() {
        QFETCH(QString, installed);
        QFETCH(QString, offered);
        QFETCH(bool, replaced);
        write(QStringLiteral("GUIDE.RTF"), "{\\rtf1 End of Document v" + installed.toLatin1() + " }",
              QDateTime::currentDateTime());
        QList<UpdateFileItem> files{item(QStringLiteral("GUIDE.RTF"), !replaced)};
        files[0].NewVersion = offered;
        const ReviewResult result = ReviewFileList(files, 1, m_dir.path(), false, false);
        QCOMPARE(files[0].NeedsReplacing, replaced);
        QCOMPARE(files[0].CurrentVersion, installed);
        QCOMPARE(result.count, replaced ? 2 : 0);
    }

    // A program without an extension (as on Linux), marked as a program by the release, keeps the component's
    // version verdict: a different size or date does not bring back an older program. Names are matched to the
    // installed files without regard to case.
    void programFilesAndCase() {
        write(QStringLiteral("quorvix"), "program 1.0", QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
        write(QStringLiteral("Changes.Log"), "12345", QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
        QList<UpdateFileItem> files{item(QStringLiteral("quorvix"), false), item(QStringLiteral("CHANGES.LOG"), false)};
        files[0].executable = true;
        files[0].NewVersion = QStringLiteral("0.9.0");
        files[0].CurrentVersion = QStringLiteral("1.0.0");
        files[0].NewSize = 99;
        files[0].NewDate = QDateTime(QDate(2024, 3, 5), QTime(14, 7));
        files[1].NewSize = 5;
        files[1].NewDate = QDateTime(QDate(2024, 3, 5), QTime(14, 7));
        files[1].LocalPath = m_dir.filePath(QStringLiteral("Changes.Log"));
        const ReviewResult result = ReviewFileList(files, 0, m_dir.path(), false, false);
        QVERIFY(!files[0].NeedsReplacing);
        QCOMPARE(result.lines[0], QStringLiteral("File: quorvix  Current Version: 1.0.0  New Version: 0.9.0  Needs "
                                                 "Replacing: False"));
        // The installed Changes.Log is the one compared: same size, later date.
        QVERIFY(!files[1].NeedsReplacing);
        QCOMPARE(result.lines[1], QStringLiteral("File: CHANGES.LOG  Current Size/Date: 5/20300101000000  New "
                                                 "Size/Date: 5/20240305140700  Needs Replacing: False"));
        QCOMPARE(result.count, 0);
    }

    // The running program is known by its path as the system names files: on Windows a path that differs in letter
    // case, or in the trailing dots and spaces Windows drops, is the same program; elsewhere only the same bytes are.
    void runningExecutable_data() {
        QTest::addColumn<QString>("installed"); // in the test's folder, where the program runs as Quorvix/quorvix.exe
        QTest::addColumn<bool>("onWindows");
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("the same path") << "Quorvix/quorvix.exe" << true << true;
        QTest::newRow("other letter case") << "QUORVIX/Quorvix.EXE" << true << false;
        QTest::newRow("trailing dots and spaces") << "Quorvix/quorvix.exe. ." << true << false;
        QTest::newRow("another program") << "Quorvix/quorvix-cli.exe" << false << false;
        QTest::newRow("the name in another folder") << "Other/quorvix.exe" << false << false;
        QTest::newRow("a longer name") << "Quorvix/quorvix.exe.old" << false << false;
        QTest::newRow("no path") << "" << false << false;
    }
    void runningExecutable() {
        QFETCH(QString, installed);
        QFETCH(bool, onWindows);
        QFETCH(bool, elsewhere);
        InstallPlace place;
        place.runningExecutable = m_dir.filePath(QStringLiteral("Quorvix/quorvix.exe"));
        UpdateFileItem file = item(QStringLiteral("quorvix.exe"), true);
        file.LocalPath = installed.isEmpty() ? QString() : m_dir.filePath(installed);
        const bool windows = QSysInfo::kernelType() == QLatin1String("winnt");
        QCOMPARE(IsRunningExecutable(file, place), windows ? onWindows : elsewhere);
    }

    void reportHeader() {
        QCOMPARE(ReportHeader(QStringLiteral("1.0.0"), false, false), QStringLiteral("WOD v1.0.0 - Normal User"));
        QCOMPARE(ReportHeader(QStringLiteral("2"), true, true),
                 QStringLiteral("WOD v2 Service is Running - Admin User"));
    }

    void fileTexts() {
        const QString path =
            write(QStringLiteral("sized.bin"), QByteArray(1234, 'x'), QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5)));
        QCOMPARE(GetFileSizeText(path.toStdString()), std::string("1234"));
        QCOMPARE(GetFileDateText(path.toStdString()), std::string("20230102030405"));
        QCOMPARE(GetFileSizeText(m_dir.path().toStdString()), std::string());
        QCOMPARE(GetFileDateText((path + QStringLiteral(".none")).toStdString()), std::string());
    }
};

QTEST_GUILESS_MAIN(TestUpdateReview)
#include "test_update_review.moc"
