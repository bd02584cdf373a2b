// companion-sim: stands in for the companion backup store on a developer's machine. It registers under the
// companion's link name, prints every message it receives as "CODE TEXT" on standard output, answers each
// window's announcement when asked to, and sends every "CODE TEXT" line typed on standard input to every
// window it has heard from. Notes on what it does go to standard error.

#include "mainwindow/companion_link.h"
#include "platform/interproc/interproc.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace companion = quorvix::mainwindow::companion;

struct Message {
    std::int32_t code = 0;
    QString text;
};

const char* const kUsage = "usage: companion-sim [--reply CODE [TEXT]]\n"
                           "  Registers as \"Velmor Sage 50 Vaultrix\" and prints each message it receives as\n"
                           "  \"CODE TEXT\". --reply answers every window's announcement with CODE and TEXT.\n"
                           "  Lines \"CODE TEXT\" typed on standard input go to every window it has heard from.\n";

std::optional<std::int32_t> ParseCode(const QString& text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

/// "CODE TEXT": the code, one space, and the rest of the line as the text (which may be empty).
std::optional<Message> ParseLine(QString line) {
    if (line.endsWith(QLatin1Char('\r'))) {
        line.chop(1);
    }
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    const std::optional<std::int32_t> code = ParseCode(space < 0 ? line : line.left(space));
    if (!code) {
        return std::nullopt;
    }
    return Message{*code, space < 0 ? QString() : line.mid(space + 1)};
}

void Note(const QString& text) {
    std::fprintf(stderr, "companion-sim: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

class CompanionSim {
public:
    explicit CompanionSim(std::optional<Message> reply)
        : m_link(quorvix::platform::MakeInterProc(companion::kLinkName)), m_reply(std::move(reply)) {
        QObject::connect(m_link.get(), &quorvix::platform::InterProc::MessageArrived, m_link.get(),
                         [this](qint64 /*senderId*/, const QString& sender, qint32 code, const QString& text) {
                             received(sender, code, text);
                         });
    }

    [[nodiscard]] bool listening() const { return m_link->isListening(); }
    [[nodiscard]] QString failureReason() const { return m_link->failureReason(); }
    [[nodiscard]] QObject* context() const { return m_link.get(); }

    /// Sends \p message to every window heard from; a window that does not take it is forgotten.
    void sendToAll(const Message& message) {
        if (m_windows.isEmpty()) {
            Note(QStringLiteral("no window has written yet; nothing sent"));
            return;
        }
        const QStringList windows = m_windows;
        for (const QString& window : windows) {
            sendTo(window, message);
        }
    }

private:
    void received(const QString& sender, std::int32_t code, const QString& text) {
        const QByteArray line = (QString::number(code) + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        std::fflush(stdout);
        if (!m_windows.contains(sender)) {
            m_windows.append(sender);
            Note(QStringLiteral("heard from %1").arg(sender));
        }
        if (code == companion::kAnnounce && m_reply) {
            sendTo(sender, *m_reply);
        }
    }

    void sendTo(const QString& window, const Message& message) {
        m_link->LinkName = window;
        m_link->MessageCode = message.code;
        m_link->MessageText = message.text;
        m_link->SendOption = companion::kSendOption;
        if (m_link->Send()) {
            Note(QStringLiteral("sent %1 to %2").arg(message.code).arg(window));
        } else {
            m_windows.removeAll(window);
            Note(QStringLiteral("%1 did not take the message; forgotten").arg(window));
        }
    }

    std::unique_ptr<quorvix::platform::InterProc> m_link;
    std::optional<Message> m_reply;
    QStringList m_windows; // in the order they were first heard from
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("companion-sim"));
    const QStringList args = QCoreApplication::arguments().mid(1);

    std::optional<Message> reply;
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!args.isEmpty()) {
        const std::optional<std::int32_t> code =
            args[0] == QLatin1String("--reply") && (args.size() == 2 || args.size() == 3) ? ParseCode(args[1])
                                                                                          : std::nullopt;
        if (!code) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        reply = Message{*code, args.size() == 3 ? args[2] : QString()};
    }

    CompanionSim sim(reply);
    if (!sim.listening()) {
        Note(QStringLiteral("cannot register as \"%1\": %2").arg(companion::kLinkName, sim.failureReason()));
        return 1;
    }
    Note(QStringLiteral("registered as \"%1\"; waiting for windows").arg(companion::kLinkName));

    // Standard input is read on a thread of its own (a blocking read works on every system); each line is
    // handed to the main thread. The end of input leaves the program running: stop it with Ctrl+C.
    QObject* context = sim.context();
    std::thread([context, &sim] {
        std::string line;
        while (std::getline(std::cin, line)) {
            QMetaObject::invokeMethod(
                context,
                [&sim, text = QString::fromLocal8Bit(line)] {
                    if (text.trimmed().isEmpty()) {
                        return;
                    }
                    const std::optional<Message> message = ParseLine(text);
                    if (!message) {
                        Note(QStringLiteral("not \"CODE TEXT\": %1").arg(text));
                        return;
                    }
                    sim.sendToAll(*message);
                },
                Qt::QueuedConnection);
        }
    }).detach();

    return QCoreApplication::exec();
}
