// The About window, and the whole online update against the real update-server on 127.0.0.1, with a key made
// here: nothing to update, an update installed, a tampered file, a bad signature, an older release, a refused
// name, a server that is down or answers 404, the service program, the component's library, CloseApp and a
// leftover of an earlier run.

#include "about/frm_about.h"
#include "app_identity.h"
#include "child_process.h"
#include "fake_platform.h"
#include "gui_test_main.h"
#include "platform/system_folder.h"
#include "registry_sandbox.h"
#include "release_signing.h"
#include "settings/m_registry.h"
#include "settings/settings_store.h"
#include "ui/product_identity.h"
#include "update/app_update.h"
#include "update/install_transaction.h"
#include "update/manifest.h"
#include "update/update_review.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>

using namespace quorvix;
using platform::MessageIcon;

namespace {

// The one time stamp of a made release: publish writes it in the manifest, and writeFile gives it
// to files by default. A test that wants an outdated installed copy passes the day before instead.
const QDateTime kReleaseDate(QDate(2024, 3, 5), QTime(14, 7, 0), QTimeZone::utc());

struct ReleaseFile {
    QString name;
    QByteArray bytes;
    QString version = QStringLiteral("1.1.0");
    bool executable = false;
};

// Reads a setting of the current user. The word "absent" comes back for one that was never
// written, which keeps that case apart from a setting written as empty.
QString Setting(const char* key) {
    return QString::fromStdString(GetUserProgramSetting(key, "absent"));
}

// One way an update check fails, as a row of the failures table sets it up: what is arranged before the server
// starts, what is done once it serves, what is checked was left as it was besides what every failure leaves, and
// whether staging is a link to a folder elsewhere (left as it is) rather than gone.
struct FailureCase {
    // Has no default because failures() calls it without asking; an empty std::function would
    // throw. The two below may stay empty and are tested before they are called.
    std::function<void()> arrange;
    std::function<void()> serving = {};
    std::function<void()> check = {};
    // Does two things in failures(): the row is skipped where the link made is not a real symbolic
    // link, and the closing check that staging is gone is left out.
    bool stagingLinked = false;
};

} // namespace

// Lets QTest::addColumn and QFETCH carry a FailureCase in a QVariant. The macro specialises a
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FailureCase)

class TestFrmAbout : public QObject {
    Q_OBJECT

private:
    // Made anew by init() for every test and every data row, so that settings written by one are
    // not seen by the next.
    std::unique_ptr<test::RegistrySandbox> m_registry;
    // Holds all the folders below; deleting it removes whatever a test left on the disk.
    std::unique_ptr<QTemporaryDir> m_root;
    // Null until startServer is called; cleanup() relies on that for tests that need no server.
    std::unique_ptr<QProcess> m_server;
    // The private half of the test's signing key. init() stores the public half in the settings,
    // and publish signs with this one unless it is given another.
    QByteArray m_seed;
    // Known only once the server has printed it, so addresses are put together after startServer.
    quint16 m_port = 0;
    /// What the main window's start-up would have filled.
    ui::ProductIdentity m_product;
    // Lives as long as the test object, not as long as one test, so init() has to empty what it
    // recorded. The same holds for the desktop below.
    test::FakeMessageBoxes m_boxes;
    test::FakeDesktop m_desktop;

    // The paths here are worked out from m_root on each call, so they hold only between init() and
    // cleanup().
    [[nodiscard]] QString program() const { return m_root->filePath(QStringLiteral("program")); }
    [[nodiscard]] QString release() const { return m_root->filePath(QStringLiteral("release")); }
    [[nodiscard]] QString programFile(const QString& name) const { return program() + QLatin1Char('/') + name; }
    // Counts on the component's default state folder: services() leaves stateFolder empty, which
    // places it inside the program folder.
    [[nodiscard]] QString staging() const { return program() + QStringLiteral("/.quorvix-update/staging"); }
    /// A folder outside the program's, for a link to point to.
    [[nodiscard]] QString elsewhere() const { return m_root->filePath(QStringLiteral("elsewhere")); }
    // Not created by init(): a test starts without a record of the user's own unless it writes
    // one.
    [[nodiscard]] QString userState() const { return m_root->filePath(QStringLiteral("user-state")); }

    // The result points to members of the test object, which outlive the windows made from it. The
    // user is an ordinary one by default; serviceAndLibrary passes true to be an administrator.
    about::AboutServices services(std::optional<bool> admin = false) {
        about::AboutServices s;
        s.messageBoxes = &m_boxes;
        s.desktop = &m_desktop;
        s.update.programFolder = program();
        s.update.runningExecutable = programFile(QStringLiteral("quorvix"));
        s.update.userStateFolder = userState();
        s.update.adminUser = admin;
        return s;
    }

    // The folder must exist already, as QFile creates none. A failing QVERIFY in a helper leaves
    // just the helper and marks the test as failed; the caller runs on unless it asks
    // QTest::currentTestFailed().
    static void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& date = kReleaseDate) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        QVERIFY(file.flush()); // written before the time is set, or closing would set it again
        // Qt sets the time through the open file, so this can't be moved after a close either.
        file.setFileTime(date, QFileDevice::FileModificationTime);
    }
    // Gives "<missing>" for a file that cannot be opened, so a comparison tells it from an empty
    // one and the failure output says so.
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    /// Publishes \p files as release \p sequence, signed with the test key (or \p seed).
    void publish(const QList<ReleaseFile>& files, quint64 sequence, int expiresDays = 30, const QByteArray& seed = {}) {
        // Can be called again while the server runs: sequenceFloor and programFolderNotWritable
        // replace the release in that way, and the next check gets the new manifest.
        update::ReleaseManifest manifest;
        // Must be the product name the component expects, or the review ends with
        // ManifestOtherProduct before reaching what a test is about.
        manifest.product = QString::fromUtf8(identity::kExeName.data());
        manifest.sequence = sequence;
        // A negative number of days makes a manifest that has already expired: -1 gives this time
        // yesterday.
        manifest.expires = QDateTime::currentDateTimeUtc().addDays(expiresDays);
        // Creates the release folder as well. Files of an earlier call stay there; just the new
        // manifest decides what is offered.
        QDir().mkpath(release() + QStringLiteral("/files"));
        for (const ReleaseFile& f : files) {
            update::ManifestFile m;
            m.name = f.name;
            m.version = f.version;
            m.size = f.bytes.size();
            m.date = kReleaseDate;
            m.sha256 = QCryptographicHash::hash(f.bytes, QCryptographicHash::Sha256);
            // The location is a path in a web address, so the name is encoded: "aß" becomes
            // "a%C3%9F". The manifest's name field keeps the plain spelling.
            m.location = QStringLiteral("/files/") + QString::fromLatin1(QUrl::toPercentEncoding(f.name));
            m.executable = f.executable;
            manifest.files << m;
            // A name such as "../escape.txt" goes into the manifest but not to the disk, where the
            // test itself would write outside the files folder.
            if (update::IsBareFileName(f.name)) {
                writeFile(release() + QStringLiteral("/files/") + f.name, f.bytes);
            }
        }
        // An empty seed means the key the window trusts; the "other key" row passes a fresh one,
        // which gives a well-formed signature by the wrong key.
        const QByteArray envelope = tools::SignEnvelope(update::ManifestJson(manifest), seed.isEmpty() ? m_seed : seed);
        writeFile(release() + QStringLiteral("/l50upd.signed"), envelope);
    }

    // Starts the real server as a child process and waits for its first line, which names the
    // port. It also fills UpdateServerHost, so tests that check through the window call this
    // before they make the window.
    void startServer(const QString& folder) {
        m_server = std::make_unique<QProcess>();
        m_server->start(QStringLiteral(QUORVIX_UPDATE_SERVER), {QStringLiteral("--folder"), folder});
        // Blocks without an event loop. A program that cannot be started ends the wait with false,
        // so the test fails here and not later with a puzzling network error.
        QVERIFY(m_server->waitForReadyRead(10000));
        const QByteArray line = m_server->readLine().trimmed();
        QVERIFY2(line.startsWith("listening on 127.0.0.1:"), line.constData());
        m_port = line.mid(line.lastIndexOf(':') + 1).toUShort();
        m_product.UpdateServerHost = "127.0.0.1:" + std::to_string(m_port);
    }

    /// Runs quorvix-release with \p args: its exit code (-1 when it crashed or did not end in time), what it wrote
    /// in \p output.
    static int runReleaseTool(const QStringList& args, QByteArray* output = nullptr) {
        // The first entry is the program itself, as in any argument list.
        std::vector<std::string> argv{QUORVIX_RELEASE_TOOL};
        for (const QString& arg : args) {
            argv.push_back(arg.toStdString());
        }
        test::ChildOptions options;
        options.timeout = std::chrono::seconds(20);
        const test::ChildRun run = test::RunChild(argv, options);
        // Replaces what an earlier run left in it. Standard output comes first and all of standard
        // error after it, so the order between the two is lost.
        if (output != nullptr) {
            *output = QByteArray::fromStdString(run.out + run.err);
        }
        // A run ended by a signal or by the timeout has no exit code of its own; -1 keeps it apart
        // from the 0 and 1 the tests expect.
        return run.exited && run.signal == 0 ? run.exitCode : -1;
    }

    // Finds the label by its object name, here and in the tests below. Renaming a widget in the
    // window makes findChild return null and the test crash rather than fail.
    static QString statusOf(about::frmAbout& w) { return w.findChild<QLabel*>(QStringLiteral("lblUpdate"))->text(); }
    static QPushButton* button(about::frmAbout& w, const char* name) {
        return w.findChild<QPushButton*>(QLatin1String(name));
    }
    /// Presses Check for Update and waits for the run to end with \p finalStatus.
    void runCheck(about::frmAbout& w, const QString& finalStatus) {
        // click() comes back while the run is still going on, which is why OK can be seen disabled
        // on the next line.
        button(w, "cmdWebUpdate")->click();
        QVERIFY(!button(w, "cmdOK")->isEnabled());
        // Handles events while it waits, which is what lets the run proceed. It ends as soon as
        // the text matches, so finalStatus must be a text that a run does not show on its way to
        // another end.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(w), finalStatus, 20000);
        // Checked without waiting: the window has to let itself be left by the time it shows the
        // final status.
        QVERIFY(button(w, "cmdOK")->isEnabled());
    }

private slots:
    // Qt Test calls this before every test function and before every row of a data-driven one, so
    // each starts with an empty program folder, fresh settings and a new key.
    void init() {
        // Comes first, because the settings saved further down must land in the sandbox.
        m_registry = std::make_unique<test::RegistrySandbox>();
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(program()));
        m_seed = tools::NewSeed();
        // The window takes the key it trusts from this setting, as base64 text; componentMissing
        // overwrites it to see what an unusable key does.
        SaveProgramSetting("UpdatePublicKey", tools::PublicKeyOf(m_seed).toBase64().toStdString());
        m_boxes.shown.clear();
        m_desktop.opened.clear();
        m_desktop.started.clear();
        m_product.CountryName = "United Kingdom";
        // Shows up in the request as "region=44", which nothingToUpdate looks for in the server's
        // log.
        m_product.CountryCode = "44";
        m_product.MakerWebAddress = std::string(identity::kMakerWebAddress);
        m_product.MakerEmailAddress = std::string(identity::kMakerEmailAddress);
        // serviceAndLibrary sets this variable to a temporary folder that is gone when the test
        // ends; left set, it would lead later tests there.
        qunsetenv("QUORVIX_SYSTEM_FOLDER");
    }
    // Runs after failed and skipped tests too, so a test may return early without ending its
    // server.
    void cleanup() {
        if (m_server) {
            // The server is ended, and waited for, before m_root goes: a system that locks files
            // in use could not delete the folder while the process still had it open.
            m_server->kill();
            m_server->waitForFinished();
            m_server.reset();
        }
        m_root.reset();
        m_registry.reset();
    }

    void loadTexts() {
        {
            // The inner block ends the first window before the setting below is written. The
            // status line is filled at construction, so a second window is needed to see the other
            // text.
            about::frmAbout w(services(), m_product);
            QCOMPARE(w.windowTitle(), QStringLiteral("About ") + QString::fromUtf8(identity::kFileDescription.data()));
            QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblVersion"))->text(),
                     QStringLiteral("Version: ") + QString::fromUtf8(identity::kVersionText.data()));
            QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblRegion"))->text(),
                     QStringLiteral("Region: United Kingdom"));
            QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblWeb"))->text(), QStringLiteral("www.velmor.example"));
            QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblCopyright"))->text(),
                     QStringLiteral("Copyright ") + QString::fromUtf8(identity::kCopyright.data()));
            // With no UpdateChk setting there is no earlier check to name, so the line invites one
            // instead.
            QCOMPARE(statusOf(w), QStringLiteral("Click this button to check that your program is up to date ==>"));
            QCOMPARE(w.size(), QSize(561, 305));
            QVERIFY(w.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().size() == QSize(260, 140));
            // A window that has run no update must not tell the program to end; closeApp covers
            // the opposite case.
            QVERIFY(!w.CloseForUpdate());
        }
        SaveProgramSetting("UpdateChk", "05/03/2024 14:07");
        about::frmAbout w(services(), m_product);
        QCOMPARE(statusOf(w), QStringLiteral("Last Update Check was 05/03/2024 14:07"));
    }

    void linksAndReport() {
        // Written before the window exists, as a report left by an earlier run: it can be read
        // without a new check.
        SaveProgramSetting("UpdateLog", "WOD v1 - Normal User\r\nFile: x");
        about::frmAbout w(services(), m_product);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* web = w.findChild<QLabel*>(QStringLiteral("lblWeb"));
        // The colours are those of a link: blue before the first click and magenta after it.
        QCOMPARE(web->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QTest::mouseClick(web, Qt::LeftButton);
        // The second click shows that a visited link still opens the page, so the list below has
        // the web address twice.
        QTest::mouseClick(web, Qt::LeftButton);
        QCOMPARE(web->palette().color(QPalette::WindowText), QColor(255, 0, 255));
        QTest::mouseClick(w.findChild<QLabel*>(QStringLiteral("lblEmail")), Qt::LeftButton);
        // Compares the whole list, so the order of the clicks counts and an additional address
        // opened would fail too.
        QCOMPARE(m_desktop.opened, (QList<QUrl>{QUrl(QStringLiteral("https://www.velmor.example/about")),
                                                QUrl(QStringLiteral("https://www.velmor.example/about")),
                                                QUrl(QStringLiteral("mailto:support@velmor.example"))}));
        auto* update = w.findChild<QLabel*>(QStringLiteral("lblUpdate"));
        // One click must show nothing; the report belongs to the double click alone.
        QTest::mouseClick(update, Qt::LeftButton);
        QVERIFY(m_boxes.shown.empty());
        QTest::mouseDClick(update, Qt::LeftButton);
        QCOMPARE(m_boxes.shown.size(), std::size_t(1));
        QCOMPARE(m_boxes.shown[0].text, QStringLiteral("WOD v1 - Normal User\r\nFile: x"));
        QCOMPARE(m_boxes.shown[0].title, QString::fromUtf8(identity::kAppTitle.data()));
        QVERIFY(m_boxes.shown[0].icon == MessageIcon::None);
    }

    void escAndEnter() {
        {
            about::frmAbout w(services(), m_product);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // With the focus on OK, Enter works without a further step, which the end of this test
            // uses.
            QVERIFY(w.focusWidget() == button(w, "cmdOK"));
            button(w, "cmdOK")->setEnabled(false); // as during a run
            // Escape must respect the disabled OK button: otherwise a user could leave the window
            // in the middle of an installation.
            QTest::keyClick(&w, Qt::Key_Escape);
            QVERIFY(w.isVisible());
            button(w, "cmdOK")->setEnabled(true);
            QTest::keyClick(&w, Qt::Key_Escape);
            QVERIFY(!w.isVisible());
            QVERIFY(w.updater() == nullptr); // unload released the component
        }
        // The first window was closed by Escape, so Enter is tried on a new one.
        about::frmAbout w(services(), m_product);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::keyClick(&w, Qt::Key_Return);
        QVERIFY(!w.isVisible());
    }

    void componentMissing() {
        // Text that is no key makes CreateUpdater leave the component out. No server is needed, as
        // the click ends with the message box and sends no request.
        SaveProgramSetting("UpdatePublicKey", "not a key");
        about::frmAbout w(services(), m_product);
        QVERIFY(w.updater() == nullptr);
        button(w, "cmdWebUpdate")->click();
        // Checked directly after the click: the failure is reported within it, with no event loop
        // in between.
        QCOMPARE(m_boxes.texts(),
                 QStringList{QStringLiteral("Failed to initialise the Updater Component. Try restarting "
                                            "this application using right click \"Run as Administrator\".")});
        QCOMPARE(m_boxes.shown[0].title, QStringLiteral("Check for Updates"));
        QVERIFY(m_boxes.shown[0].icon == MessageIcon::Critical);
    }

    void nothingToUpdate() {
        // The same bytes and time stamp as the published copy, so nothing needs replacing even
        // though the release has the higher version number.
        writeFile(programFile(QStringLiteral("quorvix")), "program 1.0");
        publish({{QStringLiteral("quorvix"), "program 1.0"}}, 1);
        startServer(release());
        about::frmAbout w(services(), m_product);
        runCheck(w, QStringLiteral("No New Updates Found"));
        QVERIFY(m_boxes.shown.empty());
        // A check that finds nothing still counts as done, and its time is recorded.
        QVERIFY(Setting("UpdateChk") != QLatin1String("absent"));
        // The running program is a program file: its line gives versions.
        QCOMPARE(Setting("UpdateLog"), QStringLiteral("WOD v1.0.0 - Normal User\r\nFile: quorvix  Current Version: "
                                                      "1.1.0  New Version: 1.1.0  Needs Replacing: False"));
        // The server's log shows the whole request, query included.
        QByteArray log;
        // Lines end in CR LF on Windows.
        QTRY_VERIFY((log += m_server->readAllStandardError()).replace("\r\n", "\n").contains(" 200\n"));
        // The log was collected piece by piece above, and the line ends replaced in place, so it
        // can be compared as a whole here. It must begin with this request, so no other may come
        // before it. VersionCode would turn 1.0.0 into "01000000".
        QVERIFY2(log.startsWith("GET /updates/l50upd.asp?mode=check&region=44&ver=" +
                                QByteArray::fromStdString(update::VersionCode(
                                    identity::kVersionMajor, identity::kVersionMinor, identity::kVersionRevision)) +
                                " HTTP/1.1 200\n"),
                 log.constData());
    }

    void updateInstalled() {
        // The installed files cover three cases: data.txt is out of date, same.txt equals the
        // published copy, and Readme.Txt differs from the release's README.TXT in content and in
        // letter case. The fourth, added.bin, is not installed at all.
        writeFile(programFile(QStringLiteral("data.txt")), "old data", kReleaseDate.addDays(-1));
        writeFile(programFile(QStringLiteral("same.txt")), "unchanged");
        writeFile(programFile(QStringLiteral("Readme.Txt")), "old readme", kReleaseDate.addDays(-1));
        publish({{QStringLiteral("data.txt"), "new data, longer"},
                 {QStringLiteral("same.txt"), "unchanged"},
                 {QStringLiteral("added.bin"), "brand new"},
                 {QStringLiteral("README.TXT"), "new readme"}},
                2);
        startServer(release());
        about::frmAbout w(services(), m_product);
        runCheck(w, QStringLiteral("Update Completed"));
        QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(QLatin1Char('|'))));
        QCOMPARE(readFile(programFile(QStringLiteral("data.txt"))), QByteArray("new data, longer"));
        QCOMPARE(readFile(programFile(QStringLiteral("added.bin"))), QByteArray("brand new"));
        QCOMPARE(readFile(programFile(QStringLiteral("same.txt"))), QByteArray("unchanged"));
        // Data files alone were replaced, so the program goes on running and the window stays.
        QVERIFY(!w.CloseForUpdate());
        QVERIFY(Setting("UpdateChk") != QLatin1String("absent"));
        // No copy of added.bin was installed, so its current size and date are both empty and just
        // the slash between them remains. The new size is 9, the length of "brand new".
        QVERIFY(
            Setting("UpdateLog").contains(QStringLiteral("File: added.bin  Current Size/Date: /  New Size/Date: 9/")));
        // closeApp finds "Y" in this setting after the running program was replaced; replacing
        // data files must not set it.
        QCOMPARE(Setting("NewUpdate"), QStringLiteral("absent"));
        // README.TXT replaced the installed Readme.Txt, as on Windows, rather than landing beside it.
        QCOMPARE(readFile(programFile(QStringLiteral("Readme.Txt"))), QByteArray("new readme"));
        // Sorted here by character code, capitals first, so the comparison doesn't depend on the
        // order in which the folder is listed. A README.TXT beside Readme.Txt would make it five
        // names.
        QStringList installed = QDir(program()).entryList(QDir::Files);
        installed.sort();
        QCOMPARE(installed, (QStringList{"Readme.Txt", "added.bin", "data.txt", "same.txt"}));
        QVERIFY(!QFileInfo::exists(staging()));
    }

    // Failures: each ends with "Update Check Failed", the component's text in a critical box, and nothing
    // installed.
    void failures_data() {
        // The expected text need only be part of the message. logWritten tells how far a run gets:
        // the report is written once the check has accepted the manifest, so rows refused by the
        // check have false, and rows failing at the download or the installation have true.
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("logWritten");
        QTest::addColumn<FailureCase>("failure");
        // Captured by value in the functions below: they run in failures(), long after this
        // function has returned and its variables are gone.
        const QList<ReleaseFile> files{{QStringLiteral("data.txt"), "new data"}};
        const auto publishFiles = [this, files] { publish(files, 1); };
        // "evil dat" has the 8 bytes the manifest lists, so the size cannot give it away and the
        // checksum has to.
        QTest::newRow("tampered file") << "does not match its SHA-256" << true << FailureCase{[this, publishFiles] {
            publishFiles();
            // Same length, other bytes.
            writeFile(release() + QStringLiteral("/files/data.txt"), "evil dat");
        }};
        // 17 bytes arrive where 8 are listed, which ends the download as too large without looking
        // at the checksum.
        QTest::newRow("longer file") << "larger than the" << true << FailureCase{[this, publishFiles] {
            publishFiles();
            writeFile(release() + QStringLiteral("/files/data.txt"), "new data and more");
        }};
        QTest::newRow("bad signature") << "signature is missing or not valid" << false
                                       << FailureCase{[this, publishFiles] {
                                              publishFiles();
                                              // The envelope is the signature followed by the
                                              // manifest, so a byte near the end belongs to the
                                              // signed text. Changing it leaves the signature
                                              // itself whole but no longer valid for that text.
                                              QByteArray envelope =
                                                  readFile(release() + QStringLiteral("/l50upd.signed"));
                                              envelope[envelope.size() - 5] = 'X';
                                              writeFile(release() + QStringLiteral("/l50upd.signed"), envelope);
                                          }};
        // Everything about this release is in order but the key: init() made the window trust
        // another one.
        QTest::newRow("other key") << "signature is missing or not valid" << false
                                   << FailureCase{[this, files] { publish(files, 1, 30, tools::NewSeed()); }};
        QTest::newRow("older release")
            << "older than release 7" << false
            << FailureCase{[this, files] {
                               // Puts down a record as if release 7 had been accepted before, then
                               // offers release 6. The folder has to be made before the file can
                               // be opened, since nothing has run yet that would create it.
                               QFile sequence(program() + QStringLiteral("/.quorvix-update/accepted-sequence"));
                               QVERIFY(QDir().mkpath(program() + QStringLiteral("/.quorvix-update")));
                               QVERIFY(sequence.open(QIODevice::WriteOnly));
                               sequence.write("7\n");
                               sequence.close();
                               publish(files, 6);
                           },
                           {},
                           [this] {
                               // A refused release must not lower the record, or offering it a
                               // second time would succeed.
                               QCOMPARE(readFile(program() + QStringLiteral("/.quorvix-update/accepted-sequence")),
                                        QByteArray("7\n"));
                           }};
        // The manifest ran out a day ago; its signature and sequence are fine.
        QTest::newRow("expired") << "expired" << false << FailureCase{[this, files] { publish(files, 1, -1); }};
        // publish leaves this file out of the release folder, so the refusal has to come from the
        // name in the manifest and not from a failed download.
        QTest::newRow("path in name") << "not a bare file name" << false << FailureCase{[this] {
            publish({{QStringLiteral("../escape.txt"), "x"}}, 1);
        }};
        QTest::newRow("server down") << "Could not reach the update server" << false
                                     << FailureCase{publishFiles, [this] {
                                                        // The server has to start first, as its port goes
                                                        // into the address. Ending it then leaves a local
                                                        // address where nobody listens.
                                                        m_server->kill();
                                                        m_server->waitForFinished();
                                                    }};
        // The release folder exists but is empty, so the server runs and has no manifest to give.
        QTest::newRow("404") << "answered 404" << false << FailureCase{[this] { QVERIFY(QDir().mkpath(release())); }};
        // A fresh install offered a release whose program is older than the one running.
        QTest::newRow("older program")
            << "quorvix 0.9.0, older than the version 1.0.0 running" << false
            << FailureCase{
                   [this, files] {
                       // The running program is at 1.0.0 and the release offers it at 0.9.0. The
                       // newer data.txt beside it must not be installed either: one refused
                       // program refuses the whole release.
                       writeFile(programFile(QStringLiteral("quorvix")), "program 1.0", kReleaseDate.addDays(-1));
                       publish({files[0], {QStringLiteral("quorvix"), "program 0.9", QStringLiteral("0.9.0")}}, 1);
                   },
                   {},
                   [this] { QCOMPARE(readFile(programFile(QStringLiteral("quorvix"))), QByteArray("program 1.0")); }};
        // Any installed program, not only the running one: one marked executable, and an .EXE.
        QTest::newRow("older companion program")
            << "quorvix-cli 0.1.0, older than the version 1.0.0 installed" << false
            << FailureCase{
                   [this, files] {
                       writeFile(programFile(QStringLiteral("quorvix")), "program 1.0", kReleaseDate.addDays(-1));
                       writeFile(programFile(QStringLiteral("quorvix-cli")), "cli 1.0", kReleaseDate.addDays(-1));
                       // The running program is offered at 1.0.0, which is equal and not older, so
                       // the refusal can come from quorvix-cli alone. Both are marked executable,
                       // since their names have no .exe by which IsProgramFile would know them.
                       publish({files[0],
                                {QStringLiteral("quorvix"), "program 1.0", QStringLiteral("1.0.0"), true},
                                {QStringLiteral("quorvix-cli"), "cli 0.1", QStringLiteral("0.1.0"), true}},
                               1);
                   },
                   {},
                   [this] {
                       QCOMPARE(readFile(programFile(QStringLiteral("quorvix"))), QByteArray("program 1.0"));
                       QCOMPARE(readFile(programFile(QStringLiteral("quorvix-cli"))), QByteArray("cli 1.0"));
                   }};
        QTest::newRow("older .EXE")
            << "tool.exe 0.1.0, older than the version 1.0.0 installed" << false
            << FailureCase{
                   [this, files] {
                       // Not marked executable: the ending makes it a program file in any letter
                       // case. The release's lower-case name must also be matched with the
                       // installed TOOL.EXE, or the file would pass as new to the system and make
                       // nothing older.
                       writeFile(programFile(QStringLiteral("TOOL.EXE")), "tool 1.0", kReleaseDate.addDays(-1));
                       publish({files[0], {QStringLiteral("tool.exe"), "tool 0.1", QStringLiteral("0.1.0")}}, 1);
                   },
                   {},
                   [this] {
                       QCOMPARE(readFile(programFile(QStringLiteral("TOOL.EXE"))), QByteArray("tool 1.0"));
                       // No second file beside it: a system that ignores letter case finds TOOL.EXE by
                       // either name.
                       QVERIFY(!QDir(program()).entryList(QDir::Files).contains(QStringLiteral("tool.exe")));
                   }};
        // Two names of one file (and a folder in the way of a third): refused before anything is touched.
        QTest::newRow("one file, two names")
            << "names the file a\u1E9E twice" << false
            << FailureCase{[this, files] {
                               writeFile(programFile(QStringLiteral("a\u00DF")), "ORIGINAL", kReleaseDate.addDays(-1));
                               QVERIFY(QDir().mkpath(programFile(QStringLiteral("sub"))));
                               // Simple case folding turns U+1E9E into U+00DF, so both names have
                               // the same FileNameKey. The message names the second one, where the
                               // repetition is noticed.
                               publish({files[0],
                                        {QStringLiteral("a\u00DF"), "first name"},
                                        {QStringLiteral("a\u1E9E"), "second name"},
                                        {QStringLiteral("sub"), "not a folder"}},
                                       1);
                           },
                           {},
                           [this] {
                               QCOMPARE(readFile(programFile(QStringLiteral("a\u00DF"))), QByteArray("ORIGINAL"));
                               QVERIFY(!QFile::exists(programFile(QStringLiteral("a\u1E9E"))));
                               QVERIFY(QFileInfo(programFile(QStringLiteral("sub"))).isDir());
                           }};
        // A link in staging's place is left as it is, and so is what it points to.
        QTest::newRow("staging is a link")
            << "is a link, not a folder of this program" << true
            << FailureCase{
                   [this, publishFiles] {
                       publishFiles();
                       // The folder linked to holds a file of its own. Clearing staging through
                       // the link would delete it, and downloading through the link would put
                       // files beside it.
                       QVERIFY(QDir().mkpath(elsewhere()));
                       writeFile(elsewhere() + QStringLiteral("/keep.txt"), "not the updater's");
                       QVERIFY(QDir().mkpath(program() + QStringLiteral("/.quorvix-update")));
                       // QFile::link takes the target first and the name of the link second; the
                       // folder around the link has to exist.
                       QVERIFY(QFile::link(elsewhere(), staging()));
                   },
                   {},
                   [this] {
                       // Three things must hold afterwards: the link is still there, nothing was
                       // added where it points, and the file there has its old content.
                       QVERIFY(QFileInfo(staging()).isSymLink());
                       QCOMPARE(QDir(elsewhere()).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
                       QCOMPARE(readFile(elsewhere() + QStringLiteral("/keep.txt")), QByteArray("not the updater's"));
                   },
                   true};
        QTest::newRow("folder in a target's way") << "added.bin" << true << FailureCase{[this, files] {
            // A folder stands where added.bin should go. data.txt comes first in the release and
            // could be replaced, so failures() finding its old content shows that a release goes
            // in as a whole or not at all.
            QVERIFY(QDir().mkpath(programFile(QStringLiteral("added.bin"))));
            publish({files[0], {QStringLiteral("added.bin"), "brand new"}}, 1);
        }};
    }
    void failures() {
        QFETCH(QString, expected);
        QFETCH(bool, logWritten);
        QFETCH(FailureCase, failure);
        // The installed copy that every row offers to replace, or that must survive when the
        // release is refused; its old content is compared at the end.
        writeFile(programFile(QStringLiteral("data.txt")), "old data", kReleaseDate.addDays(-1));
        failure.arrange();
        // The checks inside arrange() leave just that function, so the result has to be asked for
        // here. Without this the run would go on with a half-made arrangement.
        if (QTest::currentTestFailed()) {
            return;
        }
        // Asked before the server and the window start, so a skipped row runs no update.
        if (failure.stagingLinked && !QFileInfo(staging()).isSymLink()) {
            QSKIP("QFile::link makes a shortcut file on Windows, not a link the file system follows");
        }
        startServer(release());
        // Runs when the port is known but no request has been sent yet.
        if (failure.serving) {
            failure.serving();
        }
        about::frmAbout w(services(), m_product);
        runCheck(w, QStringLiteral("Update Check Failed"));
        // Exactly one box: a failure must not be reported a second time by a later step.
        QCOMPARE(m_boxes.shown.size(), std::size_t(1));
        QVERIFY2(m_boxes.shown[0].text.contains(expected), qPrintable(m_boxes.shown[0].text));
        QCOMPARE(m_boxes.shown[0].title, QStringLiteral("Check for Updates"));
        QVERIFY(m_boxes.shown[0].icon == MessageIcon::Critical);
        QCOMPARE(readFile(programFile(QStringLiteral("data.txt"))), QByteArray("old data"));
        QVERIFY(!QFile::exists(program() + QStringLiteral("/escape.txt")));
        QCOMPARE(Setting("UpdateLog") != QLatin1String("absent"), logWritten);
        // The date of the last check belongs to runs that succeed; a failed one leaves the setting
        // unwritten.
        QCOMPARE(Setting("UpdateChk"), QStringLiteral("absent"));
        if (failure.check) {
            failure.check();
            // As above, the row's own checks return into this function, which has to stop by
            // itself.
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        // Nothing is left in staging, whatever failed, unless a link stands in its place (the row checks that).
        if (!failure.stagingLinked) {
            QVERIFY2(!QFileInfo::exists(staging()), qPrintable(QDir(staging()).entryList().join(QLatin1Char(' '))));
        }
        // Looks beside the target as well as in staging: neither a new copy waiting to be moved
        // nor an old one kept aside may stay in the program folder.
        QVERIFY(!QFileInfo::exists(programFile(QStringLiteral("data.txt.quorvix-new"))));
        QVERIFY(!QFileInfo::exists(programFile(QStringLiteral("data.txt.quorvix-old"))));
    }

    // The oldest release accepted: the records (the program folder's and the user's own) and the release the
    // program was built as. A replayed older manifest is refused even on a fresh install.
    void sequenceFloor_data() {
        // The component's floor is the highest of three numbers: the built-in release and the two
        // records. A release is accepted when its sequence is at that floor or above.
        QTest::addColumn<quint64>("builtIn");
        QTest::addColumn<int>("programRecord"); // -1: none
        QTest::addColumn<int>("userRecord");
        QTest::addColumn<quint64>("offered");
        QTest::addColumn<bool>("accepted");
        // Once accepted, the same sequence signed again over other content is refused; the same manifest is not.
        QTest::addColumn<bool>("thenResigned");
        QTest::newRow("fresh install") << quint64(0) << -1 << -1 << quint64(1) << true << true;
        QTest::newRow("below the built-in release") << quint64(5) << -1 << -1 << quint64(4) << false << false;
        QTest::newRow("the built-in release") << quint64(5) << -1 << -1 << quint64(5) << true << true;
        // An older manifest with a valid signature, offered again: 6 is below the recorded 7.
        QTest::newRow("replayed below the program's record") << quint64(0) << 7 << -1 << quint64(6) << false << false;
        // The two records disagree. Release 6 would pass the program folder's 3 but not the user's
        // 7, and the higher one counts, so deleting or resetting one record does not open the way
        // back.
        QTest::newRow("replayed below the user's record") << quint64(0) << 3 << 7 << quint64(6) << false << false;
        // Records of an older version hold the sequence only: the release is accepted, and then kept to.
        QTest::newRow("the same release again") << quint64(0) << 7 << 7 << quint64(7) << true << true;
        // 8 is above the recorded 7, so no earlier manifest has to match. The row doesn't sign it
        // again, as other rows cover that.
        QTest::newRow("newer") << quint64(0) << 7 << -1 << quint64(8) << true << false;
    }
    void sequenceFloor() {
        QFETCH(quint64, builtIn);
        QFETCH(int, programRecord);
        QFETCH(int, userRecord);
        QFETCH(quint64, offered);
        QFETCH(bool, accepted);
        QFETCH(bool, thenResigned);
        const QString programState = program() + QStringLiteral("/.quorvix-update");
        // Writes a record holding the sequence alone, such as "7" and a line end, without the
        // manifest's digest. A negative number writes nothing, not even the folder.
        const auto record = [](const QString& folder, int sequence) {
            if (sequence >= 0) {
                QVERIFY(QDir().mkpath(folder));
                writeFile(folder + QStringLiteral("/accepted-sequence"), QByteArray::number(sequence) + '\n');
            }
        };
        record(programState, programRecord);
        record(userState(), userRecord);
        writeFile(programFile(QStringLiteral("quorvix")), "program 1.0");
        publish({{QStringLiteral("quorvix"), "program 1.0"}}, offered);
        startServer(release());
        // The component is driven without the window here, because minimumSequence is not part of
        // what the window's UpdateClientConfig passes on.
        update::AppUpdateConfig config;
        config.programFolder = program();
        config.runningExecutable = programFile(QStringLiteral("quorvix"));
        config.ownVersion = QStringLiteral("1.0.0");
        config.product = QString::fromUtf8(identity::kExeName.data());
        config.publicKey = tools::PublicKeyOf(m_seed);
        config.userStateFolder = userState();
        config.minimumSequence = builtIn;
        update::AppUpdate component(config);
        // Has to be connected before StartCheck, or a signal could be missed. Its arguments are
        // the number of new files, the error code and the error text, in that order.
        QSignalSpy checked(&component, &update::AppUpdate::CheckDone);
        component.StartCheck(QStringLiteral("http://127.0.0.1:%1/updates/l50upd.asp?mode=check").arg(m_port));
        QVERIFY(checked.wait(10000));
        // A refusal for a low sequence has a code of its own, so a network error or a bad
        // signature would not pass for one here. Both sides are made int, as QCOMPARE wants equal
        // types.
        QCOMPARE(checked[0][1].toInt(), accepted ? int(update::kUpdateOk) : int(update::kUpdateOlderRelease));
        if (accepted) {
            // Both records now hold the release accepted.
            QCOMPARE(readFile(programState + QStringLiteral("/accepted-sequence")), QByteArray::number(offered) + '\n');
            // The user's record is written even where it did not exist, and raised where it was
            // behind: for "newer" both files end with 8.
            QCOMPARE(readFile(userState() + QStringLiteral("/accepted-sequence")), QByteArray::number(offered) + '\n');
            // Beside it, the manifest accepted at that sequence.
            const QByteArray envelope = readFile(release() + QStringLiteral("/l50upd.signed"));
            // The envelope begins with the signature, so the digest covers what follows it, which
            // is the text the signature is made over.
            const QByteArray digest =
                QCryptographicHash::hash(envelope.mid(update::kSignatureBytes), QCryptographicHash::Sha256).toHex();
            for (const QString& folder : {programState, userState()}) {
                // One line with the sequence, a space and 64 hexadecimal digits. The sequence ties
                // the digest to its release.
                QCOMPARE(readFile(folder + QStringLiteral("/accepted-manifest")),
                         QByteArray::number(offered) + ' ' + digest + '\n');
            }
            // The identical manifest again: accepted.
            component.StartCheck(QStringLiteral("http://127.0.0.1:%1/updates/l50upd.asp?mode=check").arg(m_port));
            // The spy keeps the first signal, so the second check's result stands at index 1.
            QVERIFY(checked.wait(10000));
            QCOMPARE(checked[1][1].toInt(), int(update::kUpdateOk));
        }
        if (thenResigned) {
            // Signed with the right key and the same sequence, but with another file in the list.
            // The running server gives out the new manifest at the next check.
            publish({{QStringLiteral("quorvix"), "program 1.0"}, {QStringLiteral("other.txt"), "other content"}},
                    offered);
            component.StartCheck(QStringLiteral("http://127.0.0.1:%1/updates/l50upd.asp?mode=check").arg(m_port));
            QVERIFY(checked.wait(10000));
            QCOMPARE(checked.last()[1].toInt(), int(update::kUpdateOlderRelease));
            // Two failures share kUpdateOlderRelease, a lower sequence and other content at the
            // same one. The text shows that it was the second.
            QVERIFY2(checked.last()[2].toString().contains(QStringLiteral("with other content")),
                     qPrintable(checked.last()[2].toString()));
        }
    }

    // The two records of one sequence may name different manifests (the program folder's written by one run, the
    // user's own by another): the manifest either one names is the one accepted, and is accepted again.
    void aManifestEitherRecordNamesIsAcceptedAgain() {
        writeFile(programFile(QStringLiteral("quorvix")), "program 1.0");
        publish({{QStringLiteral("quorvix"), "program 1.0"}}, 7);
        // The records have to be written before the check, so the digest is worked out here from
        // the published envelope, just as the component would record it.
        const QByteArray envelope = readFile(release() + QStringLiteral("/l50upd.signed"));
        const QByteArray digest =
            QCryptographicHash::hash(envelope.mid(update::kSignatureBytes), QCryptographicHash::Sha256).toHex();
        const QString programState = program() + QStringLiteral("/.quorvix-update");
        // Both records say release 7 but name different manifests: the program folder's holds 64
        // letters a, and the user's holds the digest of the manifest offered.
        for (const auto& [folder, manifest] :
             {std::pair(programState, QByteArray(64, 'a')), std::pair(userState(), digest)}) {
            QVERIFY(QDir().mkpath(folder));
            writeFile(folder + QStringLiteral("/accepted-sequence"), "7\n");
            writeFile(folder + QStringLiteral("/accepted-manifest"), "7 " + manifest + '\n');
        }
        startServer(release());
        update::AppUpdateConfig config;
        config.programFolder = program();
        config.runningExecutable = programFile(QStringLiteral("quorvix"));
        config.ownVersion = QStringLiteral("1.0.0");
        config.product = QString::fromUtf8(identity::kExeName.data());
        config.publicKey = tools::PublicKeyOf(m_seed);
        config.userStateFolder = userState();
        update::AppUpdate component(config);
        QSignalSpy checked(&component, &update::AppUpdate::CheckDone);
        component.StartCheck(QStringLiteral("http://127.0.0.1:%1/updates/l50upd.asp?mode=check").arg(m_port));
        QVERIFY(checked.wait(10000));
        // Accepted because one of the two digests matches. Asking both to match, or reading the
        // program folder's alone, would refuse a release this user has already accepted.
        QCOMPARE(checked[0][1].toInt(), int(update::kUpdateOk));
    }

    // A program folder the user may not write (here: a file where the update's folder belongs): a check that
    // finds nothing to do still succeeds, and the release is recorded in the user's own folder; one that would
    // install says why it cannot, in the system's words.
    void programFolderNotWritable() {
        // A plain file where a folder belongs stops the component from creating anything below it,
        // and does so even for a user whom file permissions do not hold back.
        writeFile(program() + QStringLiteral("/.quorvix-update"), "in the way");
        writeFile(programFile(QStringLiteral("quorvix")), "program 1.0");
        publish({{QStringLiteral("quorvix"), "program 1.0"}}, 3);
        startServer(release());
        {
            about::frmAbout w(services(), m_product);
            runCheck(w, QStringLiteral("No New Updates Found"));
            QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(QLatin1Char('|'))));
            QVERIFY(Setting("UpdateChk") != QLatin1String("absent"));
            // The one record that could be written. That is enough for the check to succeed, and
            // it keeps the floor for the next one.
            QCOMPARE(readFile(userState() + QStringLiteral("/accepted-sequence")), QByteArray("3\n"));
        }
        writeFile(programFile(QStringLiteral("data.txt")), "old data", kReleaseDate.addDays(-1));
        // Sequence 4 is above the 3 just recorded, so the check accepts it. data.txt then needs
        // replacing, which takes the staging folder that cannot be made.
        publish({{QStringLiteral("quorvix"), "program 1.0"}, {QStringLiteral("data.txt"), "new data"}}, 4);
        about::frmAbout w(services(), m_product);
        runCheck(w, QStringLiteral("Update Check Failed"));
        QCOMPARE(m_boxes.shown.size(), std::size_t(1));
        // The message must hold both the step that failed and the system's reason for it. The
        // reason is taken from the standard library here, so the test follows the wording of the
        // system it runs on.
        const QString text = m_boxes.shown[0].text;
        QVERIFY2(text.contains(QStringLiteral("Could not prepare the staging folder")) &&
                     text.contains(QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message())),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Unknown error")));
        QCOMPARE(readFile(programFile(QStringLiteral("data.txt"))), QByteArray("old data"));
    }

    // A check given up: a server that says nothing is told apart from an answer cut off for its size.
    void checkCutOff_data() {
        // Both rows end a request early, but for different reasons, and the user must be told the
        // right one: the silent server gives a network error, the oversized answer a manifest
        // error.
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("silent server") << true << int(update::kUpdateNetwork) << "did not answer in time";
        QTest::newRow("answer too large")
            << false << int(update::kUpdateManifest) << "larger than a release manifest can be";
    }
    void checkCutOff() {
        QFETCH(bool, silent);
        QFETCH(int, code);
        QFETCH(QString, expected);
        // A real listener that takes the connection and never writes a byte.
        QTcpServer quiet;
        // Counts the connections that reached the silent server; the last check uses it. The
        // sockets belong to the QTcpServer, so the list doesn't delete them.
        QList<QTcpSocket*> held;
        connect(&quiet, &QTcpServer::newConnection, this, [&quiet, &held] {
            while (QTcpSocket* socket = quiet.nextPendingConnection()) {
                held << socket;
            }
        });
        // No port is given, so the system picks a free one, and serverPort() tells which.
        QVERIFY(quiet.listen(QHostAddress::LocalHost));
        if (!silent) {
            QVERIFY(QDir().mkpath(release()));
            // 4096 bytes above the limit. The content is no envelope at all, which doesn't matter,
            // because the answer is given up for its size before a signature is looked at.
            writeFile(release() + QStringLiteral("/l50upd.signed"), QByteArray(update::kMaxEnvelopeBytes + 4096, 'x'));
            startServer(release());
        }
        update::AppUpdateConfig config;
        config.programFolder = program();
        config.product = QString::fromUtf8(identity::kExeName.data());
        config.publicKey = tools::PublicKeyOf(m_seed);
        // A short limit, so that the silent server is given up long before the 10 seconds the test
        // waits.
        config.transferTimeoutMs = 300;
        update::AppUpdate component(config);
        QSignalSpy checked(&component, &update::AppUpdate::CheckDone);
        component.StartCheck(QStringLiteral("http://127.0.0.1:%1/updates/l50upd.asp?mode=check")
                                 .arg(silent ? quiet.serverPort() : m_port));
        QVERIFY(checked.wait(10000));
        QCOMPARE(checked[0][1].toInt(), code);
        QVERIFY2(checked[0][2].toString().contains(expected), qPrintable(checked[0][2].toString()));
        // Proves that the silent row did reach the listener and timed out there, rather than
        // failing to connect, and that the other row never went to it.
        QCOMPARE(held.isEmpty(), !silent);
    }

    // A library whose LocalPath points outside the program folder is refused at download.
    void refusedLocalPath() {
        publish({{QStringLiteral("extra.dll"), "library"}}, 1);
        startServer(release());
        update::AppUpdateConfig config;
        config.programFolder = program();
        config.product = QString::fromUtf8(identity::kExeName.data());
        config.publicKey = tools::PublicKeyOf(m_seed);
        update::AppUpdate component(config);
        QSignalSpy checked(&component, &update::AppUpdate::CheckDone);
        component.StartCheck(QStringLiteral("http://127.0.0.1:%1/updates/l50upd.asp?mode=check").arg(m_port));
        QVERIFY(checked.wait(10000));
        // The check accepts the library and counts it as new, so the refusal further down cannot
        // stem from the check.
        QCOMPARE(checked[0][0].toInt(), 1);
        // Changes the list between the check and the download, as ReviewFileList may do with
        // LocalPath. The place therefore has to be checked again when the download starts, not
        // just when the manifest is read.
        component.FileList()[0].LocalPath = m_root->filePath(QStringLiteral("extra.dll"));
        QSignalSpy downloaded(&component, &update::AppUpdate::DownloadDone);
        component.StartDownload();
        QVERIFY(downloaded.wait(10000));
        QCOMPARE(downloaded[0][0].toInt(), int(update::kUpdateRefusedPath));
        QVERIFY(!QFile::exists(m_root->filePath(QStringLiteral("extra.dll"))));
    }

    // The running program's executable replaced: CloseApp; the About command then ends the program.
    void closeApp() {
        // services() names this file as the running executable. It is one day older and has other
        // content, so the release replaces it.
        writeFile(programFile(QStringLiteral("quorvix")), "program 1.0", kReleaseDate.addDays(-1));
        publish({{QStringLiteral("quorvix"), "program 1.1"}}, 3);
        startServer(release());
        bool terminated = false;
        // RunAboutCommand does not return while the window is open, so the click is queued
        // beforehand and happens inside the window's own event loop.
        QTimer::singleShot(0, this, [] {
            auto* w = qobject_cast<about::frmAbout*>(QApplication::activeModalWidget());
            QVERIFY(w != nullptr);
            button(*w, "cmdWebUpdate")->click();
        });
        // A run that never asks the program to close must not hang the test.
        QTimer::singleShot(20000, this, [] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                w->close();
            }
        });
        // Returns after the window has closed itself. The function passed in takes the place of
        // ending the program, so the test can see that it was called and go on.
        QVERIFY(about::RunAboutCommand(nullptr, services(), m_product, [&terminated] { terminated = true; }));
        QVERIFY(terminated);
        QCOMPARE(readFile(programFile(QStringLiteral("quorvix"))), QByteArray("program 1.1"));
        // Left for the program's next start to find; updateInstalled shows that it stays unset
        // when the program itself was not replaced.
        QCOMPARE(Setting("NewUpdate"), QStringLiteral("Y"));
        QVERIFY(Setting("UpdateChk") != QLatin1String("absent"));
    }

    // An administrator without the updater service: the service program is run before the check and after the
    // installation ("*"); the component's library replaced re-creates the component ("+").
    void serviceAndLibrary() {
        QTemporaryDir system;
        qputenv("QUORVIX_SYSTEM_FOLDER", QFile::encodeName(system.path()));
        // Goes on only when the variable really moved the system folder to the temporary one;
        // otherwise the update would write into the real one.
        if (QDir(QString::fromStdString(platform::GetSystemFolder())) != QDir(system.path())) {
            QSKIP("the system folder is the system's own here, and the test writes into none but its own");
        }
        // The service's program is there but no service runs, so an administrator's check begins
        // by installing it.
        writeFile(system.filePath(QStringLiteral("wodUpdS2.exe")), "service 1");
        // The two files go to different folders: the service program to the system folder, the
        // library to the program folder.
        publish({{QStringLiteral("wodUpdS2.exe"), "service 2"}, {QStringLiteral("WODAPPUP.DLL"), "component 2"}}, 4);
        startServer(release());
        about::frmAbout w(services(true), m_product);
        update::AppUpdate* before = w.updater();
        runCheck(w, QStringLiteral("Update Completed * +"));
        const QString service = system.filePath(QStringLiteral("wodUpdS2.exe"));
        // Started twice with the same command. The first start comes before the check and runs the
        // old program; the second follows the installation, when the file holds "service 2".
        QCOMPARE(m_desktop.started, (QStringList{service + " -i", service + " -i"}));
        QCOMPARE(readFile(service), QByteArray("service 2"));
        QCOMPARE(readFile(programFile(QStringLiteral("WODAPPUP.DLL"))), QByteArray("component 2"));
        // The component has to be a new object after its library was replaced, and the window must
        // be left with a working one rather than none.
        QVERIFY(w.updater() != nullptr && w.updater() != before);
        // The header has no "Service is Running" between the version and the user, as the service
        // was not running when the check began.
        QVERIFY(
            Setting("UpdateLog").startsWith(QStringLiteral("WOD v1.0.0 - Admin User\r\nFile: wodUpdS2.exe  Current")));
    }

    // Where the system has no system folder of Windows' kind (Linux), the service program of a release lands in
    // the folder "system" of the program's own, never in one of the operating system.
    void serviceProgramInTheProgramsOwnFolder() {
        if (!platform::GetSystemFolder().empty()) {
            QSKIP("this system has a system folder of its own");
        }
        // The name is all in capitals here; IsServiceProgram still knows it. Nothing of that name
        // is installed, so the file keeps the release's spelling.
        publish({{QStringLiteral("WODUPDS2.EXE"), "service 2"}}, 4);
        startServer(release());
        about::frmAbout w(services(), m_product);
        // An ordinary user's run: the status has no "*", as the service is not installed
        // afterwards, though its program is put in place.
        runCheck(w, QStringLiteral("Update Completed"));
        QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(QLatin1Char('|'))));
        QCOMPARE(readFile(program() + QStringLiteral("/system/WODUPDS2.EXE")), QByteArray("service 2"));
        QCOMPARE(update::ServiceFolder(program()), program() + QStringLiteral("/system"));
        QVERIFY(!QFile::exists(QStringLiteral("/usr/sbin/WODUPDS2.EXE")));
    }

    // Two names of one file never reach the installation together: the second is refused before anything is
    // touched, so that the first's copy kept for the way back is never overwritten.
    void installRefusesOneFileTwice() {
        // Calls InstallStaged directly, past the review that refuses such a manifest, so the
        // installation has to notice the repetition by itself.
        writeFile(programFile(QStringLiteral("a\u00DF")), "ORIGINAL");
        QList<update::UpdateFileItem> files;
        QStringList staged;
        for (const QString& name : {QStringLiteral("a\u00DF"), QStringLiteral("a\u1E9E")}) {
            const QByteArray bytes = name.toUtf8();
            // Numbered by the files gathered so far, "staged-0" and "staged-1". Naming the copies
            // after the files could make them one file on a system that ignores letter case.
            const QString copy = m_root->filePath(QStringLiteral("staged-%1").arg(files.size()));
            writeFile(copy, bytes);
            update::UpdateFileItem item;
            item.FileName = name;
            item.LocalPath = update::ExistingPathIgnoringCase(program(), name);
            // The digests are right for the staged bytes, so the refusal cannot be the one for a
            // staged copy that changed.
            item.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
            files << item;
            staged << copy;
        }
        // The second name leads to the installed file of the first, so both items have the same
        // target. Installing them in turn would keep the first item's new content as the
        // "previous" copy and lose ORIGINAL.
        QCOMPARE(files[1].LocalPath, programFile(QStringLiteral("a\u00DF")));
        update::InstallPlace place;
        place.programFolder = program();
        const update::InstallOutcome outcome = update::InstallStaged(files, staged, place);
        QCOMPARE(outcome.code, int(update::kUpdateInstall));
        QVERIFY2(outcome.failure.contains(QStringLiteral("gives that file twice")), qPrintable(outcome.failure));
        QCOMPARE(readFile(programFile(QStringLiteral("a\u00DF"))), QByteArray("ORIGINAL"));
        // Hidden files are listed too, so a previous copy kept under a hidden name would also
        // show.
        QCOMPARE(QDir(program()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a\u00DF")});
    }

    // About opens centred on the screen, not over its owner.
    void centredOnScreen() {
        QWidget owner;
        // Small and near the top left corner, so a window centred over it would lie far from the
        // middle of the screen.
        owner.setGeometry(10, 10, 200, 150);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        about::frmAbout w(services(), m_product, &owner);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QPoint offset = w.frameGeometry().center() - owner.screen()->availableGeometry().center();
        // Adds the two distances: 1 to the right and 1 up makes 2 and passes. The margin takes up
        // rounding, since the middle of a window 561 wide does not fall on a whole pixel.
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    // trust writes the current user's settings only; the machine-wide ones need --machine, and say so when they
    // cannot be written.
    void trustTool() {
        const QString pub = m_root->filePath(QStringLiteral("dev.pub"));
        const auto run = [](const QStringList& args, QByteArray* output = nullptr) {
            return runReleaseTool(args, output);
        };
        QCOMPARE(run({QStringLiteral("keygen"), m_root->filePath(QStringLiteral("dev.key")), pub}), 0);
        const std::string app(identity::kSettingsAppName);
        const std::string section(identity::kProgramSection);
        // Reads the machine-wide setting afresh on each call, apart from the user's own, which
        // Setting reads.
        const auto machineHost = [&] { return ReadMachineSetting(app, section, "UpdateServerHost", "absent"); };

        QByteArray output;
        // The tool is a process of its own and writes to the same sandbox, so its settings can be
        // read back here.
        QCOMPARE(run({QStringLiteral("trust"), QStringLiteral("--public-key"), pub, QStringLiteral("--server"),
                      QStringLiteral("127.0.0.1:8765")},
                     &output),
                 0);
        QVERIFY2(output.contains("this user's Quorvix"), output.constData());
        QCOMPARE(Setting("UpdateServerHost"), QStringLiteral("127.0.0.1:8765"));
        // Without --machine the machine-wide settings stay untouched, even though they could be
        // written at this point.
        QCOMPARE(machineHost(), std::string("absent"));

        // Makes the machine-wide part refuse writes, as it would for a user without the rights.
        test::RegistrySandbox::setReadOnly("HKLM");
        // Offers another port, 9999 instead of 8765, so that a later look at the settings tells
        // which run wrote them.
        QCOMPARE(run({QStringLiteral("trust"), QStringLiteral("--machine"), QStringLiteral("--public-key"), pub,
                      QStringLiteral("--server"), QStringLiteral("127.0.0.1:9999")},
                     &output),
                 1);
        QVERIFY2(output.contains("cannot write the machine-wide settings"), output.constData());
        test::RegistrySandbox::setReadOnly("");
        QCOMPARE(machineHost(), std::string("absent"));
        // All or nothing: the user's own settings are as they were too.
        QCOMPARE(Setting("UpdateServerHost"), QStringLiteral("127.0.0.1:8765"));
        // The key is stored as the text of the public key file without its line end. It is the
        // same key in every run here, so the server address is what shows a partial write.
        QCOMPARE(Setting("UpdatePublicKey"), QString::fromLatin1(readFile(pub).trimmed()));

        // The same command as the refused one, now that writing is possible again: the failure
        // came from the rights and not from the arguments.
        QCOMPARE(run({QStringLiteral("trust"), QStringLiteral("--machine"), QStringLiteral("--public-key"), pub,
                      QStringLiteral("--server"), QStringLiteral("127.0.0.1:9999")},
                     &output),
                 0);
        QVERIFY2(output.contains("every user's Quorvix"), output.constData());
        QCOMPARE(machineHost(), std::string("127.0.0.1:9999"));
    }

    // sign refuses a sequence not above the last one signed with the key, the same one only when told.
    void signSequence_data() {
        // Each row signs a second release after release 5. The flag allows the same number again,
        // but not a lower one: 4 is refused with it and without it.
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("the same again") << QStringList{} << "5" << 1 << "was signed with this key already";
        QTest::newRow("the same, allowed")
            << QStringList{QStringLiteral("--allow-same-sequence")} << "5" << 0 << "release 5 of";
        QTest::newRow("lower") << QStringList{} << "4" << 1 << "below release 5";
        QTest::newRow("lower, same allowed")
            << QStringList{QStringLiteral("--allow-same-sequence")} << "4" << 1 << "below release 5";
        QTest::newRow("higher") << QStringList{} << "6" << 0 << "release 6 of";
    }
    void signSequence() {
        QFETCH(QStringList, extra);
        QFETCH(QString, sequence);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        const QString key = m_root->filePath(QStringLiteral("dev.key"));
        const QString out = m_root->filePath(QStringLiteral("out"));
        writeFile(m_root->filePath(QStringLiteral("quorvix")), "program");
        // A new key for each row, so no sequence is known for it and the first signing with 5
        // succeeds.
        QCOMPARE(runReleaseTool({QStringLiteral("keygen"), key, m_root->filePath(QStringLiteral("dev.pub"))}), 0);
        // Puts the additional options before the file to be released. The version is the same in
        // all runs, so the sequence alone decides.
        const auto sign = [&](const QString& number, const QStringList& more, QByteArray* output) {
            return runReleaseTool(QStringList{QStringLiteral("sign"), QStringLiteral("--key"), key,
                                              QStringLiteral("--out"), out, QStringLiteral("--sequence"), number,
                                              QStringLiteral("--version"), QStringLiteral("1.1.0")} +
                                      more + QStringList{m_root->filePath(QStringLiteral("quorvix"))},
                                  output);
        };
        QByteArray output;
        QCOMPARE(sign(QStringLiteral("5"), {}, &output), 0);
        // Kept so that a refused signing can be shown to have left the envelope on the disk as it
        // was.
        const QByteArray first = readFile(out + QStringLiteral("/l50upd.signed"));
        QCOMPARE(sign(sequence, extra, &output), exitCode);
        // The output was replaced by the second run, so a message of the first cannot satisfy
        // this.
        QVERIFY2(output.contains(said.toUtf8()), output.constData());
        if (exitCode != 0) {
            QCOMPARE(readFile(out + QStringLiteral("/l50upd.signed")), first); // nothing replaced
        }
    }

    // Leftovers of an earlier run: PrevDetected arrives, is answered, and the staging folder is cleared.
    void previousDetected() {
        const QString staging = program() + QStringLiteral("/.quorvix-update/staging");
        QVERIFY(QDir().mkpath(staging));
        // Half a download, as a run that was cut off would leave it.
        writeFile(staging + QStringLiteral("/left.part"), "half");
        writeFile(programFile(QStringLiteral("quorvix")), "program 1.0");
        publish({{QStringLiteral("quorvix"), "program 1.0"}}, 1);
        startServer(release());
        about::frmAbout w(services(), m_product);
        // Connected after the window has made its component, so the leftover has to be reported
        // during the check; a signal sent from the constructor would be missed.
        QSignalSpy previous(w.updater(), &update::AppUpdate::PrevDetected);
        // The leftover must not spoil the run: it still ends as one without anything to update.
        runCheck(w, QStringLiteral("No New Updates Found"));
        // Reported once for the run, not once for each file or step.
        QCOMPARE(previous.size(), 1);
        QVERIFY(!QFile::exists(staging + QStringLiteral("/left.part")));
    }
};

// The class is declared in this source file, so the moc output has to be included after it;
// without that its signal and slot tables would be undefined when linking.
QUORVIX_GUI_TEST_MAIN(TestFrmAbout)
#include "test_frm_about.moc"
