// The main window's command runner over the file layer that holds reads until the test releases them, as a network
// share that stopped answering does: a command asked for while another waits follows it instead of running inside
// its wait, a file whose scan is stuck is not opened again, and abandoning a command ends its wait at once.

#include "armed_faults.h"
#include "backup_builder.h"
#include "engine/validate_backup.h"
#include "fs/file_system_faults.h"
#include "gui_test_main.h"
#include "mainwindow/command_runner.h"

#include <QTimer>
#include <memory>
#include <vector>

using quorvix::BackupInfo;
using quorvix::ScanOptions;
using quorvix::mainwindow::CommandRunner;
using quorvix::test::ArmedFaults;
using quorvix::test::DataBuilder;
using quorvix::test::TempDir;
namespace faults = quorvix::fs::faults;

namespace {

// Work that reads the backup's headers, and notes that it returned.
quorvix::BackgroundScan::Work Validation(const std::string& path, const std::shared_ptr<bool>& returned) {
    return [path, returned](const ScanOptions&) {
        BackupInfo info;
        quorvix::ValidateBackup(path, info);
        *returned = true;
    };
}

ArmedFaults HoldReadsOf(const std::string& path) {
    faults::Plan plan;
    plan.path = path;
    plan.holdReads = true;
    return ArmedFaults(plan);
}

// Calls \p act at every turn of the event loops while it returns false, starting now.
class EveryTurn : public QObject {
public:
    explicit EveryTurn(std::function<bool()> act) : m_act(std::move(act)) {
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_act()) {
                m_timer.stop();
            }
        });
        m_timer.start();
    }

private:
    std::function<bool()> m_act;
    QTimer m_timer;
};

} // namespace

class TestCommandRunner : public QObject {
    Q_OBJECT

private slots:
    void commandsAskedForDuringAWaitFollowIt_data();
    void commandsAskedForDuringAWaitFollowIt();
    void abandoningEndsTheWaitAtOnce();
};

void TestCommandRunner::commandsAskedForDuringAWaitFollowIt_data() {
    QTest::addColumn<bool>("sameFile"); // the commands that follow scan the stuck file again, or another one
    QTest::newRow("the stuck file again") << true;
    QTest::newRow("another file") << false;
}

void TestCommandRunner::commandsAskedForDuringAWaitFollowIt() {
    QFETCH(bool, sameFile);
    const TempDir dir;
    const std::string stuck = quorvix::test::WriteBackup(dir.file("STUCK.001"), {}, DataBuilder().filler(100).str());
    const std::string other = quorvix::test::WriteBackup(dir.file("OTHER.001"), {}, DataBuilder().filler(100).str());
    const std::string next = sameFile ? stuck : other;
    const ArmedFaults held = HoldReadsOf(stuck);
    CommandRunner runner;
    std::vector<QString> events;
    const auto firstReturned = std::make_shared<bool>(false);
    const auto lastReturned = std::make_shared<bool>(false);
    constexpr int kAskedFor = 1000;
    int heldAtStart = -1; // reads held as the last command began, and as its scan returned
    int heldAtEnd = -1;
    int heldWhileWaiting = -1;

    // Once the first command's read is held, a thousand more are asked for from inside its wait; the last of them
    // waits for the stuck scan (same file) or scans at once (another file).
    EveryTurn ask([&] {
        if (faults::HeldReads() != 1 || !runner.isWaiting()) {
            return false;
        }
        for (int i = 0; i < kAskedFor; ++i) {
            runner.run([&, i](std::uint64_t command) {
                events.push_back(QStringLiteral("start %1").arg(i));
                heldAtStart = faults::HeldReads();
                const bool scanned = runner.scan(next, Validation(next, lastReturned));
                heldAtEnd = faults::HeldReads();
                events.push_back(QStringLiteral("end %1 %2").arg(i).arg(scanned && runner.goesOn(command) ? 1 : 0));
            });
        }
        events.push_back(QStringLiteral("asked"));
        return true;
    });
    // The stuck file's share answers again while the last command waits for its turn: once the others were asked
    // for, never while the first command still waits (its thread may not have reached the read yet).
    EveryTurn release([&] {
        const bool lastStarted = events.size() > 2 && events.back().startsWith(QLatin1String("start"));
        if (!sameFile || !lastStarted || !runner.isWaiting()) {
            return !sameFile;
        }
        heldWhileWaiting = faults::HeldReads(); // its scan opened nothing
        faults::ReleaseHeldReads();
        return true;
    });
    runner.run([&](std::uint64_t) {
        events.push_back(QStringLiteral("start first"));
        const bool scanned = runner.scan(stuck, Validation(stuck, firstReturned));
        events.push_back(QStringLiteral("end first %1").arg(scanned ? 1 : 0));
    });
    if (!sameFile) {
        faults::ReleaseHeldReads();
    }

    // The first command returned, abandoned, before the last one began; none of the others ran; never more than
    // one command on the stack.
    const std::vector<QString> expected = {QStringLiteral("start first"), QStringLiteral("asked"),
                                           QStringLiteral("end first 0"), QStringLiteral("start 999"),
                                           QStringLiteral("end 999 1")};
    QCOMPARE(events, expected);
    QCOMPARE(runner.deepest(), 1);
    QCOMPARE(runner.depth(), 0);
    QCOMPARE(heldAtStart, 1);
    QCOMPARE(heldWhileWaiting, sameFile ? 1 : -1);
    QCOMPARE(heldAtEnd, sameFile ? 0 : 1); // the other file was scanned while the stuck one still was
    QVERIFY(*lastReturned);
    QTRY_COMPARE(runner.scansLeftRunning(), std::size_t{0});
    QVERIFY(*firstReturned);
}

void TestCommandRunner::abandoningEndsTheWaitAtOnce() {
    const TempDir dir;
    const std::string stuck = quorvix::test::WriteBackup(dir.file("STUCK.001"), {}, DataBuilder().filler(100).str());
    const ArmedFaults held = HoldReadsOf(stuck);
    CommandRunner runner;
    const auto returned = std::make_shared<bool>(false);
    bool ran = false;
    EveryTurn abandon([&] {
        if (faults::HeldReads() != 1) {
            return false;
        }
        // A command asked for before the abandon is dropped with the one it was to follow.
        runner.run([&](std::uint64_t) { ran = true; });
        runner.abandon();
        return true;
    });
    bool scanned = true;
    runner.run([&](std::uint64_t) { scanned = runner.scan(stuck, Validation(stuck, returned)); });
    QVERIFY(!ran);
    QVERIFY(!scanned);
    // The thread is still stuck in its read, and ends once the read goes on.
    QCOMPARE(faults::HeldReads(), 1);
    QCOMPARE(runner.scansLeftRunning(), std::size_t{1});
    QVERIFY(!*returned);
    faults::ReleaseHeldReads();
    QTRY_COMPARE(runner.scansLeftRunning(), std::size_t{0});
    QVERIFY(*returned);
}

QUORVIX_GUI_TEST_MAIN(TestCommandRunner)
#include "test_command_runner.moc"
