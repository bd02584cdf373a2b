#pragma once

// The wire format of the link. A frame is a 32-bit big-endian payload length followed by the payload:
//   u8 version (1), i64 sender id, i32 code, i32 send option,
//   then three texts, each a u32 byte count and UTF-8 bytes: link name, sender link name, message text.
// Numbers are big-endian. Payloads are capped; a frame that says it is longer is refused unread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

namespace quorvix::platform::link {

inline constexpr std::uint8_t kFrameVersion = 1;
inline constexpr qsizetype kLengthBytes = 4;
inline constexpr qsizetype kMaxPayload = qsizetype{64} * 1024;
inline constexpr qsizetype kMaxFrame = kLengthBytes + kMaxPayload;

struct LinkMessage {
    qint64 senderId = 0;
    QString linkName;       // whom it is for
    QString senderLinkName; // whom to answer
    std::int32_t code = 0;
    std::int32_t sendOption = 0;
    QString text;

    friend bool operator==(const LinkMessage&, const LinkMessage&) = default;
};

/// The frame for \p message; empty when its payload would be longer than kMaxPayload.
QByteArray EncodeFrame(const LinkMessage& message);

/// The message in one payload; nothing when the payload is malformed (another version, short, texts that are
/// not UTF-8, bytes left over).
std::optional<LinkMessage> DecodePayload(QByteArrayView payload);

enum class FrameStatus {
    Incomplete, ///< more bytes are needed
    Complete,   ///< a payload was taken off the front of the buffer
    Oversized,  ///< the next frame says it is longer than kMaxPayload; the stream cannot be trusted further
};

/// Takes the first whole frame off the front of \p buffer and puts its payload into \p payload. A buffer never
/// needs to hold more than kMaxFrame bytes.
FrameStatus TakeFrame(QByteArray& buffer, QByteArray& payload);

} // namespace quorvix::platform::link
