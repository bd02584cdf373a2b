// The main window's scans over a file layer whose reads stop part way through the backup until the test lets them
// go on, as a network share that stops answering does: the window goes on taking events while a scan waits,
// typing abandons the scan of the old path, closing ends the command at once without writing, and a click held
// back during one command is handled after it.

#include "armed_faults.h"
#include "backup_builder.h"
#include "engine/background_scan.h"
#include "engine/contents_listing.h"
#include "engine/data_version.h"
#include "engine/list_file.h"
#include "fake_platform.h"
#include "fs/file_system_faults.h"
#include "gui_test_main.h"
#include "main_window_fixture.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/scan_progress.h"
#include "shared/file_helpers.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <memory>

using quorvix::mainwindow::frmMain;
using quorvix::test::DataBuilder;
using quorvix::test::FakeBeeper;
using quorvix::test::FakeFileDialog;
using quorvix::test::FakeMessageBoxes;
using quorvix::test::HeaderFields;
using quorvix::test::TempDir;

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

const char* const kControls[] = {"cmdBrowse", "cmdRead", "cmdFiles", "cmdAssoc",
                                 "cmdAbout",  "cmdExit", "cmdLoad",  "txtFile"};

constexpr std::size_t kSlowBytes = std::size_t{8} << 20;
// Where the reads of a held backup stop: past its headers, so that the validation reads them and the version search
// and the listing are held part way.
constexpr std::int64_t kHeldFrom = std::int64_t{1} << 20;
// How often the test's timer fires while a read is held before the test lets it go on: the window took events all
// that time.
constexpr int kTicksWhileHeld = 5;

using quorvix::fs::faults::HeldReads;
using quorvix::fs::faults::ReleaseHeldReads;
using quorvix::test::ArmedFaults;

// The reads of \p path (or of every file in \p folder) past kHeldFrom wait until ReleaseHeldReads.
quorvix::fs::faults::Plan HeldPartWay(const std::string& path, const std::string& folder = {}) {
    quorvix::fs::faults::Plan plan;
    plan.path = path;
    plan.folder = folder;
    plan.holdReads = true;
    plan.holdReadsFrom = kHeldFrom;
    return plan;
}

HeaderFields header(const char* company) {
    HeaderFields fields;
    fields.company = company;
    fields.description = "Month end backup";
    return fields;
}

// A backup without the version entry, so that the version search reads it to its end, as the listing does.
std::string slowData() {
    std::string data = DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(2000).zeros(600).str();
    data.resize(kSlowBytes, 'x');
    return data;
}

std::string quickData() {
    return DataBuilder().entry("\\ACCDATA\\HEADER.DTA").filler(400).versionEntry(0x34, 0x59).filler(400).str();
}

struct Fixture : quorvix::test::MainWindowFixture {
    bool anyEnabled() const {
        return std::any_of(std::begin(kControls), std::end(kControls),
                           [this](const char* c) { return get(c)->isEnabled(); });
    }
};

// Runs \p act once, on the window's thread, as soon as \p when holds while a command waits for its scan; also
// notes what the window showed at each tick meanwhile.
class DuringScan : public QObject {
public:
    DuringScan(const Fixture& f, std::function<bool(const DuringScan&)> when, std::function<void()> act)
        : m_fixture(f), m_when(std::move(when)), m_act(std::move(act)) {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    bool acted = false;
    int ticksWhileScanning = 0;
    int ticksWhileHeld = 0; // of them, while a read was held
    bool enabledWhileScanning = false;
    QStringList statuses; // as they changed while a scan ran

private:
    void tick() {
        if (!m_fixture.window->isScanning()) {
            return;
        }
        ++ticksWhileScanning;
        ticksWhileHeld += HeldReads() > 0 ? 1 : 0;
        enabledWhileScanning = enabledWhileScanning || m_fixture.anyEnabled();
        const QString status = m_fixture.text("lblStatus");
        if (statuses.isEmpty() || statuses.back() != status) {
            statuses.push_back(status);
        }
        if (!acted && m_when(*this)) {
            acted = true;
            m_act();
        }
    }
    const Fixture& m_fixture;
    std::function<bool(const DuringScan&)> m_when;
    std::function<void()> m_act;
    QTimer m_timer;
};

} // namespace

class TestWindowScans : public QObject {
    Q_OBJECT

private slots:
    void progressText();
    void progressText_data();
    void eventsRunWhileTheVersionSearchReads();
    void typingDuringAScan();
    void typingDuringAScan_data();
    void closingDuringAScan();
    void closingDuringAScan_data();
    void aClickHeldBackUntilTheCommandEnds();
    void aClickHeldBackUntilTheCommandEnds_data();
    void aHundredThousandNamesListed();
    void thousandsOfKeysDuringScansLeaveTheStackFlat();
    void aStalledReadKeepsNothingAway();
    void aStalledReadKeepsNothingAway_data();
};

void TestWindowScans::progressText_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("parts");
    QTest::addColumn<qint64>("bytesRead");
    QTest::addColumn<qint64>("setBytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("a part of a set") << "File is a multi part .001 backup - other parts found" << 2 << 3
                                     << qint64{1610612736} << qint64{4294967296}
                                     << "File is a multi part .001 backup - other parts found - part 2 of 3, 1.5 GB "
                                        "of 4.0 GB read";
    QTest::newRow("the notice of Contents")
        << "Analysing File - Please Wait ..." << 1 << 1 << qint64{524288} << qint64{8388608}
        << "Analysing File - Please Wait ... - part 1 of 1, 512.0 kB of 8.0 "
           "MB read";
    QTest::newRow("a set that grew while read")
        << "S" << 4 << 3 << qint64{5000} << qint64{4000} << "S - part 4 of 4, 4.9 kB of 4.9 kB read";
    QTest::newRow("before the first part") << "" << 0 << 2 << qint64{0} << qint64{2048} << "0 bytes of 2.0 kB read";
}

void TestWindowScans::progressText() {
    QFETCH(QString, status);
    QFETCH(int, part);
    QFETCH(int, parts);
    QFETCH(qint64, bytesRead);
    QFETCH(qint64, setBytes);
    QFETCH(QString, text);
    QCOMPARE(quorvix::mainwindow::ScanProgressText(status, {part, parts, bytesRead, setBytes}), text);
}

void TestWindowScans::eventsRunWhileTheVersionSearchReads() {
    const TempDir dir;
    const std::string path = quorvix::test::WriteBackup(dir.file("SLOW.001"), header("First Ltd"), slowData());
    const ArmedFaults held(HeldPartWay(path));
    const Fixture f;
    // The read is let go on only from the test's timer, once it has fired a few times while the read was held and
    // the status line shows the scan's progress: the command returns only if the window took events meanwhile.
    DuringScan watch(
        f,
        [&](const DuringScan& w) {
            return HeldReads() == 1 && w.ticksWhileHeld >= kTicksWhileHeld &&
                   f.text("lblStatus").contains(QLatin1String(" - part 1 of 1, "));
        },
        [] { ReleaseHeldReads(); });

    f.txtFile()->setText(qs(path));

    // The timer ran all through the scan with every control disabled; the status line showed how far the scan had
    // come, then the validation's text again.
    QVERIFY(watch.acted);
    QVERIFY2(watch.ticksWhileHeld >= kTicksWhileHeld, qPrintable(QString::number(watch.ticksWhileHeld)));
    QVERIFY(!watch.enabledWhileScanning);
    const QString status = QStringLiteral("File is a single part .001 backup");
    QVERIFY2(watch.statuses.size() >= 2, qPrintable(watch.statuses.join(QLatin1Char('|'))));
    QVERIFY(std::any_of(watch.statuses.begin(), watch.statuses.end(), [&](const QString& s) {
        return s.startsWith(status + QStringLiteral(" - part 1 of 1, ")) &&
               s.endsWith(QStringLiteral(" of 8.0 MB read"));
    }));
    QCOMPARE(f.text("lblStatus"), status);
    QCOMPARE(f.text("lblName"), QStringLiteral("First Ltd"));
    QCOMPARE(f.text("lblProg"), QString()); // searched to the end, not found
    QVERIFY(f.get("cmdFiles")->isEnabled() && f.txtFile()->isEnabled());
    QVERIFY(!f.window->isScanning());
}

void TestWindowScans::typingDuringAScan_data() {
    // The slow backup is X.001; another one beside it is X.001.001.
    QTest::addColumn<QList<int>>("keys"); // typed into the file box while the slow backup's scan runs
    QTest::addColumn<QString>("company"); // what the window shows at the end
    QTest::addColumn<bool>("abandoned");
    QTest::newRow("another backup's name")
        << QList<int>{Qt::Key_Period, Qt::Key_0, Qt::Key_0, Qt::Key_1} << "Second Ltd" << true;
    QTest::newRow("a name of no file") << QList<int>{Qt::Key_Backspace} << "" << true;
    QTest::newRow("the same name again") << QList<int>{Qt::Key_Backspace, Qt::Key_1} << "First Ltd" << true;
    QTest::newRow("a key that changes nothing") << QList<int>{Qt::Key_Left, Qt::Key_Shift} << "First Ltd" << false;
}

void TestWindowScans::typingDuringAScan() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, company);
    QFETCH(bool, abandoned);
    const TempDir dir;
    const std::string path = quorvix::test::WriteBackup(dir.file("X.001"), header("First Ltd"), slowData());
    const std::string other = quorvix::test::WriteBackup(dir.file("X.001.001"), header("Second Ltd"), quickData());
    const QString version = qs(quorvix::GetDataVersion(company == QLatin1String("Second Ltd") ? other : path));
    const ArmedFaults held(HeldPartWay(path));
    const Fixture f;
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.txtFile()->setFocus();

    // Typed while the version search of X.001 is held, into the box that the command keeps disabled.
    QElapsedTimer clock;
    qint64 typedAt = -1;
    DuringScan watch(
        f, [&](const DuringScan&) { return f.text("lblProg") == QLatin1String("?") && HeldReads() == 1; },
        [&] {
            for (const int key : keys) {
                QTest::keyClick(f.txtFile(), static_cast<Qt::Key>(key));
            }
            typedAt = clock.elapsed();
        });
    // A command that still waits for X.001 after the keys (its own scan, or the abandoned one it must wait for) is let
    // go on from a later turn of the event loops; a command on another file ends with the read still held.
    QTimer release;
    release.setInterval(5);
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (watch.acted && f.window->isScanning() && f.txtFile()->text() == qs(path)) {
            ReleaseHeldReads();
        }
    });
    release.start();
    clock.start();
    f.txtFile()->setText(qs(path));
    QVERIFY(watch.acted);
    release.stop();

    const QString box = f.txtFile()->text();
    const auto expectAtEnd = [&] {
        QCOMPARE(f.text("lblName"), company);
        if (company.isEmpty()) {
            QCOMPARE(f.text("lblStatus"), QString());
        } else {
            QCOMPARE(f.text("lblStatus"), QStringLiteral("File is a single part .001 backup"));
            QCOMPARE(f.text("lblProg"), version);
        }
        QCOMPARE(f.txtFile()->text(), box);
        QVERIFY(f.txtFile()->isEnabled() && !f.window->isScanning());
    };
    expectAtEnd();
    QVERIFY(f.txtFile()->hasFocus());
    if (abandoned) {
        // The old path's scan was left at the keystroke: the window shows the new path's result, and nothing of the
        // old scan's arrives once it has ended.
        ReleaseHeldReads();
        QTRY_COMPARE(f.window->scansLeftRunning(), std::size_t{0});
        QCoreApplication::processEvents();
        expectAtEnd();
    } else {
        QCOMPARE(box, qs(path));
    }
    QVERIFY(typedAt >= 0);
}

void TestWindowScans::closingDuringAScan_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("contents"); // during Contents' listing instead of Analyse's version search
    for (const bool contents : {false, true}) {
        for (const char* how : {"Exit", "Esc", "the close box"}) {
            QTest::addRow("%s during %s", how, contents ? "Contents" : "Analyse")
                << QString::fromLatin1(how) << contents;
        }
    }
}

void TestWindowScans::closingDuringAScan() {
    QFETCH(QString, how);
    QFETCH(bool, contents);
    const TempDir dir;
    const std::string path = quorvix::test::WriteBackup(dir.file("SLOW.001"), header("First Ltd"), slowData());
    const std::string listPath = quorvix::ListFilePath(path);
    const Fixture f;
    if (contents) {
        f.txtFile()->setText(qs(path)); // analysed at full speed
        QVERIFY(f.get("cmdFiles")->isEnabled());
    }
    const ArmedFaults held(HeldPartWay(path));

    QElapsedTimer clock;
    DuringScan watch(
        f,
        [&](const DuringScan&) {
            return HeldReads() == 1 &&
                   (contents ? f.text("lblStatus").startsWith(QLatin1String("Analysing File - Please Wait ... - part"))
                             : f.text("lblProg") == QLatin1String("?"));
        },
        [&] {
            clock.start();
            if (how == QLatin1String("Exit")) {
                f.click("cmdExit"); // disabled while the command runs, and still heard
            } else if (how == QLatin1String("Esc")) {
                QTest::keyClick(f.window.get(), Qt::Key_Escape);
            } else {
                f.window->windowHandle()->close(); // as the window manager does for the close box
            }
        });
    if (contents) {
        f.click("cmdFiles");
    } else {
        f.txtFile()->setText(qs(path));
    }
    QVERIFY(watch.acted);
    // The command came back with the window closed, its scan left behind and still held: nothing waited for it,
    // nothing was written, and the window was not touched after the close.
    QCOMPARE(HeldReads(), 1);
    QVERIFY(f.window->isClosed());
    QVERIFY(!f.window->isVisible());
    QVERIFY(!f.window->isScanning());
    QVERIFY(!std::filesystem::exists(listPath));
    QCOMPARE(f.lstFiles()->count(), 0);
    QVERIFY(!f.get("cmdExit")->isEnabled()); // still busy: SetBusy(false) never ran
    qInfo("%s: the command came back %lld ms after the close", qPrintable(how), clock.elapsed());
    const auto folder = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    QCOMPARE(folder, 1); // the backup alone: no list, no temporary file beside it
}

void TestWindowScans::aClickHeldBackUntilTheCommandEnds_data() {
    QTest::addColumn<QString>("first");  // the command that runs over the slow disk
    QTest::addColumn<QString>("second"); // the button clicked while it runs
    QTest::newRow("Contents during Analyse") << "cmdRead"
                                             << "cmdFiles";
    QTest::newRow("Analyse during Contents") << "cmdFiles"
                                             << "cmdRead";
}

void TestWindowScans::aClickHeldBackUntilTheCommandEnds() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    const TempDir dir;
    const std::string path = quorvix::test::WriteBackup(dir.file("SLOW.001"), header("First Ltd"), slowData());
    const std::string listPath = quorvix::ListFilePath(path);
    const Fixture f;
    f.txtFile()->setText(qs(path));
    const ArmedFaults held(HeldPartWay(path));

    bool secondDisabled = false;
    DuringScan watch(
        f, [&](const DuringScan&) { return HeldReads() == 1; },
        [&] {
            secondDisabled = !f.get(qPrintable(second))->isEnabled();
            f.click(qPrintable(second));
            ReleaseHeldReads();
        });
    f.click(qPrintable(first));
    QVERIFY(watch.acted);
    QVERIFY(secondDisabled);
    // The held click runs once the first command has ended, as the click would have waited for it when the scan
    // held the window.
    const bool contentsLast = second == QLatin1String("cmdFiles");
    if (contentsLast) {
        QVERIFY(!std::filesystem::exists(listPath));
    } else {
        QVERIFY(f.lstFiles()->isVisible());
        QVERIFY(std::filesystem::exists(listPath));
    }
    QTRY_VERIFY_WITH_TIMEOUT(f.lstFiles()->isVisible() == contentsLast && f.get("cmdRead")->isEnabled(), 20000);
    quorvix::BackupInfo expected;
    quorvix::ListBackupContents(path, expected);
    if (contentsLast) {
        QVERIFY(f.lstFiles()->isVisible());
        QCOMPARE(f.text("lblStatus"), qs(expected.ContentsLines.at(0)));
        QCOMPARE(f.lstFiles()->count(), static_cast<int>(expected.ContentsCount));
        QCOMPARE(quorvix::ReadTextFile(listPath), quorvix::ListFileText(expected));
    } else {
        QVERIFY(!f.lstFiles()->isVisible());
        QCOMPARE(f.text("Label5"), QStringLiteral("Description"));
        QCOMPARE(f.text("lblStatus"), QStringLiteral("File is a single part .001 backup"));
    }
}

void TestWindowScans::aHundredThousandNamesListed() {
    const TempDir dir;
    DataBuilder data;
    constexpr int kNames = 100000;
    for (int i = 0; i < kNames; ++i) {
        data.entry("\\ACCDATA\\F" + std::to_string(i) + ".DTA");
    }
    const std::string path = quorvix::test::WriteBackup(dir.file("MANY.001"), header("Many Ltd"), data.str());
    const Fixture f;
    f.txtFile()->setText(qs(path));
    QElapsedTimer clock;
    qint64 longestGap = 0;
    qint64 last = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    clock.start();
    ticks.start();
    f.click("cmdFiles");
    QCOMPARE(f.lstFiles()->count(), kNames);
    QVERIFY(f.lstFiles()->item(kNames - 1)->text().startsWith(QStringLiteral("\\ACCDATA\\F99999.DTA")));
    QVERIFY(f.lstFiles()->isVisible());
    QCoreApplication::processEvents();
    // Reported, not judged: the benchmark is where the speed is held to a figure.
    qInfo("Contents of %d names: %lld ms, the longest pause between ticks %lld ms", kNames, clock.elapsed(),
          longestGap);
}

void TestWindowScans::thousandsOfKeysDuringScansLeaveTheStackFlat() {
    // Two backups on a share that stopped answering, whose names differ by the last letter: each key names the other,
    // and each of its scans is held when the next key comes, until the last key has been typed.
    const TempDir dir;
    const std::string share = dir.file("share");
    std::filesystem::create_directories(share);
    const std::string first = quorvix::test::WriteBackup(share + "/X.001", header("First Ltd"), slowData());
    quorvix::test::WriteBackup(share + "/X.0011", header("Second Ltd"), slowData());
    const ArmedFaults held(HeldPartWay({}, share));
    const Fixture f;
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.txtFile()->setFocus();

    // A key every turn of the event loops, wherever they run: inside a command's wait, or between commands. Each
    // notes how deep the stack is where it is handled.
    constexpr int kKeys = 2000;
    int typed = 0;
    int typedDuringScans = 0;
    const char here = 0;
    const auto top = reinterpret_cast<std::uintptr_t>(&here);
    std::uintptr_t deepest = top;
    QTimer keys;
    keys.setInterval(0);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (typed == kKeys) {
            ReleaseHeldReads();
            return;
        }
        ++typed;
        const Qt::Key key = typed % 2 == 1 ? Qt::Key_1 : Qt::Key_Backspace;
        QMetaObject::invokeMethod(
            f.txtFile(),
            [&, key] {
                const char marker = 0;
                deepest = std::min(deepest, reinterpret_cast<std::uintptr_t>(&marker));
                typedDuringScans += f.window->isScanning() ? 1 : 0;
                QTest::keyClick(f.window.get(), key);
            },
            Qt::QueuedConnection);
    });
    keys.start();
    f.txtFile()->setText(qs(first));
    QTRY_VERIFY_WITH_TIMEOUT(typed == kKeys && !f.window->isScanning() && f.txtFile()->isEnabled(), 120000);
    keys.stop();

    // Every key reached the box, and the window shows what the box names at the end.
    QCOMPARE(f.txtFile()->text(), qs(first));
    QCOMPARE(f.text("lblName"), QStringLiteral("First Ltd"));
    QCOMPARE(f.text("lblStatus"), QStringLiteral("File is a single part .001 backup"));
    QVERIFY2(typedDuringScans > kKeys / 4, qPrintable(QString::number(typedDuringScans)));
    // A command abandoned by a key returned before the next began: the stack is as deep after thousands of keys as
    // after one (nested, each command's frames would stay until the newer ones returned).
    const std::uintptr_t depth = top - deepest;
    qInfo("%d keys, %d of them during a scan: the stack reached %zu bytes below the test's frame", kKeys,
          typedDuringScans, static_cast<std::size_t>(depth));
    constexpr std::uintptr_t kFlat = std::uintptr_t{256} << 10;
    QVERIFY2(depth < kFlat, qPrintable(QString::number(depth)));
}

void TestWindowScans::aStalledReadKeepsNothingAway_data() {
    QTest::addColumn<bool>("commandLine"); // the backup named on the command line, or typed into the box
    QTest::addColumn<QString>("how");      // how the window is closed while the read is held
    QTest::newRow("on the command line, the close box") << true << "the close box";
    QTest::newRow("on the command line, Exit") << true << "Exit";
    QTest::newRow("typed, retyped, Esc") << false << "Esc";
    QTest::newRow("typed, retyped, Exit") << false << "Exit";
}

void TestWindowScans::aStalledReadKeepsNothingAway() {
    QFETCH(bool, commandLine);
    QFETCH(QString, how);
    const TempDir dir;
    const std::string path = quorvix::test::WriteBackup(dir.file("STALLED.001"), header("First Ltd"), quickData());
    quorvix::fs::faults::Plan plan;
    plan.path = path;
    plan.holdReads = true; // the share stopped answering
    const quorvix::test::ArmedFaults held(plan);

    FakeFileDialog dialog;
    FakeMessageBoxes messages;
    FakeBeeper beeper;
    frmMain window(dialog, messages, beeper);
    auto* const box = window.findChild<QLineEdit*>(QStringLiteral("txtFile"));
    window.load(commandLine ? qs(path) : QString());
    window.show();
    if (!commandLine) {
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        box->setFocus();
    }

    bool shownWhileHeld = false;
    int heldAfterRetyping = -1;
    bool acted = false;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (acted || quorvix::fs::faults::HeldReads() != 1 || window.windowHandle() == nullptr ||
            !window.windowHandle()->isExposed()) {
            return;
        }
        acted = true;
        shownWhileHeld = window.isVisible() && window.isScanning();
        if (!commandLine) {
            // Each retyping of the name abandons the stuck command; the new one waits for the stuck read. The
            // keys are typed one turn of the event loops apart, each into the command the one before started.
            for (int i = 0; i < 5; ++i) {
                for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_1}) {
                    QTest::keyClick(&window, key);
                    QCoreApplication::processEvents();
                }
            }
            heldAfterRetyping = quorvix::fs::faults::HeldReads();
        }
        if (how == QLatin1String("Exit")) {
            QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdExit")), Qt::LeftButton);
        } else if (how == QLatin1String("Esc")) {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else {
            window.windowHandle()->close();
        }
    });
    tick.start();
    if (!commandLine) {
        box->setText(qs(path));
    }
    // The window closed at once, its command returned, and the read is still held: nothing waited for it.
    QTRY_VERIFY(window.isClosed());
    QVERIFY(shownWhileHeld);
    QVERIFY(!window.isVisible());
    QVERIFY(!window.isScanning());
    QCOMPARE(quorvix::fs::faults::HeldReads(), 1);
    if (!commandLine) {
        QCOMPARE(heldAfterRetyping, 1); // the name retyped five times opened the stuck file no more
        QCOMPARE(box->text(), qs(path));
    }
    quorvix::fs::faults::ReleaseHeldReads();
}

QUORVIX_GUI_TEST_MAIN(TestWindowScans)
#include "test_window_scans.moc"
