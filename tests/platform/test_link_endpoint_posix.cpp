// Where the link's endpoints live on POSIX systems: only in a folder private to the user, and an endpoint left
// by a crash is cleared while anything else in the way is left alone.

#include "link_test_main.h"
#include "platform/interproc/interproc.h"
#include "platform/interproc/link_endpoint.h"

#include <QDir>
#include <QTemporaryDir>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using quorvix::platform::MakeInterProc;
using quorvix::platform::link::EndpointFolder;
using quorvix::platform::link::EndpointName;

namespace {

// Sets XDG_RUNTIME_DIR for the life of the object.
class RuntimeFolder {
public:
    // The old value is read in the initializer list, before the body changes the variable, so the
    // destructor has it to put back.
    explicit RuntimeFolder(const QByteArray& value) : m_saved(qgetenv("XDG_RUNTIME_DIR")) {
        // A null array means "no variable at all", which is not the same as an empty value:
        // QByteArray() unsets it, while an empty but non-null array would set it to nothing.
        if (value.isNull()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", value);
        }
    }
    ~RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", m_saved); }
    // A copy would write the saved value back a second time, at the end of its own life, and could
    // undo a later setting.
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

private:
    QByteArray m_saved;
};

// The folder follows XDG_RUNTIME_DIR at the time of the call, so the path matches an instance's
// endpoint only if the variable stays the same in between. The reason for a refusal is dropped
// here.
QString endpointOf(const QString& linkName) {
    QString reason;
    return EndpointName(EndpointFolder(reason), linkName);
}

// A socket file that nothing listens on any more, as a program that crashed leaves it.
void makeStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // The copy brings no terminator; the zero-filled struct supplies it.
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

} // namespace

class TestLinkEndpointPosix : public QObject {
    Q_OBJECT

private slots:
    void privateFolderOnly();
    // QtTest pairs this with privateFolderOnly by the _data suffix and runs that test once for
    // each row.
    void privateFolderOnly_data();
    void staleEndpointIsCleared();
    void otherThingsInTheWayAreLeftAlone();
};

// The setUp words are matched literally in privateFolderOnly, and a word without a branch there
// leaves the folder as it was made, which is what "private" relies on. An empty reason marks the
// row that must succeed.
void TestLinkEndpointPosix::privateFolderOnly_data() {
    QTest::addColumn<QString>("setUp"); // what the runtime folder is
    QTest::addColumn<QString>("reason");
    QTest::newRow("not set") << "unset"
                             << "XDG_RUNTIME_DIR is not set";
    QTest::newRow("a relative path") << "relative"
                                     << "XDG_RUNTIME_DIR is not set";
    QTest::newRow("open to others") << "mode 755"
                                    << "is not a folder private to this user";
    QTest::newRow("the link folder is open to others") << "link folder 755"
                                                       << "is not a folder private to this user";
    QTest::newRow("the link folder is a symbolic link") << "link folder symlink"
                                                        << "is not a folder private to this user";
    QTest::newRow("the link folder is a file") << "link folder file"
                                               << "is not a folder private to this user";
    QTest::newRow("private") << "private"
                             << "";
}

void TestLinkEndpointPosix::privateFolderOnly() {
    QFETCH(QString, setUp);
    QFETCH(QString, reason);
    // QTemporaryDir makes its folder for the owner only, so each refused row differs from the
    // accepted one in a single respect. Declared first, it is destroyed last, after the instance
    // has ended and the variable is restored.
    const QTemporaryDir temp;
    const QString runtime = temp.path();
    const QString link = runtime + QStringLiteral("/quorvix-link");
    QByteArray value = QFile::encodeName(runtime);
    if (setUp == QLatin1String("unset")) {
        value = QByteArray();
    } else if (setUp == QLatin1String("relative")) {
        value = "run/user";
    } else if (setUp == QLatin1String("mode 755")) {
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0755) == 0);
    } else if (setUp == QLatin1String("link folder 755")) {
        QVERIFY(QDir().mkdir(link));
        // The mode given at creation is narrowed by the umask; chmod sets exactly 0755 whatever
        // the umask is.
        QVERIFY(::chmod(QFile::encodeName(link).constData(), 0755) == 0);
    } else if (setUp == QLatin1String("link folder symlink")) {
        QVERIFY(QDir().mkdir(runtime + QStringLiteral("/elsewhere")));
        // The target is itself private, so the link alone can be the cause of the refusal.
        QVERIFY(::chmod(QFile::encodeName(runtime + QStringLiteral("/elsewhere")).constData(), 0700) == 0);
        QVERIFY(QFile::link(runtime + QStringLiteral("/elsewhere"), link));
    } else if (setUp == QLatin1String("link folder file")) {
        QFile file(link);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const RuntimeFolder runtimeFolder(value);

    QString why;
    const QString folder = EndpointFolder(why);
    const auto instance = MakeInterProc();
    if (reason.isEmpty()) {
        QCOMPARE(folder, link);
        QVERIFY(why.isEmpty());
        QFileInfo info(link);
        QVERIFY(info.isDir() && !info.isSymLink());
        // Only group and other bits are compared: 0700 leaves nothing after the mask, while 0750
        // would leave ReadGroup and ExeGroup.
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        QVERIFY(instance->isListening());
        // The endpoint itself admits only its owner.
        struct stat status {};
        // lstat describes the entry itself, so a symbolic link to a socket would fail the S_ISSOCK
        // check.
        QCOMPARE(::lstat(QFile::encodeName(EndpointName(folder, instance->OwnLinkName())).constData(), &status), 0);
        QVERIFY(S_ISSOCK(status.st_mode));
        QCOMPARE(status.st_mode & (S_IRWXG | S_IRWXO), mode_t{0});
    } else {
        QVERIFY(folder.isEmpty());
        QVERIFY2(why.contains(reason), qPrintable(why));
        QVERIFY(!instance->isListening());
        QVERIFY(instance->failureReason().contains(reason));
        instance->LinkName = QStringLiteral("anyone");
        QVERIFY(!instance->Send());
        if (setUp == QLatin1String("link folder symlink")) {
            // An empty target shows that nothing was created through the link.
            QVERIFY(QDir(runtime + QStringLiteral("/elsewhere")).isEmpty());
        }
    }
}

void TestLinkEndpointPosix::staleEndpointIsCleared() {
    const QString endpoint = endpointOf(QStringLiteral("Crashed Companion"));
    makeStaleSocket(endpoint);
    // Without the leftover really in place, the rest would pass and prove nothing about clearing
    // it.
    QVERIFY(QFileInfo::exists(endpoint));

    const auto companion = MakeInterProc(QStringLiteral("Crashed Companion"));
    QVERIFY2(companion->isListening(), qPrintable(companion->failureReason()));
    const auto window = MakeInterProc();
    window->LinkName = QStringLiteral("Crashed Companion");
    // A successful send shows that the name now leads to a live listener and not just to a file.
    QVERIFY(window->Send());
}

void TestLinkEndpointPosix::otherThingsInTheWayAreLeftAlone() {
    // A plain file where the endpoint should be: refused, and the file kept as it was.
    const QString endpoint = endpointOf(QStringLiteral("Blocked Name"));
    {
        QFile file(endpoint);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The inner scope closes the file, which flushes the text to disk before an instance meets
        // it.
        file.write("keep me");
    }
    const auto blocked = MakeInterProc(QStringLiteral("Blocked Name"));
    QVERIFY(!blocked->isListening());
    QVERIFY(blocked->failureReason().contains(QLatin1String("in the way")));
    QFile file(endpoint);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));

    // A symbolic link to a stale socket elsewhere is not followed, nor removed.
    const QTemporaryDir other;
    const QString target = other.path() + QStringLiteral("/s");
    makeStaleSocket(target);
    const QString linked = endpointOf(QStringLiteral("Linked Name"));
    QVERIFY(QFile::link(target, linked));
    // The temporary instance is destroyed at the end of this statement, so the two checks below
    // cover its cleanup as well as its start.
    QVERIFY(!MakeInterProc(QStringLiteral("Linked Name"))->isListening());
    QVERIFY(QFileInfo(linked).isSymLink());
    QVERIFY(QFileInfo::exists(target));
}

QUORVIX_LINK_TEST_MAIN(TestLinkEndpointPosix)
#include "test_link_endpoint_posix.moc"
