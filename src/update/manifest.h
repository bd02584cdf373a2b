#pragma once

// The release manifest the update page answers with, and the signature around it.
//
// What travels is an envelope: the 64-byte Ed25519 signature, then the manifest's bytes (UTF-8 JSON). The
// signature is checked over those bytes before any of them is parsed.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace quorvix::update {

inline constexpr qsizetype kSignatureBytes = 64;
inline constexpr qsizetype kPublicKeyBytes = 32;
/// A manifest envelope larger than this is not read to its end.
inline constexpr qint64 kMaxEnvelopeBytes = 1 << 20;

/// One file of a release.
struct ManifestFile {
    QString name;      ///< bare file name
    QString version;   ///< its version text
    qint64 size = 0;   ///< bytes
    QDateTime date;    ///< time stamp (UTC)
    QByteArray sha256; ///< 32 bytes
    QString location;  ///< download address, relative to the update page or absolute
    bool executable = false;
};

struct ReleaseManifest {
    QString product;
    quint64 sequence = 0; ///< grows with every release; never accepted lower than the last one
    QDateTime expires;    ///< UTC; past it the manifest is refused
    QList<ManifestFile> files;
};

/// The manifest's bytes when \p envelope carries a valid signature by \p publicKey (32 bytes); nullopt otherwise.
std::optional<QByteArray> VerifyEnvelope(const QByteArray& envelope, const QByteArray& publicKey);

/// The manifest in \p json, or nullopt with \p whyNot set: a missing or malformed field, a name that is not a
/// bare file name, a name given twice (SameFileName, update_file.h), a size beyond 2 GiB - 1.
std::optional<ReleaseManifest> ParseManifest(const QByteArray& json, QString* whyNot);

/// The manifest as JSON bytes (what ParseManifest reads).
QByteArray ManifestJson(const ReleaseManifest& manifest);

/// True for a plain file name: not empty, no folder separator or drive colon, no "..", no control character,
/// not "." .
bool IsBareFileName(const QString& name);

/// The public key in \p text: 32 bytes in base64, or nullopt.
std::optional<QByteArray> DecodePublicKey(const QString& text);

} // namespace quorvix::update
