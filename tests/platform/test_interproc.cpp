// The link between programs: the frame format, and real instances talking over real local sockets, including
// senders that break the rules.

#include "link_test_main.h"
#include "platform/interproc/interproc.h"
#include "platform/interproc/link_endpoint.h"
#include "platform/interproc/link_frame.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QtEndian>
#include <memory>

using quorvix::platform::InterProc;
using quorvix::platform::MakeInterProc;
using quorvix::platform::link::DecodePayload;
using quorvix::platform::link::EncodeFrame;
using quorvix::platform::link::FrameStatus;
using quorvix::platform::link::kMaxPayload;
using quorvix::platform::link::LinkMessage;
using quorvix::platform::link::TakeFrame;

Q_DECLARE_METATYPE(LinkMessage)

namespace {

struct Received {
    qint64 senderId = 0;
    QString sender;
    qint32 code = 0;
    QString text;
};

// Collects what an instance receives.
class Inbox {
public:
    explicit Inbox(InterProc& link) {
        QObject::connect(&link, &InterProc::MessageArrived, &link,
                         [this](qint64 id, const QString& sender, qint32 code, const QString& text) {
                             messages.push_back({id, sender, code, text});
                         });
    }
    std::vector<Received> messages;
};

QByteArray bigEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

LinkMessage sample() {
    LinkMessage m;
    m.senderId = 4242;
    m.linkName = QStringLiteral("Velmor Sage 50 Vaultrix");
    m.senderLinkName = QStringLiteral("quorvix-1-ab");
    m.code = -20;
    m.sendOption = 1;
    m.text = QStringLiteral("C:\\Backups\\Café €.001");
    return m;
}

QByteArray payloadOf(const LinkMessage& m) {
    return EncodeFrame(m).mid(4);
}

// Writes raw bytes to the endpoint of \p linkName, as a program that does not follow the format might.
std::unique_ptr<QLocalSocket> rawConnection(const QString& linkName) {
    QString reason;
    const QString folder = quorvix::platform::link::EndpointFolder(reason);
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(quorvix::platform::link::EndpointName(folder, linkName));
    if (!socket->waitForConnected(5000)) {
        qFatal("cannot connect to %s", qPrintable(linkName));
    }
    return socket;
}

void writeAll(QLocalSocket& socket, const QByteArray& bytes) {
    socket.write(bytes);
    // The receiver is in this thread: on Windows the bytes go only as it reads them.
    (void)quorvix::platform::link::WaitUntilWritten(socket, QDeadlineTimer(5000));
}

void send(InterProc& from, const QString& to, qint32 code, const QString& text) {
    from.LinkName = to;
    from.MessageCode = code;
    from.MessageText = text;
    from.SendOption = 1;
    QVERIFY(from.Send());
}

} // namespace

class TestInterProc : public QObject {
    Q_OBJECT

private slots:
    void frameBytes();
    void roundTrip();
    void roundTrip_data();
    void malformedPayloads();
    void takeFrame();
    void messagesBothWays();
    void sendingToNobodyFailsQuietly();
    void linkNamesStayInTheFolder();
    void oneProgramPerName();
    void sendersThatBreakTheRules();
    void sendersThatBreakTheRules_data();
    void framesInPiecesAndTogether();
    void manyFramesOnOneConnection();
    void manyFramesOnOneConnection_data();
};

void TestInterProc::frameBytes() {
    // The format, byte by byte, so that both ends keep to it.
    LinkMessage m;
    m.senderId = 0x0102030405060708;
    m.linkName = QStringLiteral("L");
    m.senderLinkName = QStringLiteral("S");
    m.code = -2;
    m.sendOption = 1;
    m.text = QStringLiteral("é");
    const QByteArray expected = QByteArray::fromHex("00000021"         // payload length 33
                                                    "01"               // version
                                                    "0102030405060708" // sender id
                                                    "fffffffe"         // code
                                                    "00000001"         // send option
                                                    "000000014c"       // "L"
                                                    "0000000153"       // "S"
                                                    "00000002c3a9");   // "é" in UTF-8
    QCOMPARE(EncodeFrame(m).toHex(), expected.toHex());
}

void TestInterProc::roundTrip_data() {
    QTest::addColumn<LinkMessage>("message");
    QTest::newRow("a path with letters beyond ASCII") << sample();
    LinkMessage empty;
    QTest::newRow("empty texts, zero code") << empty;
    LinkMessage extremes = sample();
    extremes.code = std::numeric_limits<qint32>::min();
    extremes.sendOption = std::numeric_limits<qint32>::max();
    extremes.senderId = -1;
    QTest::newRow("extreme numbers") << extremes;
    LinkMessage largest = sample();
    largest.text = QString(kMaxPayload - payloadOf(sample()).size() + sample().text.toUtf8().size(), QLatin1Char('x'));
    QTest::newRow("the largest payload") << largest;
}

void TestInterProc::roundTrip() {
    QFETCH(LinkMessage, message);
    QByteArray buffer = EncodeFrame(message);
    QVERIFY(!buffer.isEmpty());
    QByteArray payload;
    QCOMPARE(TakeFrame(buffer, payload), FrameStatus::Complete);
    QVERIFY(buffer.isEmpty());
    const std::optional<LinkMessage> decoded = DecodePayload(payload);
    QVERIFY(decoded.has_value());
    QVERIFY(*decoded == message);
}

void TestInterProc::malformedPayloads() {
    const QByteArray good = payloadOf(sample());
    QVERIFY(DecodePayload(good).has_value());
    // Every shorter payload is refused, and so is one with a byte left over.
    for (qsizetype size = 0; size < good.size(); ++size) {
        QVERIFY2(!DecodePayload(good.left(size)).has_value(), qPrintable(QString::number(size)));
    }
    QVERIFY(!DecodePayload(good + 'x').has_value());

    QByteArray otherVersion = good;
    otherVersion[0] = 2;
    QVERIFY(!DecodePayload(otherVersion).has_value());

    // A text whose count runs past the end.
    const qsizetype linkCount = 1 + 8 + 4 + 4;
    QByteArray longCount = good;
    longCount.replace(linkCount, 4, bigEndian32(0xFFFFFFFF));
    QVERIFY(!DecodePayload(longCount).has_value());

    // Bytes that are not UTF-8 in the message text (its last bytes).
    QByteArray notUtf8 = good;
    notUtf8[notUtf8.size() - 1] = '\xFF';
    QVERIFY(!DecodePayload(notUtf8).has_value());
}

void TestInterProc::takeFrame() {
    const QByteArray one = EncodeFrame(sample());
    QByteArray payload;

    // Nothing is taken until a frame is whole, and two frames in one buffer come out one at a time.
    QByteArray buffer = one.left(3);
    QCOMPARE(TakeFrame(buffer, payload), FrameStatus::Incomplete);
    buffer = one.left(one.size() - 1);
    QCOMPARE(TakeFrame(buffer, payload), FrameStatus::Incomplete);
    QCOMPARE(buffer.size(), one.size() - 1);
    buffer = one + one.left(10);
    QCOMPARE(TakeFrame(buffer, payload), FrameStatus::Complete);
    QCOMPARE(payload, one.mid(4));
    QCOMPARE(buffer, one.left(10));

    // A length over the cap is refused from its four bytes alone; a payload over the cap is never encoded.
    for (const quint32 length : {quint32(kMaxPayload) + 1, quint32(0xFFFFFFFF)}) {
        buffer = bigEndian32(length);
        QCOMPARE(TakeFrame(buffer, payload), FrameStatus::Oversized);
    }
    LinkMessage tooLong = sample();
    tooLong.text = QString(kMaxPayload, QLatin1Char('x'));
    QVERIFY(EncodeFrame(tooLong).isEmpty());
}

void TestInterProc::messagesBothWays() {
    const auto companion = MakeInterProc(QStringLiteral("Companion For Test"));
    const auto window = MakeInterProc();
    QVERIFY2(companion->isListening(), qPrintable(companion->failureReason()));
    QVERIFY2(window->isListening(), qPrintable(window->failureReason()));
    QCOMPARE(companion->OwnLinkName(), QStringLiteral("Companion For Test"));
    QVERIFY(window->OwnLinkName() != companion->OwnLinkName());
    QVERIFY(companion->failureReason().isEmpty());
    Inbox companionInbox(*companion);
    Inbox windowInbox(*window);

    send(*window, QStringLiteral("Companion For Test"), 1, QStringLiteral("C:\\Backups\\SAGEBACK.001"));
    QTRY_COMPARE(companionInbox.messages.size(), std::size_t{1});
    const Received& announcement = companionInbox.messages.front();
    QCOMPARE(announcement.senderId, QCoreApplication::applicationPid());
    QCOMPARE(announcement.sender, window->OwnLinkName());
    QCOMPARE(announcement.code, 1);
    QCOMPARE(announcement.text, QStringLiteral("C:\\Backups\\SAGEBACK.001"));

    // The answer goes to the name the message came from; messages keep their order.
    send(*companion, announcement.sender, 10, QStringLiteral("Vaultrix OK"));
    send(*companion, announcement.sender, -7, QString());
    QTRY_COMPARE(windowInbox.messages.size(), std::size_t{2});
    QCOMPARE(windowInbox.messages[0].code, 10);
    QCOMPARE(windowInbox.messages[0].text, QStringLiteral("Vaultrix OK"));
    QCOMPARE(windowInbox.messages[0].sender, QStringLiteral("Companion For Test"));
    QCOMPARE(windowInbox.messages[1].code, -7);
    QCOMPARE(windowInbox.messages[1].text, QString());
    QCOMPARE(companionInbox.messages.size(), std::size_t{1});
}

void TestInterProc::sendingToNobodyFailsQuietly() {
    const auto window = MakeInterProc();
    window->LinkName = QStringLiteral("Nobody Listens Here");
    window->MessageCode = 1;
    QVERIFY(!window->Send());
    // A text too long for one message is not sent at all.
    const auto companion = MakeInterProc(QStringLiteral("Companion For Test"));
    Inbox inbox(*companion);
    window->LinkName = companion->OwnLinkName();
    window->MessageText = QString(kMaxPayload, QLatin1Char('x'));
    QVERIFY(!window->Send());
    send(*window, companion->OwnLinkName(), 3, QStringLiteral("after"));
    QTRY_COMPARE(inbox.messages.size(), std::size_t{1});
    QCOMPARE(inbox.messages[0].code, 3);
}

void TestInterProc::linkNamesStayInTheFolder() {
    QString reason;
    const QString folder = quorvix::platform::link::EndpointFolder(reason);
    QVERIFY2(!folder.isEmpty(), qPrintable(reason));
    // Any text is a name of its own inside the folder: separators and dots never lead out of it.
    const QString names[] = {QStringLiteral("../escape"), QStringLiteral("a/b"),   QStringLiteral(".."),
                             QStringLiteral("."),         QStringLiteral("a%2Fb"), QStringLiteral("with space")};
    QStringList endpoints;
    for (const QString& name : names) {
        const QString endpoint = quorvix::platform::link::EndpointName(folder, name);
        QVERIFY2(endpoint.startsWith(folder), qPrintable(name));
        const QString own = endpoint.mid(folder.size() + 1);
        QVERIFY2(!own.contains(QLatin1Char('/')) && !own.contains(QLatin1Char('\\')), qPrintable(name));
        QVERIFY2(!endpoints.contains(endpoint), qPrintable(name));
        endpoints << endpoint;

        const auto registered = MakeInterProc(name);
        QVERIFY2(registered->isListening(), qPrintable(registered->failureReason()));
        QLocalSocket probe;
        probe.connectToServer(endpoint);
        QVERIFY2(probe.waitForConnected(5000), qPrintable(name));
    }
    QVERIFY(quorvix::platform::link::EndpointName(folder, QString(300, QLatin1Char('n'))).isEmpty());
    const auto tooLong = MakeInterProc(QString(300, QLatin1Char('n')));
    QVERIFY(!tooLong->isListening());
    QVERIFY(tooLong->failureReason().contains(QLatin1String("too long")));
}

void TestInterProc::oneProgramPerName() {
    QString reason;
    const QString endpoint = quorvix::platform::link::EndpointName(quorvix::platform::link::EndpointFolder(reason),
                                                                   QStringLiteral("Companion For Test"));
    {
        const auto first = MakeInterProc(QStringLiteral("Companion For Test"));
        QVERIFY(first->isListening());
        // A second program under a name in use is refused, and the first keeps its endpoint.
        const auto second = MakeInterProc(QStringLiteral("Companion For Test"));
        QVERIFY(!second->isListening());
        QVERIFY(second->failureReason().contains(QLatin1String("another program")));
        const auto sender = MakeInterProc();
        Inbox inbox(*first);
        send(*sender, QStringLiteral("Companion For Test"), 5, QString());
        QTRY_COMPARE(inbox.messages.size(), std::size_t{1});
    }
    // An instance that ends removes its endpoint; the name is free again.
    QVERIFY(!QFileInfo::exists(endpoint));
    QVERIFY(MakeInterProc(QStringLiteral("Companion For Test"))->isListening());
}

void TestInterProc::sendersThatBreakTheRules_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = EncodeFrame(sample());
    QTest::newRow("a length over the cap") << bigEndian32(quint32(kMaxPayload) + 1) + QByteArray(100, 'x');
    QTest::newRow("a length of four giga-bytes") << bigEndian32(0xFFFFFFFF);
    QTest::newRow("text, not a frame") << QByteArray("hello, is anybody there?\n");
    QTest::newRow("an empty payload") << bigEndian32(0);
    QByteArray otherVersion = good;
    otherVersion[4] = 9;
    QTest::newRow("another version") << otherVersion;
    QByteArray junk(200, '\x7F');
    QTest::newRow("a payload of junk") << bigEndian32(200) + junk;
}

void TestInterProc::sendersThatBreakTheRules() {
    QFETCH(QByteArray, bytes);
    const auto window = MakeInterProc();
    Inbox inbox(*window);
    const auto companion = MakeInterProc(QStringLiteral("Companion For Test"));

    // The receiver hangs up on such a sender, and delivers nothing of it.
    const std::unique_ptr<QLocalSocket> rogue = rawConnection(window->OwnLinkName());
    writeAll(*rogue, bytes);
    QTRY_COMPARE(rogue->state(), QLocalSocket::UnconnectedState);

    // A frame addressed to another name is not taken either.
    LinkMessage misdirected = sample();
    misdirected.linkName = QStringLiteral("someone else");
    const std::unique_ptr<QLocalSocket> lost = rawConnection(window->OwnLinkName());
    writeAll(*lost, EncodeFrame(misdirected));
    QTRY_COMPARE(lost->state(), QLocalSocket::UnconnectedState);

    // The receiver is unharmed: the next message arrives, and it is the only one.
    send(*companion, window->OwnLinkName(), 10, QStringLiteral("still here"));
    QTRY_COMPARE(inbox.messages.size(), std::size_t{1});
    QCOMPARE(inbox.messages[0].text, QStringLiteral("still here"));
}

void TestInterProc::framesInPiecesAndTogether() {
    const auto window = MakeInterProc();
    Inbox inbox(*window);
    LinkMessage m = sample();
    m.linkName = window->OwnLinkName();

    // One frame written a byte at a time arrives once, whole.
    const std::unique_ptr<QLocalSocket> slow = rawConnection(window->OwnLinkName());
    const QByteArray frame = EncodeFrame(m);
    for (const char byte : frame) {
        writeAll(*slow, QByteArray(1, byte));
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(inbox.messages.size(), std::size_t{1});
    QCOMPARE(inbox.messages[0].text, m.text);
    QCOMPARE(inbox.messages[0].code, m.code);
    QCOMPARE(inbox.messages[0].senderId, m.senderId);
    QCOMPARE(inbox.messages[0].sender, m.senderLinkName);

    // Several frames in one write arrive one by one, in order; the largest one as well.
    LinkMessage largest = m;
    largest.text = QString(kMaxPayload - payloadOf(m).size() + m.text.toUtf8().size(), QLatin1Char('y'));
    QByteArray batch;
    for (int code = 1; code <= 3; ++code) {
        m.code = code;
        batch += EncodeFrame(m);
    }
    batch += EncodeFrame(largest);
    QCOMPARE(batch.size() - 3 * frame.size(), quorvix::platform::link::kMaxFrame);
    writeAll(*slow, batch);
    QTRY_COMPARE(inbox.messages.size(), std::size_t{5});
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(inbox.messages[static_cast<std::size_t>(i)].code, i);
    }
    QCOMPARE(inbox.messages[4].text, largest.text);
}

void TestInterProc::manyFramesOnOneConnection_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("cutOff");
    QTest::newRow("a few dozen together") << 40 << false;
    QTest::newRow("a flood") << 50000 << true;
}

void TestInterProc::manyFramesOnOneConnection() {
    QFETCH(int, frames);
    QFETCH(bool, cutOff);
    const auto window = MakeInterProc();
    Inbox inbox(*window);
    const auto companion = MakeInterProc(QStringLiteral("Companion For Test"));

    LinkMessage m = sample();
    m.linkName = window->OwnLinkName();
    QByteArray bytes;
    for (int i = 0; i < frames; ++i) {
        m.code = i % 2 == 0 ? 19 : 10;
        m.text = QString::number(i);
        bytes += EncodeFrame(m);
    }
    // Written as fast as the receiver reads, both in this thread: nothing here waits for the other end.
    const std::unique_ptr<QLocalSocket> sender = rawConnection(window->OwnLinkName());
    sender->write(bytes);
    if (cutOff) {
        QTRY_COMPARE(sender->state(), QLocalSocket::UnconnectedState);
        // Hung up on long before the end; what was taken before arrives whole and in order.
        QVERIFY(!inbox.messages.empty());
        QVERIFY2(inbox.messages.size() * 100 < static_cast<std::size_t>(frames),
                 qPrintable(QString::number(inbox.messages.size())));
    } else {
        QTRY_COMPARE(inbox.messages.size(), static_cast<std::size_t>(frames));
        QCOMPARE(sender->state(), QLocalSocket::ConnectedState);
    }
    for (std::size_t i = 0; i < inbox.messages.size(); ++i) {
        QCOMPARE(inbox.messages[i].text, QString::number(i));
        QCOMPARE(inbox.messages[i].code, i % 2 == 0 ? 19 : 10);
    }

    // The receiver goes on taking messages.
    const std::size_t before = inbox.messages.size();
    send(*companion, window->OwnLinkName(), 10, QStringLiteral("still here"));
    QTRY_COMPARE(inbox.messages.size(), before + 1);
    QCOMPARE(inbox.messages.back().text, QStringLiteral("still here"));
}

QUORVIX_LINK_TEST_MAIN(TestInterProc)
#include "test_interproc.moc"
