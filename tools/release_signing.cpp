/*
 * Makes, stores and reloads Ed25519 signing seeds, and puts a signature in front of a manifest's
 * bytes. Only the seed is kept on disk, as a line of Base64; the key pair is derived from it again
 * for each public key or signature. A seed comes from NewSeed or LoadSeed and is then passed to
 * PublicKeyOf or SignEnvelope. LoadSeed and SaveSeed explain a failure through whyNot, which must
 * not be null.
 */
#include "release_signing.h"

#include <QFile>
#include <sodium.h>

namespace quorvix::tools {
namespace {

struct KeyPair {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};

// The same seed gives the same pair every time. The size is checked first because libsodium takes
// no length and reads crypto_sign_SEEDBYTES bytes regardless.
KeyPair FromSeed(const QByteArray& seed) {
    KeyPair pair{};
    if (sodium_init() >= 0 && seed.size() == crypto_sign_SEEDBYTES) {
        crypto_sign_seed_keypair(pair.publicKey, pair.secretKey,
                                 reinterpret_cast<const unsigned char*>(seed.constData()));
    }
    return pair;
}

} // namespace

QByteArray NewSeed() {
    QByteArray seed(crypto_sign_SEEDBYTES, '\0');
    if (sodium_init() >= 0) {
        randombytes_buf(seed.data(), static_cast<size_t>(seed.size()));
    }
    return seed;
}

QByteArray PublicKeyOf(const QByteArray& seed) {
    const KeyPair pair = FromSeed(seed);
    return {reinterpret_cast<const char*>(pair.publicKey), crypto_sign_PUBLICKEYBYTES};
}

std::optional<QByteArray> LoadSeed(const QString& path, QString* whyNot) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *whyNot = QStringLiteral("cannot read the private key %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Strict decoding rejects a newline, so the one SaveSeed appends has to be trimmed first.
    const auto decoded =
        QByteArray::fromBase64Encoding(file.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_SEEDBYTES) {
        *whyNot = QStringLiteral("%1 is not a private key file of this tool").arg(path);
        return std::nullopt;
    }
    return decoded.decoded;
}

bool SaveSeed(const QString& path, const QByteArray& seed, QString* whyNot) {
    QFile file(path);
    if (file.exists()) {
        *whyNot = QStringLiteral("%1 exists already; it is not replaced").arg(path);
        return false;
    }
    // The order matters: NewOnly refuses a file created since the check above, permissions are
    // narrowed before the seed is written, and flush brings out a write error still held in the
    // buffer.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(seed.toBase64() + '\n') < 0 || !file.flush()) {
        *whyNot = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// The signature comes first at a fixed 64 bytes, so a 200-byte manifest gives a 264-byte envelope
// with the manifest unchanged from offset 64.
QByteArray SignEnvelope(const QByteArray& manifestBytes, const QByteArray& seed) {
    const KeyPair pair = FromSeed(seed);
    QByteArray envelope(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(envelope.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(manifestBytes.constData()),
                         static_cast<unsigned long long>(manifestBytes.size()), pair.secretKey);
    sodium_memzero(const_cast<unsigned char*>(pair.secretKey), sizeof pair.secretKey);
    return envelope + manifestBytes;
}

} // namespace quorvix::tools
