// update-server: serves a release folder on loopback, as the update server does, for development and tests.
//
//   update-server --folder RELEASE [--port N]
//
// GET /updates/l50upd.asp?...   the signed manifest, RELEASE/l50upd.signed (404 when there is none)
// GET /files/NAME               RELEASE/files/NAME, NAME a bare file name
//
// Listens on 127.0.0.1 only; prints "listening on 127.0.0.1:PORT" when ready (port 0 picks a free one) and one
// line per request on stderr: the whole request line, query included, and the status answered.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <cstdio>

namespace {

void Answer(QTcpSocket* socket, int status, const char* reason, const QByteArray& body) {
    QByteArray head = "HTTP/1.0 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

/// The request line as it can be printed: bytes outside printable ASCII written as \xHH, so that a request
/// cannot forge lines of the log.
QByteArray Printable(const QByteArray& line) {
    QByteArray out;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
        } else {
            out += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
        }
    }
    return out;
}

void Log(const QByteArray& requestLine, int status) {
    std::fprintf(stderr, "%s %d\n", Printable(requestLine).constData(), status);
}

void Serve(QTcpSocket* socket, const QDir& folder) {
    const QByteArray request = socket->readAll();
    const qsizetype end = request.indexOf("\r\n");
    const QByteArray requestLine = end < 0 ? request : request.left(end);
    const QList<QByteArray> words = requestLine.split(' ');
    const QString target = words.size() >= 2 ? QUrl(QString::fromLatin1(words[1])).path() : QString();
    QString file;
    if (words.value(0) != "GET") {
        Answer(socket, 405, "Method Not Allowed", {});
        Log(requestLine, 405);
        return;
    }
    if (target == QLatin1String("/updates/l50upd.asp")) {
        file = folder.filePath(QStringLiteral("l50upd.signed"));
    } else if (target.startsWith(QLatin1String("/files/"))) {
        const QString name = target.mid(7);
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1String(".."))) {
            file = folder.filePath(QStringLiteral("files/") + name);
        }
    }
    QFile content(file);
    if (file.isEmpty() || !content.open(QIODevice::ReadOnly)) {
        Answer(socket, 404, "Not Found", "not found\n");
        Log(requestLine, 404);
        return;
    }
    Answer(socket, 200, "OK", content.readAll());
    Log(requestLine, 200);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString folder;
    quint16 port = 0;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--folder") && i + 1 < args.size()) {
            folder = args[++i];
        } else if (args[i] == QLatin1String("--port") && i + 1 < args.size()) {
            bool ok = false;
            port = args[++i].toUShort(&ok);
            if (!ok) {
                std::fprintf(stderr, "update-server: --port takes a number from 0 to 65535\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: update-server --folder RELEASE [--port N]\n");
            return 2;
        }
    }
    if (folder.isEmpty() || !QDir(folder).exists()) {
        std::fprintf(stderr, "update-server: --folder must name an existing release folder\n");
        return 2;
    }
    const QDir release(folder);
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, release] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, release] {
                if (socket->property("served").toBool() || !socket->peek(65536).contains("\r\n\r\n")) {
                    return;
                }
                socket->setProperty("served", true);
                Serve(socket, release);
            });
        }
    });
    if (!server.listen(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "update-server: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", server.serverPort());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
