/*
 * Turns a LinkMessage into bytes for a stream and back. EncodeFrame builds the payload and puts
 * its length in front; on the receiving side TakeFrame cuts one payload at a time off a buffer,
 * and DecodePayload reads its fields. The fields carry no tags, so both directions must keep the
 * same order and widths.
 */
#include "platform/interproc/link_frame.h"

#include <QStringDecoder>
#include <QtEndian>
#include <array>

namespace quorvix::platform::link {
namespace {

// Writes as many bytes as T has, so the type at the call sets the width on the wire; the casts in
// EncodeFrame pin it.
template <typename T> void AppendNumber(QByteArray& out, T value) {
    std::array<char, sizeof(T)> bytes{};
    qToBigEndian(value, bytes.data());
    out.append(bytes.data(), sizeof(T));
}

void AppendText(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    AppendNumber(out, static_cast<quint32>(utf8.size()));
    out.append(utf8);
}

// Reads the payload front to back; every read checks what is left first.
class PayloadReader {
public:
    explicit PayloadReader(QByteArrayView bytes) : m_bytes(bytes) {}

    template <typename T> bool number(T& value) {
        // Compares with what is left instead of adding to m_at, so the sum cannot overflow. On
        // failure neither value nor m_at changes.
        if (m_bytes.size() - m_at < static_cast<qsizetype>(sizeof(T))) {
            return false;
        }
        value = qFromBigEndian<T>(m_bytes.data() + m_at);
        m_at += static_cast<qsizetype>(sizeof(T));
        return true;
    }

    bool text(QString& value) {
        quint32 size = 0;
        // The count comes from the sender, so it is checked against the bytes left before it is
        // used to slice.
        if (!number(size) || size > static_cast<quint64>(m_bytes.size() - m_at)) {
            return false;
        }
        // Stateless makes a character cut off at the end of the text an error, where a stateful
        // decoder would wait for more bytes.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        value = decoder.decode(m_bytes.sliced(m_at, static_cast<qsizetype>(size)));
        m_at += static_cast<qsizetype>(size);
        return !decoder.hasError();
    }

    [[nodiscard]] bool atEnd() const { return m_at == m_bytes.size(); }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

} // namespace

QByteArray EncodeFrame(const LinkMessage& message) {
    QByteArray payload;
    AppendNumber(payload, kFrameVersion);
    AppendNumber(payload, static_cast<qint64>(message.senderId));
    AppendNumber(payload, static_cast<qint32>(message.code));
    AppendNumber(payload, static_cast<qint32>(message.sendOption));
    AppendText(payload, message.linkName);
    AppendText(payload, message.senderLinkName);
    AppendText(payload, message.text);
    // An empty result cannot be mistaken for a frame: even with three empty texts the payload has
    // 1 + 8 + 4 + 4 + 3 * 4 = 29 bytes, and the frame 33.
    if (payload.size() > kMaxPayload) {
        return {};
    }
    QByteArray frame;
    frame.reserve(kLengthBytes + payload.size());
    AppendNumber(frame, static_cast<quint32>(payload.size()));
    frame.append(payload);
    return frame;
}

std::optional<LinkMessage> DecodePayload(QByteArrayView payload) {
    PayloadReader reader(payload);
    std::uint8_t version = 0;
    LinkMessage message;
    qint32 code = 0;
    qint32 option = 0;
    // The chain reads in wire order and stops at the first failure, so the version is judged
    // before the layout it stands for is relied on.
    if (!reader.number(version) || version != kFrameVersion || !reader.number(message.senderId) ||
        !reader.number(code) || !reader.number(option) || !reader.text(message.linkName) ||
        !reader.text(message.senderLinkName) || !reader.text(message.text) || !reader.atEnd()) {
        return std::nullopt;
    }
    message.code = code;
    message.sendOption = option;
    return message;
}

FrameStatus TakeFrame(QByteArray& buffer, QByteArray& payload) {
    if (buffer.size() < kLengthBytes) {
        return FrameStatus::Incomplete;
    }
    const auto length = qFromBigEndian<quint32>(buffer.constData());
    // Judged from the four length bytes alone, before waiting for the rest. A length of 65536
    // still passes and 65537 does not; the buffer is left as it was.
    if (length > static_cast<quint32>(kMaxPayload)) {
        return FrameStatus::Oversized;
    }
    const qsizetype frameSize = kLengthBytes + static_cast<qsizetype>(length);
    if (buffer.size() < frameSize) {
        return FrameStatus::Incomplete;
    }
    // Copied out before the frame is removed. With a length of 29, bytes 4 to 32 become the
    // payload and 33 bytes leave the buffer; what follows is the start of the next frame.
    payload = buffer.sliced(kLengthBytes, static_cast<qsizetype>(length));
    buffer.remove(0, frameSize);
    return FrameStatus::Complete;
}

} // namespace quorvix::platform::link
