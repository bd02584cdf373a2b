/*
 * Verifies the signature on a release manifest, turns its JSON into a ReleaseManifest and writes
 * one back as JSON. An envelope is the Ed25519 signature followed by the signed bytes, and
 * VerifyEnvelope returns just those bytes. ParseManifest knows nothing of signatures, so
 * verification has to come first. It refuses the whole manifest at the first bad entry;
 * ManifestJson writes the same fields and date format that it reads.
 */
#include "update/manifest.h"

#include "update/update_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <limits>
#include <sodium.h>

namespace quorvix::update {
namespace {

constexpr const char* kDateFormat = "yyyy-MM-ddTHH:mm:ssZ";

QDateTime ParseUtc(const QString& text) {
    QDateTime value = QDateTime::fromString(text, QLatin1String(kDateFormat));
    if (value.isValid()) {
        // The Z is matched as plain text and sets no zone; setTimeZone keeps the clock figures and
        // changes only the zone, so 12:00:00Z becomes 12:00 UTC.
        value.setTimeZone(QTimeZone::utc());
    }
    return value;
}

QString FormatUtc(const QDateTime& value) {
    // Converted first because the format's Z is only a letter: 14:00 at +02:00 is written as
    // 12:00:00Z.
    return value.toUTC().toString(QLatin1String(kDateFormat));
}

} // namespace

std::optional<QByteArray> VerifyEnvelope(const QByteArray& envelope, const QByteArray& publicKey) {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure. The key's size is checked because libsodium reads a fixed number of bytes from the
    // pointer.
    if (sodium_init() < 0 || publicKey.size() != kPublicKeyBytes || envelope.size() <= kSignatureBytes) {
        return std::nullopt;
    }
    const auto* signature = reinterpret_cast<const unsigned char*>(envelope.constData());
    const auto* message = signature + kSignatureBytes;
    const auto length = static_cast<unsigned long long>(envelope.size() - kSignatureBytes);
    if (crypto_sign_verify_detached(signature, message, length,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData())) != 0) {
        return std::nullopt;
    }
    return envelope.mid(kSignatureBytes);
}

bool IsBareFileName(const QString& name) {
    // Two dots are refused anywhere, so a..b fails too, while a single dot is refused only as the
    // whole name.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String(".."))) {
        return false;
    }
    return std::ranges::none_of(name, [](const QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
               c.unicode() == 0x7f;
    });
}

std::optional<ReleaseManifest> ParseManifest(const QByteArray& json, QString* whyNot) {
    const auto fail = [whyNot](const QString& why) {
        if (whyNot != nullptr) {
            *whyNot = why;
        }
        return std::nullopt;
    };
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return fail(ErrorMessage(UpdateFailure::ManifestNotJson));
    }
    const QJsonObject root = document.object();
    ReleaseManifest manifest;
    manifest.product = root.value(QLatin1String("product")).toString();
    bool sequenceOk = false;
    // The sequence is a string because a JSON number held as a double loses whole numbers above
    // 2^53. A missing value or a plain number reads as empty text and fails the conversion.
    manifest.sequence = root.value(QLatin1String("sequence")).toString().toULongLong(&sequenceOk);
    manifest.expires = ParseUtc(root.value(QLatin1String("expires")).toString());
    if (manifest.product.isEmpty() || !sequenceOk || !manifest.expires.isValid() ||
        !root.value(QLatin1String("files")).isArray()) {
        return fail(ErrorMessage(UpdateFailure::ManifestIncomplete));
    }
    QSet<QString> seen;
    for (const QJsonValue entry : root.value(QLatin1String("files")).toArray()) {
        const QJsonObject object = entry.toObject();
        ManifestFile file;
        file.name = object.value(QLatin1String("name")).toString();
        file.version = object.value(QLatin1String("version")).toString();
        const double size = object.value(QLatin1String("size")).toDouble(-1);
        file.date = ParseUtc(object.value(QLatin1String("date")).toString());
        file.sha256 = QByteArray::fromHex(object.value(QLatin1String("sha256")).toString().toLatin1());
        file.location = object.value(QLatin1String("location")).toString();
        file.executable = object.value(QLatin1String("executable")).toBool(false);
        // An entry that is not an object reads as an empty one and stops here on its empty name.
        if (!IsBareFileName(file.name)) {
            return fail(ErrorMessage(UpdateFailure::ManifestNotBareName, {file.name}));
        }
        if (seen.contains(FileNameKey(file.name))) {
            return fail(ErrorMessage(UpdateFailure::ManifestNameTwice, {file.name}));
        }
        seen.insert(FileNameKey(file.name));
        // The range is tested before the cast, which is undefined for a double that qint64 cannot
        // hold. 2147483647 passes, 2147483648 does not, and 1.5 fails because it casts to 1.
        if (size < 0 || size > std::numeric_limits<qint32>::max() || size != static_cast<double>(qint64(size)) ||
            !file.date.isValid() || file.sha256.size() != 32 || file.location.isEmpty()) {
            return fail(ErrorMessage(UpdateFailure::ManifestEntryIncomplete, {file.name}));
        }
        file.size = static_cast<qint64>(size);
        manifest.files.append(file);
    }
    return manifest;
}

QByteArray ManifestJson(const ReleaseManifest& manifest) {
    QJsonArray files;
    for (const ManifestFile& file : manifest.files) {
        files.append(QJsonObject{{QStringLiteral("name"), file.name},
                                 {QStringLiteral("version"), file.version},
                                 {QStringLiteral("size"), static_cast<double>(file.size)},
                                 {QStringLiteral("date"), FormatUtc(file.date)},
                                 {QStringLiteral("sha256"), QString::fromLatin1(file.sha256.toHex())},
                                 {QStringLiteral("location"), file.location},
                                 {QStringLiteral("executable"), file.executable}});
    }
    const QJsonObject root{{QStringLiteral("product"), manifest.product},
                           {QStringLiteral("sequence"), QString::number(manifest.sequence)},
                           {QStringLiteral("expires"), FormatUtc(manifest.expires)},
                           {QStringLiteral("files"), files}};
    // A signature covers exact bytes, indentation included, so this output must be signed and sent
    // unchanged.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<QByteArray> DecodePublicKey(const QString& text) {
    // Without the abort option stray characters would be skipped and a damaged key might still
    // decode; surrounding blanks are trimmed first because they would count as errors.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kPublicKeyBytes) {
        return std::nullopt;
    }
    return decoded.decoded;
}

} // namespace quorvix::update
