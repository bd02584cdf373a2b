// The main window's link to the companion program, over real local sockets: a companion served by the test
// itself (which sees every byte of what the window sends, and can send anything back), and the real
// companion-sim and quorvix programs for the end-to-end cases.

#include "backup_builder.h"
#include "explorer_start.h"
#include "fake_platform.h"
#include "folder_snapshot.h"
#include "fs/file_system_faults.h"
#include "gui_test_main.h"
#include "main_window_fixture.h"
#include "mainwindow/frm_main.h"
#include "platform/interproc/link_endpoint.h"
#include "platform/interproc/link_frame.h"
#include "platform/sanitizers.h"
#include "registry_sandbox.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using quorvix::mainwindow::frmMain;
using quorvix::platform::link::LinkMessage;
using quorvix::test::FakeFileDialog;
using quorvix::test::TempDir;

namespace {

const QString kCompanionName = QStringLiteral("Velmor Sage 50 Vaultrix");
constexpr int kShortHeight = 4515 / 15; // client area ends below the description box
constexpr int kTallHeight = 5025 / 15;  // ... below the companion row
constexpr int kWidth = 7365 / 15;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QString endpointOf(const QString& linkName) {
    QString reason;
    return quorvix::platform::link::EndpointName(quorvix::platform::link::EndpointFolder(reason), linkName);
}

struct Sent {
    std::int32_t code;
    QString text;
};

// The companion program, played by the test on a real local socket: it records every frame it receives and
// writes frames, or any bytes at all, to a window's endpoint.
class TestCompanion {
public:
    TestCompanion() {
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server.listen(endpointOf(kCompanionName))) {
            qFatal("companion cannot listen: %s", qPrintable(m_server.errorString()));
        }
        QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    QByteArray payload;
                    while (quorvix::platform::link::TakeFrame(*buffer, payload) ==
                           quorvix::platform::link::FrameStatus::Complete) {
                        const auto message = quorvix::platform::link::DecodePayload(payload);
                        QVERIFY(message.has_value());
                        received.push_back(*message);
                        if (onMessage) {
                            onMessage(*message);
                        }
                    }
                });
            }
        });
    }

    std::vector<LinkMessage> received;
    /// Runs as each message arrives, inside whatever lets events run at that moment.
    std::function<void(const LinkMessage&)> onMessage;

    /// Sends \p messages to the window \p to on one connection, in one write.
    void send(const QString& to, const std::vector<Sent>& messages) const {
        QByteArray bytes;
        for (const Sent& s : messages) {
            LinkMessage m;
            m.senderId = QCoreApplication::applicationPid();
            m.linkName = to;
            m.senderLinkName = kCompanionName;
            m.code = s.code;
            m.sendOption = 1;
            m.text = s.text;
            bytes += quorvix::platform::link::EncodeFrame(m);
        }
        sendBytes(to, bytes);
    }

    /// Writes \p bytes to the window \p to; returns once they are on their way.
    static void sendBytes(const QString& to, const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(endpointOf(to));
        QVERIFY(socket.waitForConnected(5000));
        socket.write(bytes);
        QVERIFY(quorvix::platform::link::WaitUntilWritten(socket, QDeadlineTimer(5000)));
        socket.disconnectFromServer();
    }

private:
    QLocalServer m_server;
};

// A window built and started as the program does it.
struct Window : quorvix::test::MainWindowFixture {
    QString linkName; // learnt from its announcement, when a companion listens

    explicit Window(const QString& commandLine = QString(), TestCompanion* companion = nullptr)
        : Window(commandLine, companion, companion != nullptr ? companion->received.size() : 0) {}

    [[nodiscard]] QString vaultrix() const { return get<QLabel>("lblVaultrix")->text(); }
    [[nodiscard]] bool loadEnabled() const { return get("cmdLoad")->isEnabled(); }
    [[nodiscard]] int height() const { return window->height(); }
    [[nodiscard]] bool rowVisible() const { return get("lblVaultrix")->geometry().bottom() < window->height(); }

private:
    // \p before is the count of the companion's messages before the window was built: its announcement is the next.
    Window(const QString& commandLine, TestCompanion* companion, std::size_t before) : MainWindowFixture(commandLine) {
        if (companion != nullptr && !QTest::currentTestFailed()) {
            QTRY_COMPARE(companion->received.size(), before + 1);
            linkName = companion->received.back().senderLinkName;
        }
    }
};

// Calls a hook before every event the application runs.
class EventWatcher : public QObject {
public:
    explicit EventWatcher(std::function<void()> hook) : m_hook(std::move(hook)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        m_hook();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_hook;
};

// Records the companion label's text whenever any event is about to run: every state the window showed while
// it let events run, starting with the text it has now.
class LabelHistory : public QObject {
public:
    explicit LabelHistory(QLabel* label) : texts{label->text()}, m_label(label) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    QStringList texts;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (texts.back() != m_label->text()) {
            texts << m_label->text();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel* m_label;
};

// The deepest the stack went below where it was made while any event ran: how far message handling nested.
class StackDepth : public QObject {
public:
    StackDepth() : m_base(here()), m_deepest(m_base) { QCoreApplication::instance()->installEventFilter(this); }
    [[nodiscard]] std::uintptr_t bytes() const { return m_base - m_deepest; }
    bool eventFilter(QObject* watched, QEvent* event) override {
        m_deepest = std::min(m_deepest, here());
        return QObject::eventFilter(watched, event);
    }

private:
    static std::uintptr_t here() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }
    std::uintptr_t m_base;
    std::uintptr_t m_deepest;
};

// Frames of \p count messages for the window \p to, codes 19 and 10 in turn, texts counting from 0.
QByteArray alternatingFrames(const QString& to, int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        LinkMessage m;
        m.senderId = QCoreApplication::applicationPid();
        m.linkName = to;
        m.senderLinkName = kCompanionName;
        m.code = i % 2 == 0 ? 19 : 10;
        m.sendOption = 1;
        m.text = QString::number(i);
        bytes += quorvix::platform::link::EncodeFrame(m);
    }
    return bytes;
}

// What the companion label shows for the first \p count of those messages.
QStringList alternatingLabels(int count) {
    QStringList labels;
    for (int i = 0; i < count; ++i) {
        labels << QStringLiteral("%1 %2").arg(i % 2 == 0 ? 19 : 10).arg(i);
    }
    return labels;
}

// Runs \p act on the modal window named \p name as soon as one is shown. Whatever \p act leaves open is closed
// afterwards, so a failed check cannot hang the test; \p leftOpen then says so.
void onModal(const QString& name, const std::function<void()>& act, bool& leftOpen) {
    QTimer::singleShot(0, [name, act, &leftOpen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal->objectName() != name) {
            onModal(name, act, leftOpen); // not shown yet
            return;
        }
        const QPointer<QWidget> shown(modal);
        act();
        if (shown != nullptr && shown->isVisible()) {
            leftOpen = true;
            shown->close();
        }
    });
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (m_wasSet) {
            qputenv(m_name, m_saved);
        } else {
            qunsetenv(m_name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_saved;
};

std::string writeBackup(const TempDir& dir, const char* name) {
    std::string path = dir.file(name);
    quorvix::test::WriteBackup(path, quorvix::test::HeaderFields(),
                               quorvix::test::DataBuilder().entry("\\ACCDATA\\HEADER.DTA").filler(400).str());
    return path;
}

// The real companion-sim, started beside the test's windows.
class CompanionSim {
public:
    explicit CompanionSim(const QStringList& arguments) {
        m_process.start(QStringLiteral(QUORVIX_COMPANION_SIM), arguments);
        if (!m_process.waitForStarted(5000)) {
            qFatal("companion-sim did not start");
        }
    }
    ~CompanionSim() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    CompanionSim(const CompanionSim&) = delete;
    CompanionSim& operator=(const CompanionSim&) = delete;

    /// Whether it has said that it is registered under the companion's name.
    bool registered() {
        m_notes += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_notes.contains(QLatin1String("registered as"));
    }

    /// The lines it has printed on standard output so far.
    QStringList output() {
        // Lines end in CR LF on Windows.
        m_output += QString::fromUtf8(m_process.readAllStandardOutput()).remove(QLatin1Char('\r'));
        QStringList lines = m_output.split(QLatin1Char('\n'));
        lines.removeLast(); // the unfinished line
        return lines;
    }
    void type(const QString& line) {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(5000);
    }

private:
    QProcess m_process;
    QString m_output;
    QString m_notes;
};

} // namespace

class TestCompanionLink : public QObject {
    Q_OBJECT

private slots:
    void noCompanion();
    void announcement();
    void announcement_data();
    void readyThenLoad();
    void stateTransitions();
    void closeForAnotherBackup();
    void closeForAnotherBackup_data();
    void closeForThisBackup();
    void closedDuringStartUp();
    void aSecondMessageDuringTheFirst();
    void manyMessagesTogether();
    void manyMessagesTogether_data();
    void aFloodOverManyConnectionsIsBounded();
    void aBurstOverConnectionsOfTheirOwnArrivesWhole();
    void messagesDuringContents();
    void messagesDuringContents_data();
    void closedWhileACommandWaits();
    void closedWhileACommandWaits_data();
    void closedDuringALongScan();
    void rogueBytes();
    void rogueBytes_data();
    void twoWindowsAnsweredSeparately();
    void withTheRealPrograms();
};

void TestCompanionLink::noCompanion() {
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    const Window w(qs(path));
    QVERIFY(!w.get<QLabel>("lblName")->text().isEmpty());
    QCOMPARE(w.window->size(), QSize(kWidth, kShortHeight));
    QVERIFY(!w.rowVisible());
    QCOMPARE(w.window->CompanionState(), 0);
    QVERIFY(!w.loadEnabled());
    w.click("cmdRead");
    QVERIFY(!w.loadEnabled());
    // Load cannot be pressed; sending by hand to a companion that is not there changes nothing either.
    w.window->SendToCompanion(2);
    QCOMPARE(w.window->CompanionState(), 0);
    QCOMPARE(w.height(), kShortHeight);
    QVERIFY(w.vaultrix().isEmpty());
}

void TestCompanionLink::announcement_data() {
    QTest::addColumn<QString>("commandLine"); // "{dir}" stands for the backups' folder
    QTest::addColumn<QString>("text");
    QTest::newRow("without a path") << ""
                                    << "";
    QTest::newRow("with a path") << "\"{dir}/SAGEBACK.001\""
                                 << "{dir}/SAGEBACK.001";
    QTest::newRow("with spaces inside the quotes") << "\"  {dir}/SAGEBACK.001   \""
                                                   << "{dir}/SAGEBACK.001";
}

void TestCompanionLink::announcement() {
    QFETCH(QString, commandLine);
    QFETCH(QString, text);
    const TempDir dir;
    writeBackup(dir, "SAGEBACK.001");
    commandLine.replace(QLatin1String("{dir}"), qs(dir.path()));
    text.replace(QLatin1String("{dir}"), qs(dir.path()));

    TestCompanion companion;
    const Window w(commandLine, &companion);
    QCOMPARE(companion.received.size(), std::size_t{1});
    const LinkMessage& m = companion.received.front();
    QCOMPARE(m.code, 1);
    QCOMPARE(m.text, text);
    QCOMPARE(m.linkName, kCompanionName);
    QCOMPARE(m.sendOption, 1);
    QCOMPARE(m.senderId, QCoreApplication::applicationPid());
    QVERIFY(!m.senderLinkName.isEmpty() && m.senderLinkName != kCompanionName);
    // Unanswered, it changes nothing.
    QCOMPARE(w.height(), kShortHeight);
    QCOMPARE(w.window->CompanionState(), 0);
}

void TestCompanionLink::readyThenLoad() {
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    TestCompanion companion;
    const Window w(QString(), &companion);

    companion.send(w.linkName, {{10, QStringLiteral("Vaultrix OK")}});
    QTRY_COMPARE(w.vaultrix(), QStringLiteral("10 Vaultrix OK"));
    QCOMPARE(w.window->size(), QSize(kWidth, kTallHeight));
    QVERIFY(w.rowVisible() && w.get("cmdLoad")->isVisible());
    QCOMPARE(w.window->CompanionState(), 10);
    QVERIFY(!w.loadEnabled()); // nothing analysed yet

    // A path with trailing spaces names no file as it stands on this side (Windows drops them, and so names the
    // file); Refresh analyses it either way (the engine trims).
    const QString boxText = qs(path) + QStringLiteral("   ");
    w.get<QLineEdit>("txtFile")->setText(boxText);
    QCOMPARE(w.loadEnabled(), std::filesystem::exists(std::filesystem::path(boxText.toStdWString())));
    w.click("cmdRead");
    QVERIFY(!w.get<QLabel>("lblName")->text().isEmpty());
    QVERIFY(w.loadEnabled());

    w.click("cmdLoad");
    QTRY_COMPARE(companion.received.size(), std::size_t{2});
    const LinkMessage& load = companion.received.back();
    QCOMPARE(load.code, 2);
    QCOMPARE(load.text, qs(path));
    QCOMPARE(load.linkName, kCompanionName);
    QCOMPARE(load.sendOption, 1);
    QCOMPARE(load.senderLinkName, w.linkName);
    // Nothing changes until the companion answers.
    QCOMPARE(w.vaultrix(), QStringLiteral("10 Vaultrix OK"));
    QCOMPARE(w.window->CompanionState(), 10);
    QVERIFY(w.loadEnabled());

    // Clearing the box disables Load; typing the path back enables it.
    w.get<QLineEdit>("txtFile")->setText(QString());
    QVERIFY(!w.loadEnabled());
    w.get<QLineEdit>("txtFile")->setText(qs(path));
    QVERIFY(w.loadEnabled());
}

void TestCompanionLink::stateTransitions() {
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    TestCompanion companion;
    const Window w(qs(path), &companion);
    QVERIFY(!w.get<QLabel>("lblName")->text().isEmpty());

    struct Step {
        std::int32_t code;
        const char* text;
        const char* label;
        int height;
        bool load;
    };
    const Step steps[] = {
        {10, "Vaultrix OK", "10 Vaultrix OK", kTallHeight, true},
        {10, "Still ready", "10 Still ready", kTallHeight, true}, // the label only
        {19, "Vaultrix closing", "19 Vaultrix closing", kShortHeight, false},
        {19, "Closed", "19 Closed", kShortHeight, false},
        {33, "Busy", "33 Busy", kTallHeight, false}, // any code brings the row back after 19
        {10, "", "10 ", kTallHeight, true},
        {-5, "odd", "-5 odd", kTallHeight, false},
        {-2147483647 - 1, "lowest", "-2147483648 lowest", kTallHeight, false},
        {0, "zero", "0 zero", kTallHeight, false},
        {10, "OK <b>again</b>", "10 OK <b>again</b>", kTallHeight, true}, // shown as text, never as markup
        {19, "Bye", "19 Bye", kShortHeight, false},
    };
    for (const Step& s : steps) {
        companion.send(w.linkName, {{s.code, QString::fromUtf8(s.text)}});
        QTRY_COMPARE(w.vaultrix(), QString::fromUtf8(s.label));
        QCOMPARE(w.window->CompanionState(), s.code);
        QVERIFY2(w.height() == s.height, s.label);
        QCOMPARE(w.window->width(), kWidth);
        QVERIFY2(w.loadEnabled() == s.load, s.label);
    }
    QCOMPARE(w.get<QLabel>("lblVaultrix")->textFormat(), Qt::PlainText);
}

void TestCompanionLink::closeForAnotherBackup_data() {
    QTest::addColumn<int>("before");    // the state the message finds, 0 for none yet
    QTest::addColumn<QString>("other"); // the path the companion names; "{path}" is this window's
    QTest::newRow("first message, another path") << 0 << "{dir}/OTHER.001";
    QTest::newRow("after ready, another path") << 10 << "{dir}/OTHER.001";
    QTest::newRow("after 19, another path") << 19 << "{dir}/OTHER.001";
    QTest::newRow("after another code") << 42 << "{dir}/OTHER.001";
    QTest::newRow("the path in other letter case") << 10 << "{dir}/sageback.001";
    QTest::newRow("an empty text") << 10 << "";
}

void TestCompanionLink::closeForAnotherBackup() {
    QFETCH(int, before);
    QFETCH(QString, other);
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    other.replace(QLatin1String("{dir}"), qs(dir.path()));
    TestCompanion companion;
    const Window w(qs(path), &companion);
    if (before != 0) {
        companion.send(w.linkName, {{before, QStringLiteral("before")}});
        QTRY_COMPARE(w.window->CompanionState(), before);
    }
    LabelHistory history(w.get<QLabel>("lblVaultrix"));

    const QString initial = w.vaultrix();
    companion.send(w.linkName, {{20, other}});
    // The label's two steps: the code and the path first, then ready.
    QTRY_COMPARE(history.texts.size(), 3);
    QCOMPARE(history.texts, QStringList({initial, QStringLiteral("20 ") + other, QStringLiteral("10 Vaultrix OK")}));
    QVERIFY(!w.window->isClosed() && w.window->isVisible());
    QCOMPARE(w.window->CompanionState(), 10);
    QCOMPARE(w.height(), kTallHeight);
    QVERIFY(w.loadEnabled());
}

void TestCompanionLink::closeForThisBackup() {
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    TestCompanion companion;
    // Typed, with spaces after it: the comparison trims the box text.
    const Window typed(QString(), &companion);
    typed.get<QLineEdit>("txtFile")->setText(qs(path) + QStringLiteral("  "));
    // Passed on the command line, quoted with spaces inside.
    const Window passed(QStringLiteral("\" ") + qs(path) + QStringLiteral("  \""), &companion);
    QCOMPARE(passed.get<QLineEdit>("txtFile")->text(), QStringLiteral(" ") + qs(path) + QStringLiteral("  "));

    for (const Window* w : {&typed, &passed}) {
        companion.send(w->linkName, {{10, QStringLiteral("Vaultrix OK")}});
        QTRY_COMPARE(w->window->CompanionState(), 10);
        companion.send(w->linkName, {{20, qs(path)}});
        QTRY_VERIFY(w->window->isClosed());
        QVERIFY(!w->window->isVisible());
        QCOMPARE(w->vaultrix(), QStringLiteral("20 ") + qs(path));
        QCOMPARE(w->window->CompanionState(), 20);
        // A closed window takes no further notice.
        companion.send(w->linkName, {{33, QStringLiteral("late")}});
    }
    QTest::qWait(0);
    QCOMPARE(typed.vaultrix(), QStringLiteral("20 ") + qs(path));
}

void TestCompanionLink::closedDuringStartUp() {
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    {
        TestCompanion companion;
        // The companion answers the announcement at once, while the start-up sequence lets events run.
        companion.onMessage = [&](const LinkMessage& m) {
            if (m.code == 1) {
                companion.send(m.senderLinkName, {{20, m.text}});
            }
        };
        FakeFileDialog dialog;
        quorvix::test::FakeMessageBoxes messages;
        quorvix::test::FakeBeeper beeper;
        frmMain window(dialog, messages, beeper);
        window.load(QStringLiteral("\"") + qs(path) + QStringLiteral("\""));
        QVERIFY(window.isClosed());
        QCOMPARE(window.CompanionState(), 20);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("lblVaultrix"))->text(), QStringLiteral("20 ") + qs(path));
    }

    // The real program, started beside a companion that answers so, ends by itself.
    CompanionSim sim({QStringLiteral("--reply"), QStringLiteral("20"), qs(path)});
    QTRY_VERIFY(sim.registered());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUORVIX_APP), {qs(path)});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE(sim.output(), QStringList({QStringLiteral("1 ") + qs(path)}));
}

void TestCompanionLink::aSecondMessageDuringTheFirst() {
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    TestCompanion companion;
    const Window w(qs(path), &companion);
    companion.send(w.linkName, {{10, QStringLiteral("Vaultrix OK")}});
    QTRY_COMPARE(w.window->CompanionState(), 10);

    // Two messages together: the second is handled in full while the first lets events run, and the first
    // then finishes with its own code and text.
    LabelHistory history(w.get<QLabel>("lblVaultrix"));
    companion.send(w.linkName, {{20, QStringLiteral("elsewhere.001")}, {33, QStringLiteral("Busy")}});
    QTRY_COMPARE(history.texts.size(), 4);
    QCOMPARE(history.texts, QStringList({QStringLiteral("10 Vaultrix OK"), QStringLiteral("20 elsewhere.001"),
                                         QStringLiteral("33 Busy"), QStringLiteral("10 Vaultrix OK")}));
    QCOMPARE(w.window->CompanionState(), 10);
    QVERIFY(w.loadEnabled());

    // The second one closes the window: the first stops where it waited and touches nothing more.
    companion.send(w.linkName, {{20, QStringLiteral("elsewhere.001")}, {20, qs(path)}});
    QTRY_VERIFY(w.window->isClosed());
    QTest::qWait(0);
    QCOMPARE(w.vaultrix(), QStringLiteral("20 ") + qs(path));
    QCOMPARE(w.window->CompanionState(), 20);
    QVERIFY(!w.loadEnabled());
}

void TestCompanionLink::manyMessagesTogether_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("flood");
    QTest::newRow("a few dozen") << 60 << false;
    QTest::newRow("a flood") << 50000 << true;
}

void TestCompanionLink::manyMessagesTogether() {
    QFETCH(int, count);
    QFETCH(bool, flood);
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    TestCompanion companion;
    const Window w(qs(path), &companion);

    // How deep four messages together take the stack: one is handled inside the wait of another.
    std::uintptr_t fewDeep = 0;
    {
        const StackDepth depth;
        TestCompanion::sendBytes(w.linkName, alternatingFrames(w.linkName, 4));
        QTRY_COMPARE(w.vaultrix(), QStringLiteral("10 3"));
        fewDeep = depth.bytes();
    }

    // Many on one connection, written while the window reads them.
    const StackDepth depth;
    LabelHistory history(w.get<QLabel>("lblVaultrix"));
    QLocalSocket sender;
    sender.connectToServer(endpointOf(w.linkName));
    QVERIFY(sender.waitForConnected(5000));
    sender.write(alternatingFrames(w.linkName, count));
    if (flood) {
        // The window hangs up on a sender that floods it, and stays up.
        QTRY_COMPARE(sender.state(), QLocalSocket::UnconnectedState);
        QTest::qWait(0);
        QVERIFY(history.texts.size() - 1 < count / 100);
    } else {
        QTRY_COMPARE(history.texts.size() - 1, count);
        QCOMPARE(sender.state(), QLocalSocket::ConnectedState);
    }
    // Handled one after another, in the order they came, none lost before the cut.
    QCOMPARE(history.texts.mid(1), alternatingLabels(static_cast<int>(history.texts.size()) - 1));
    // However many came, the handling nested no deeper than for a few.
    QVERIFY2(depth.bytes() <= fewDeep + std::uintptr_t{32} * 1024,
             qPrintable(QStringLiteral("%1 bytes deep, %2 for four").arg(depth.bytes()).arg(fewDeep)));
    qInfo("%d messages handled, the stack %zu bytes deep (%zu for four)", static_cast<int>(history.texts.size()) - 1,
          static_cast<std::size_t>(depth.bytes()), static_cast<std::size_t>(fewDeep));

    // The window answers as before.
    QVERIFY(!w.window->isClosed());
    QVERIFY(w.window->isVisible());
    companion.send(w.linkName, {{10, QStringLiteral("Vaultrix OK")}});
    QTRY_COMPARE(w.vaultrix(), QStringLiteral("10 Vaultrix OK"));
    QCOMPARE(w.height(), kTallHeight);
    QVERIFY(w.loadEnabled());
}

// This process's resident memory in bytes, or -1 where the system does not say (as Linux does in /proc).
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : -1;
}

void TestCompanionLink::aFloodOverManyConnectionsIsBounded() {
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    TestCompanion companion;
    const Window w(qs(path), &companion);
    const QString endpoint = endpointOf(w.linkName);

    // Senders on threads of their own, as other programs would be: 16 at a time, each connection with 63
    // messages of 8 KiB (each within the per-connection limit), 48 MiB of text as the window would hold it.
    constexpr int kSenders = 16;
    constexpr int kConnectionsEach = 6;
    // The companion's frame of \p code and \p text for this window.
    const auto frameOf = [&w](std::int32_t code, const QString& text) {
        LinkMessage m;
        m.senderId = QCoreApplication::applicationPid();
        m.linkName = w.linkName;
        m.senderLinkName = kCompanionName;
        m.code = code;
        m.sendOption = 1;
        m.text = text;
        return quorvix::platform::link::EncodeFrame(m);
    };
    QByteArray frames;
    for (int i = 0; i < 63; ++i) {
        frames += frameOf(30, QString(8192, QLatin1Char('f')));
    }
    std::atomic<int> sendersDone{0};
    std::vector<std::thread> senders;
    senders.reserve(kSenders);
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&] {
            for (int c = 0; c < kConnectionsEach; ++c) {
                QLocalSocket socket;
                socket.connectToServer(endpoint);
                if (socket.waitForConnected(5000)) {
                    socket.write(frames);
                    // Until all is written, or the window hangs up on this sender.
                    const QDeadlineTimer deadline(10000);
                    while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState &&
                           !deadline.hasExpired()) {
                        socket.waitForBytesWritten(100);
                    }
                    socket.abort();
                }
            }
            ++sendersDone;
        });
    }
    const qint64 before = residentBytes();
    qint64 peak = before;
    const QDeadlineTimer floodLimit(120000);
    while (sendersDone < kSenders && !floodLimit.hasExpired()) {
        QTest::qWait(10);
        peak = std::max(peak, residentBytes());
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    QCOMPARE(sendersDone.load(), kSenders);

    // The window is still up and takes the companion's next message once what it had left is handled: the
    // companion sends it again while the window refuses it (its backlog still full), as a sender that was cut off
    // would.
    QVERIFY(!w.window->isClosed());
    const QByteArray answerFrame = frameOf(10, QStringLiteral("Vaultrix OK"));
    QElapsedTimer sinceFlood;
    sinceFlood.start();
    const QDeadlineTimer answerLimit(60000);
    bool delivered = false;
    while (!delivered && !answerLimit.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(endpoint);
        if (socket.waitForConnected(1000)) {
            socket.write(answerFrame);
            delivered = quorvix::platform::link::WaitUntilWritten(socket, QDeadlineTimer(1000));
        }
        if (!delivered) {
            QTest::qWait(50);
        }
    }
    QVERIFY(delivered);
    QTRY_COMPARE_WITH_TIMEOUT(w.vaultrix(), QStringLiteral("10 Vaultrix OK"), 60000);
    QVERIFY(w.loadEnabled());
    qInfo("the companion's message shown %lld ms after the flood ended", static_cast<long long>(sinceFlood.elapsed()));

    // Messages waiting to be handled are held within a bound, whatever their number and however many connections
    // carry them. A sanitizer's allocator keeps what is freed for a while, so there the figure means nothing.
    qInfo("resident memory %lld MiB before the flood, %lld MiB at most during it", before >> 20, peak >> 20);
    if (before > 0 && !quorvix::kSanitizerAllocator) {
        QVERIFY2(peak - before < qint64{24} << 20,
                 qPrintable(QStringLiteral("grew by %1 MiB").arg((peak - before) >> 20)));
    }
}

void TestCompanionLink::aBurstOverConnectionsOfTheirOwnArrivesWhole() {
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    TestCompanion companion;
    const Window w(qs(path), &companion);
    const QString endpoint = endpointOf(w.linkName);
    LabelHistory history(w.get<QLabel>("lblVaultrix"));

    // One well-behaved sender on a thread of its own, as the companion program: each message on a connection of
    // its own, faster than the window handles them, then the close for the window's backup.
    constexpr int kMessages = 1000;
    std::vector<QByteArray> frames;
    frames.reserve(kMessages + 1);
    for (int i = 0; i < kMessages; ++i) {
        frames.push_back(alternatingFrames(w.linkName, i + 1).mid(alternatingFrames(w.linkName, i).size()));
    }
    LinkMessage close;
    close.senderId = QCoreApplication::applicationPid();
    close.linkName = w.linkName;
    close.senderLinkName = kCompanionName;
    close.code = 20;
    close.sendOption = 1;
    close.text = qs(path);
    frames.push_back(quorvix::platform::link::EncodeFrame(close));
    std::atomic<int> failed{0};
    std::atomic<bool> done{false};
    // A thread of Qt's, whose connection waits by a timer while the window's queue of connections is full.
    const std::unique_ptr<QThread> sender(QThread::create([&] {
        for (const QByteArray& frame : frames) {
            QLocalSocket socket;
            socket.connectToServer(endpoint);
            if (!socket.waitForConnected(10000)) {
                ++failed;
                continue;
            }
            socket.write(frame);
            if (!quorvix::platform::link::WaitUntilWritten(socket, QDeadlineTimer(10000))) {
                ++failed;
            }
            socket.disconnectFromServer();
        }
        done = true;
    }));
    QElapsedTimer burstClock;
    burstClock.start();
    sender->start();
    QTRY_VERIFY_WITH_TIMEOUT(w.window->isClosed() || (done && failed > 0), 120000);
    QVERIFY(sender->wait(QDeadlineTimer(60000)));
    qInfo("%d messages and the close handled in %lld ms", kMessages, static_cast<long long>(burstClock.elapsed()));

    // Every message was handled, in the order sent, and the close last: the window ended.
    QCOMPARE(failed.load(), 0);
    QVERIFY(w.window->isClosed());
    QStringList expected = alternatingLabels(kMessages);
    expected << QStringLiteral("20 ") + qs(path);
    QCOMPARE(history.texts.mid(1), expected);
}

void TestCompanionLink::messagesDuringContents_data() {
    QTest::addColumn<bool>("atSummary"); // arrives at the command's second wait instead of its first
    QTest::newRow("while the notice shows") << false;
    QTest::newRow("while the summary shows") << true;
}

void TestCompanionLink::messagesDuringContents() {
    QFETCH(bool, atSummary);
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    TestCompanion companion;
    const Window w(qs(path), &companion);
    auto* status = w.get<QLabel>("lblStatus");

    // The companion becomes ready while the command waits: the row shows, but Load stays off until the
    // command ends.
    struct Watch : QObject {
        std::function<void()> hook;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint && hook) {
                hook();
            }
            return QObject::eventFilter(o, e);
        }
    } watch;
    status->installEventFilter(&watch);
    bool sent = false;
    const auto atWait = [&]() {
        return atSummary ? status->text().contains(QLatin1String(" found"))
                         : status->text() == QLatin1String("Analysing File - Please Wait ...");
    };
    watch.hook = [&] {
        if (!sent && atWait()) {
            sent = true;
            companion.send(w.linkName, {{10, QStringLiteral("Vaultrix OK")}});
        }
    };
    // Whatever runs while the command waits sees Load disabled, as every other command button.
    bool loadWhileBusy = false;
    EventWatcher busyWatch(
        [&] { loadWhileBusy = loadWhileBusy || (!w.get("cmdExit")->isEnabled() && w.loadEnabled()); });
    w.click("cmdFiles");
    QVERIFY(sent);
    QVERIFY(!loadWhileBusy);
    // Handled inside the command, at its wait.
    QCOMPARE(w.window->CompanionState(), 10);
    QCOMPARE(w.height(), kTallHeight);
    QVERIFY(w.get<QListWidget>("lstFiles")->isVisible());
    QVERIFY(w.loadEnabled());

    // The companion closes this window while the command waits: the command stops and writes nothing.
    std::filesystem::remove(dir.file("SAGEBACK.txt"));
    sent = false;
    watch.hook = [&] {
        if (!sent && atWait()) {
            sent = true;
            companion.send(w.linkName, {{20, qs(path)}});
        }
    };
    w.click("cmdFiles");
    QVERIFY(sent);
    QVERIFY(w.window->isClosed());
    QVERIFY(!std::filesystem::exists(dir.file("SAGEBACK.txt")));
    QCOMPARE(w.get<QListWidget>("lstFiles")->count(), 0);
    QVERIFY(!w.get("cmdExit")->isEnabled()); // still busy: the command never came back to the window
}

void TestCompanionLink::closedWhileACommandWaits_data() {
    QTest::addColumn<QString>("wait");
    for (const char* wait : {"About", "Browse", "Contents", "the icon chooser", "Browse in the icon chooser",
                             "the association's confirmation"}) {
        QTest::newRow(wait) << QString::fromLatin1(wait);
    }
}

void TestCompanionLink::closedWhileACommandWaits() {
    QFETCH(QString, wait);
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    const std::string other = writeBackup(dir, "OTHER.001");
    const TempDir sage;
    const std::string sageExe = sage.file("sage.exe");
    std::ofstream(sageExe) << "MZ";
    const quorvix::test::RegistrySandbox registry;
    const ScopedEnvironment sageFolder("QUORVIX_SAGE_FOLDER", QFile::encodeName(qs(sage.file("Accounts/"))));
    const TempDir programFolder;
    quorvix::test::FakeDesktop desktop;
    TestCompanion companion;
    Window w(QString(), &companion);
    w.get<QLineEdit>("txtFile")->setText(qs(path));
    quorvix::about::AboutServices about;
    about.messageBoxes = &w.messages;
    about.desktop = &desktop;
    about.update.programFolder = qs(programFolder.path());
    about.update.runningExecutable = qs(programFolder.file("quorvix"));
    about.update.adminUser = false;
    w.window->setAboutServices(about);

    // What the program may write to: the registry, the desktop's settings, the backups' folder.
    const std::string desktopFolder = QFileInfo(qEnvironmentVariable("XDG_CONFIG_HOME")).absolutePath().toStdString();
    const auto snapshot = [&] {
        return std::vector{registry.snapshot(), quorvix::test::SnapshotFolder(desktopFolder),
                           quorvix::test::SnapshotFolder(dir.path())};
    };
    const auto before = snapshot();

    // The companion closes the window while the command waits; a stand-in dialog lets events run as the real
    // one's loop would.
    const auto closeFromCompanion = [&] {
        companion.send(w.linkName, {{20, qs(path)}});
        QTRY_VERIFY(w.window->isClosed());
    };
    bool leftOpen = false;
    if (wait == QLatin1String("About")) {
        onModal(QStringLiteral("frmAbout"), closeFromCompanion, leftOpen);
        w.click("cmdAbout");
    } else if (wait == QLatin1String("Browse")) {
        w.dialog.answers = QStringList{qs(other)};
        w.dialog.onShow = [&](const quorvix::platform::OpenFileRequest&) { closeFromCompanion(); };
        w.click("cmdBrowse");
    } else if (wait == QLatin1String("Contents")) {
        bool sent = false;
        EventWatcher atNotice([&] {
            if (!sent && w.get<QLabel>("lblStatus")->text() == QLatin1String("Analysing File - Please Wait ...")) {
                sent = true;
                companion.send(w.linkName, {{20, qs(path)}}); // taken by the command's own wait
            }
        });
        w.click("cmdFiles");
        QVERIFY(sent);
    } else if (wait == QLatin1String("the icon chooser")) {
        onModal(QStringLiteral("frmIcon"), closeFromCompanion, leftOpen);
        w.click("cmdAssoc");
    } else if (wait == QLatin1String("Browse in the icon chooser")) {
        w.dialog.answers = QStringList{qs(sageExe)};
        w.dialog.onShow = [&](const quorvix::platform::OpenFileRequest&) { closeFromCompanion(); };
        onModal(
            QStringLiteral("frmIcon"),
            [&] {
                QTest::mouseClick(QApplication::activeModalWidget()->findChild<QPushButton*>("cmdBrowse"),
                                  Qt::LeftButton);
            },
            leftOpen);
        w.click("cmdAssoc");
    } else {
        w.messages.answers = {quorvix::platform::MessageAnswer::Yes};
        w.messages.onShow = [&](const quorvix::platform::MessageRequest&) { closeFromCompanion(); };
        onModal(
            QStringLiteral("frmIcon"),
            [&] {
                QTest::mouseClick(QApplication::activeModalWidget()->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
            },
            leftOpen);
        w.click("cmdAssoc");
    }

    // The program ends as the window closes: whatever was open over it closed with it, and nothing more is
    // shown or written.
    QVERIFY(w.window->isClosed());
    QVERIFY(!leftOpen);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QVERIFY2(!top->isVisible(), qPrintable(top->objectName()));
    }
    const bool confirmation = wait == QLatin1String("the association's confirmation");
    QCOMPARE(w.messages.shown.size(), std::size_t{confirmation ? 1U : 0U});
    QCOMPARE(w.beeper.beeps, 0);
    QCOMPARE(w.get<QLineEdit>("txtFile")->text(), qs(path));
    const auto after = snapshot();
    for (std::size_t i = 0; i < before.size(); ++i) {
        QCOMPARE(quorvix::test::FolderChanges(before[i], after[i]), std::string());
    }
}

void TestCompanionLink::closedDuringALongScan() {
    const TempDir dir;
    // No version name, so that the version search reads all 8 MiB; each read waits, as on a slow share.
    std::string data = quorvix::test::DataBuilder().entry("\\ACCDATA\\HEADER.DTA").filler(400).str();
    data.resize(std::size_t{8} << 20, 'x');
    const std::string path = dir.file("SLOW.001");
    quorvix::test::WriteBackup(path, quorvix::test::HeaderFields(), data);
    TestCompanion companion;
    const Window w(QString(), &companion);
    quorvix::fs::faults::Plan plan;
    plan.path = path;
    plan.readDelayMicroseconds = 40000;
    quorvix::fs::faults::Arm(plan);

    // Code 20 for this backup arrives while the version search reads it.
    bool sent = false;
    QTimer during;
    during.setInterval(5);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!sent && w.window->isScanning() && w.get<QLabel>("lblProg")->text() == QLatin1String("?")) {
            sent = true;
            companion.send(w.linkName, {{20, qs(path)}});
        }
    });
    during.start();
    w.get<QLineEdit>("txtFile")->setText(qs(path));
    quorvix::fs::faults::Disarm();
    QVERIFY(sent);
    // The command came back as the window closed, leaving its scan behind.
    QVERIFY(w.window->isClosed());
    QVERIFY(!w.window->isScanning());
    QCOMPARE(w.window->CompanionState(), 20);
    QVERIFY(!w.get("cmdExit")->isEnabled()); // still busy: the command never came back to the window
}

void TestCompanionLink::rogueBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QByteArray oversized(4, '\0');
    qToBigEndian(quint32(64 * 1024 + 1), oversized.data());
    QTest::newRow("an oversized frame") << oversized + QByteArray(4096, 'x');
    QByteArray garbage(4, '\0');
    qToBigEndian(quint32(64), garbage.data());
    QTest::newRow("a garbage frame") << garbage + QByteArray(64, '\x01');
    QTest::newRow("plain text") << QByteArray("20 /etc/passwd\n");
}

void TestCompanionLink::rogueBytes() {
    QFETCH(QByteArray, bytes);
    const TempDir dir;
    const std::string path = writeBackup(dir, "SAGEBACK.001");
    TestCompanion companion;
    const Window w(qs(path), &companion);

    TestCompanion::sendBytes(w.linkName, bytes);
    // The window goes on, unchanged, and the next proper message is taken.
    companion.send(w.linkName, {{10, QStringLiteral("Vaultrix OK")}});
    QTRY_COMPARE(w.vaultrix(), QStringLiteral("10 Vaultrix OK"));
    QVERIFY(!w.window->isClosed());
    QCOMPARE(w.height(), kTallHeight);
    QVERIFY(w.loadEnabled());
}

void TestCompanionLink::twoWindowsAnsweredSeparately() {
    const TempDir dir;
    const std::string a = writeBackup(dir, "A.001");
    const std::string b = writeBackup(dir, "B.001");
    TestCompanion companion;
    const Window first(qs(a), &companion);
    const Window second(qs(b), &companion);
    QVERIFY(first.linkName != second.linkName);

    companion.send(first.linkName, {{10, QStringLiteral("Vaultrix OK")}});
    companion.send(second.linkName, {{33, QStringLiteral("Busy")}});
    QTRY_COMPARE(first.vaultrix(), QStringLiteral("10 Vaultrix OK"));
    QTRY_COMPARE(second.vaultrix(), QStringLiteral("33 Busy"));
    QVERIFY(first.loadEnabled() && !second.loadEnabled());

    second.click("cmdRead");
    first.click("cmdLoad");
    QTRY_COMPARE(companion.received.size(), std::size_t{3});
    QCOMPARE(companion.received.back().senderLinkName, first.linkName);
    QCOMPARE(companion.received.back().text, qs(a));

    // Closing the second window's backup leaves the first alone.
    companion.send(second.linkName, {{20, qs(b)}});
    QTRY_VERIFY(second.window->isClosed());
    QVERIFY(!first.window->isClosed());
    QCOMPARE(first.vaultrix(), QStringLiteral("10 Vaultrix OK"));
}

void TestCompanionLink::withTheRealPrograms() {
    const TempDir dir;
    const std::string a = writeBackup(dir, "A.001");
    const std::string b = writeBackup(dir, "B.001");
    CompanionSim sim({QStringLiteral("--reply"), QStringLiteral("10"), QStringLiteral("Vaultrix OK")});
    QTRY_VERIFY(sim.registered());

    // A window in this test, and the real program in a process of its own, started as Explorer would start it,
    // with spaces after the path inside the quotes.
    const Window window(qs(a));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    quorvix::test::StartAsTheDesktopDoes(program, QStringLiteral(QUORVIX_APP),
                                         QStringLiteral("\"") + qs(b) + QStringLiteral("   \""));
    QVERIFY(program.waitForStarted(5000));

    QTRY_COMPARE(window.vaultrix(), QStringLiteral("10 Vaultrix OK"));
    QCOMPARE(window.window->size(), QSize(kWidth, kTallHeight));
    QTRY_COMPARE(sim.output().size(), 2);
    QVERIFY(sim.output().contains(QStringLiteral("1 ") + qs(a)));
    QVERIFY2(sim.output().contains(QStringLiteral("1 ") + qs(b)), qPrintable(sim.output().join(QLatin1Char('|'))));

    window.click("cmdLoad");
    QTRY_COMPARE(sim.output().size(), 3);
    QCOMPARE(sim.output().back(), QStringLiteral("2 ") + qs(a));

    // Typed lines go to both; code 20 for the program's backup ends it, and the window here goes on.
    sim.type(QStringLiteral("42 Checking"));
    QTRY_COMPARE(window.vaultrix(), QStringLiteral("42 Checking"));
    sim.type(QStringLiteral("20 ") + qs(b));
    // Waiting with events running: the window here takes its own message meanwhile (on Windows a pipe hands a
    // message over only as the receiver reads it).
    QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 10000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE(window.vaultrix(), QStringLiteral("10 Vaultrix OK"));
    QVERIFY(!window.window->isClosed());
}

QUORVIX_GUI_TEST_MAIN(TestCompanionLink)
#include "test_companion_link.moc"
