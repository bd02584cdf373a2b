#pragma once

// Signing release manifests: the private key file and the signed envelope the update page serves.

#include "update/manifest.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvix::tools {

/// A new Ed25519 key: the 32-byte seed the private key file holds.
QByteArray NewSeed();
/// The public key (32 bytes) of \p seed.
QByteArray PublicKeyOf(const QByteArray& seed);
/// The seed in the private key file at \p path (one line of base64), or nullopt with \p whyNot set.
std::optional<QByteArray> LoadSeed(const QString& path, QString* whyNot);
/// Writes \p seed to a new file at \p path that only its owner may read; false with \p whyNot set when the file
/// exists already or cannot be written.
bool SaveSeed(const QString& path, const QByteArray& seed, QString* whyNot);
/// The envelope: the signature of \p manifestBytes by \p seed, then the bytes.
QByteArray SignEnvelope(const QByteArray& manifestBytes, const QByteArray& seed);

} // namespace quorvix::tools
