// quorvix-release: keys, signed release manifests, and a copy of the program that trusts a development server.
//
//   quorvix-release keygen PRIVATE_KEY PUBLIC_KEY
//   quorvix-release sign --key PRIVATE_KEY --out RELEASE --sequence N --version V [--expires-days D]
//                        [--product NAME] [--file-version NAME=V]... [--allow-same-sequence] FILE...
//   quorvix-release trust [--machine] --public-key PUBLIC_KEY --server HOST:PORT
//
// The private key never lives inside the source tree: both keygen and sign refuse such a path. sign copies the
// files into RELEASE/files and writes the signed manifest RELEASE/l50upd.signed, which update-server serves; it
// keeps the last sequence signed with a key in PRIVATE_KEY.last-sequence and refuses a sequence not above it
// (the same one only with --allow-same-sequence).
// trust stores the settings "UpdatePublicKey" and "UpdateServerHost" of the current user only; with --machine
// also in the machine-wide settings (administrators only), all or nothing, which every user's program follows
// unless that user set their own.

#include "app_identity.h"
#include "release_signing.h"
#include "settings/m_registry.h"
#include "settings/settings_store.h"
#include "update/manifest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Returns 1 so that a command can end with "return Fail(...)", and main hands that on as the exit
// code. A failed command (1) thus stays distinct from a wrongly written command line (2, from
// Usage).
int Fail(const QString& text) {
    std::fprintf(stderr, "quorvix-release: %s\n", qPrintable(text));
    return 1;
}

int Usage() {
    std::fprintf(stderr, "usage: quorvix-release keygen PRIVATE_KEY PUBLIC_KEY\n"
                         "       quorvix-release sign --key PRIVATE_KEY --out RELEASE --sequence N --version V\n"
                         "                            [--expires-days D] [--product NAME] [--file-version NAME=V]...\n"
                         "                            [--allow-same-sequence] FILE...\n"
                         "       quorvix-release trust [--machine] --public-key PUBLIC_KEY --server HOST:PORT\n");
    return 2;
}

// The key file need not exist yet, so its folder is resolved rather than the file itself.
// canonicalFilePath follows symbolic links and gives an empty string for a path that does not
// exist, hence the two empty checks. The slash is added before the prefix test so that only whole
// folder names match: with the source in /work/app, the folder /work/app/keys is inside but
// /work/app2 is not.
bool InsideSourceTree(const QString& path) {
    const QString source = QFileInfo(QStringLiteral(QUORVIX_SOURCE_DIR)).canonicalFilePath();
    QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return !source.isEmpty() && !folder.isEmpty() && (folder == source || folder.startsWith(source + QLatin1Char('/')));
}

// Takes exactly two paths, the private key first. The seed is the only secret made here; the
// public key is derived from it whenever it is needed, so the file and the printed line carry the
// same base64 text.
int Keygen(const QStringList& args) {
    if (args.size() != 2) {
        return Usage();
    }
    if (InsideSourceTree(args[0])) {
        return Fail(QStringLiteral("%1 is inside the source tree; keep the private key elsewhere").arg(args[0]));
    }
    const QByteArray seed = quorvix::tools::NewSeed();
    QString why;
    // Saved before the public key is written: SaveSeed refuses a file that exists already, so a
    // repeated keygen stops here and leaves both the old private key and its public key file as
    // they were.
    if (!quorvix::tools::SaveSeed(args[0], seed, &why)) {
        return Fail(why);
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves an earlier public key file whole.
    QSaveFile publicFile(args[1]);
    if (!publicFile.open(QIODevice::WriteOnly) ||
        publicFile.write(quorvix::tools::PublicKeyOf(seed).toBase64() + '\n') < 0 || !publicFile.commit()) {
        return Fail(QStringLiteral("cannot write %1: %2").arg(args[1], publicFile.errorString()));
    }
    std::printf("%s\n", quorvix::tools::PublicKeyOf(seed).toBase64().constData());
    return 0;
}

// Works in a fixed order: read the options, check the key path and the sequence, copy and hash the
// files, record the sequence, and write the signed manifest last. Each refusal before mkpath
// leaves the disk untouched.
int Sign(const QStringList& args) {
    QString keyPath;
    QString out;
    QString version;
    QString product = QString::fromUtf8(quorvix::identity::kExeName.data());
    quint64 sequence = 0;
    int expiresDays = 30;
    QMap<QString, QString> fileVersions;
    QStringList files;
    // Stays false when --sequence is absent, and toULongLong sets it to false for text that is not
    // a number in range. The one check after the loop therefore covers both cases, and 0 needs no
    // special meaning.
    bool sequenceOk = false;
    bool allowSameSequence = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option that takes a value but stands last fails its own branch and falls through to
        // the "--" branch, which prints the usage instead of reading past the end of the list.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--key") && hasValue) {
            keyPath = args[++i];
        } else if (a == QLatin1String("--out") && hasValue) {
            out = args[++i];
        } else if (a == QLatin1String("--sequence") && hasValue) {
            sequence = args[++i].toULongLong(&sequenceOk);
        } else if (a == QLatin1String("--version") && hasValue) {
            version = args[++i];
        } else if (a == QLatin1String("--expires-days") && hasValue) {
            expiresDays = args[++i].toInt();
        } else if (a == QLatin1String("--product") && hasValue) {
            product = args[++i];
        } else if (a == QLatin1String("--allow-same-sequence")) {
            allowSameSequence = true;
        } else if (a == QLatin1String("--file-version") && hasValue) {
            const QString& pair = args[++i];
            // Splits at the first '=' only: "a.dll=1.2=b" gives the name "a.dll" and the version
            // "1.2=b". A name given twice keeps its last version. The name must be the bare file
            // name, since that is what the lookup below uses.
            fileVersions.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        } else if (a.startsWith(QLatin1String("--"))) {
            return Usage();
        } else {
            files << a;
        }
    }
    if (keyPath.isEmpty() || out.isEmpty() || !sequenceOk || version.isEmpty() || files.isEmpty()) {
        return Usage();
    }
    if (InsideSourceTree(keyPath)) {
        return Fail(QStringLiteral("%1 is inside the source tree; keep the private key elsewhere").arg(keyPath));
    }
    QString why;
    const std::optional<QByteArray> seed = quorvix::tools::LoadSeed(keyPath, &why);
    if (!seed) {
        return Fail(why);
    }
    // The last sequence signed with this key, kept beside it: a client accepts a sequence it has seen only for the
    // very manifest it accepted, so signing other content under it again would be refused, or worse, replayed.
    const QString sequenceRecord = keyPath + QStringLiteral(".last-sequence");
    // With no record the key counts as unused and any sequence passes. With 7 recorded, 6 is
    // refused, 7 needs --allow-same-sequence and 8 passes.
    if (QFile lastFile(sequenceRecord); lastFile.exists()) {
        bool lastOk = false;
        // A record that exists but cannot be opened leaves lastOk false, just as unreadable
        // content does, so signing stops rather than going on as if nothing had been signed.
        const quint64 last = lastFile.open(QIODevice::ReadOnly) ? lastFile.readAll().trimmed().toULongLong(&lastOk) : 0;
        // Closed before the record is replaced below: Windows replaces no file that is open.
        lastFile.close();
        if (!lastOk) {
            return Fail(
                QStringLiteral("cannot read the last sequence signed with this key from %1").arg(sequenceRecord));
        }
        if (sequence < last) {
            return Fail(QStringLiteral("release %1 is below release %2, signed last with this key; clients refuse it")
                            .arg(sequence)
                            .arg(last));
        }
        if (sequence == last && !allowSameSequence) {
            return Fail(QStringLiteral("release %1 was signed with this key already; give a higher --sequence, or "
                                       "--allow-same-sequence to sign it again (clients that accepted it accept "
                                       "only the identical manifest again)")
                            .arg(sequence));
        }
    }
    const QDir release(out);
    // mkpath creates the release folder along with "files" and also succeeds when both exist, so a
    // release can be signed again into the same folder.
    if (!QDir().mkpath(release.filePath(QStringLiteral("files")))) {
        return Fail(QStringLiteral("cannot create %1").arg(release.filePath(QStringLiteral("files"))));
    }
    quorvix::update::ReleaseManifest manifest;
    manifest.product = product;
    manifest.sequence = sequence;
    manifest.expires = QDateTime::currentDateTimeUtc().addDays(expiresDays);
    for (const QString& path : files) {
        const QFileInfo info(path);
        QFile source(path);
        if (!info.isFile() || !source.open(QIODevice::ReadOnly)) {
            return Fail(QStringLiteral("cannot read %1").arg(path));
        }
        // Read once into memory: the size, the hash and the copy all come from these same bytes,
        // so they agree even if the source file changes meanwhile.
        const QByteArray bytes = source.readAll();
        quorvix::update::ManifestFile file;
        file.name = info.fileName();
        file.version = fileVersions.value(file.name, version);
        file.size = bytes.size();
        file.date = info.lastModified().toUTC();
        file.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        // The location is a URL path and so is percent-encoded, while the copy on disk keeps the
        // plain name: "my tool.exe" is listed as /files/my%20tool.exe and stored as files/my
        // tool.exe.
        file.location = QStringLiteral("/files/") + QString::fromLatin1(QUrl::toPercentEncoding(file.name));
        file.executable = info.isExecutable();
        const QString copy = release.filePath(QStringLiteral("files/") + file.name);
        QSaveFile target(copy);
        if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.commit()) {
            return Fail(QStringLiteral("cannot write %1").arg(copy));
        }
        manifest.files.append(file);
    }
    // Recorded before the manifest is written, so no signed manifest can exist with a sequence the
    // record lacks. If writing the manifest then fails, the sequence counts as used, and repeating
    // it takes --allow-same-sequence.
    QSaveFile record(sequenceRecord);
    if (!record.open(QIODevice::WriteOnly) || record.write(QByteArray::number(sequence) + '\n') < 0 ||
        !record.commit()) {
        return Fail(
            QStringLiteral("cannot record the sequence signed in %1: %2").arg(sequenceRecord, record.errorString()));
    }
    // Written after every listed file has been copied, and put in place in one step by commit, so
    // a server reading the folder meets either the previous manifest or the complete new one.
    QSaveFile signedFile(release.filePath(QStringLiteral("l50upd.signed")));
    if (!signedFile.open(QIODevice::WriteOnly) ||
        signedFile.write(quorvix::tools::SignEnvelope(quorvix::update::ManifestJson(manifest), *seed)) < 0 ||
        !signedFile.commit()) {
        return Fail(QStringLiteral("cannot write %1").arg(signedFile.fileName()));
    }
    std::printf("release %llu of %s: %lld files signed into %s\n", static_cast<unsigned long long>(sequence),
                qPrintable(product), static_cast<long long>(manifest.files.size()), qPrintable(out));
    return 0;
}

// Takes its own copy of the arguments because --machine is removed from it. That flag may stand
// anywhere; what is left must be two option and value pairs.
int Trust(QStringList args) {
    const bool machine = args.removeAll(QStringLiteral("--machine")) > 0;
    QString publicKeyPath;
    QString server;
    // Steps over whole pairs and ignores a leftover last argument, which the size check below
    // rejects. Giving --server twice also makes four arguments, but then publicKeyPath stays empty
    // and the usage is printed.
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--public-key")) {
            publicKeyPath = args[i + 1];
        } else if (args[i] == QLatin1String("--server")) {
            server = args[i + 1];
        } else {
            return Usage();
        }
    }
    QFile file(publicKeyPath);
    if (publicKeyPath.isEmpty() || server.isEmpty() || args.size() != 4) {
        return Usage();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return Fail(QStringLiteral("cannot read %1").arg(publicKeyPath));
    }
    const QString key = QString::fromLatin1(file.readAll().trimmed());
    // Decoded only as a check before anything is stored; the setting keeps the base64 text, with
    // the line end that keygen writes trimmed off.
    if (!quorvix::update::DecodePublicKey(key)) {
        return Fail(QStringLiteral("%1 is not a public key of this tool").arg(publicKeyPath));
    }
    // Saving can fail in two ways: a false result is reported as missing administrator rights,
    // while a RegistryError carries its own message.
    try {
        // Both settings, for the user and with --machine machine-wide as well, all or nothing.
        const std::vector<std::pair<std::string, std::string>> values{{"UpdatePublicKey", key.toStdString()},
                                                                      {"UpdateServerHost", server.toStdString()}};
        if (!quorvix::SaveSettingsTogether(quorvix::SettingsAppName(), quorvix::ProgramSection(), values, machine)) {
            return Fail(QStringLiteral(
                "cannot write the machine-wide settings; run this as the administrator (nothing was changed)"));
        }
    } catch (const quorvix::RegistryError& error) {
        return Fail(QStringLiteral("cannot save the settings: %1").arg(QString::fromStdString(error.message())));
    }
    if (machine) {
        std::printf("every user's Quorvix on this machine now checks http://%s and trusts the key in %s (the "
                    "machine-wide settings, followed by every user who did not set their own)\n",
                    qPrintable(server), qPrintable(publicKeyPath));
    } else {
        std::printf("this user's Quorvix now checks http://%s and trusts the key in %s\n", qPrintable(server),
                    qPrintable(publicKeyPath));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before arguments() is called. mid(1) drops the program name, and takeFirst then
    // removes the command, so each command sees only its own arguments.
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        return Usage();
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("keygen")) {
        return Keygen(args);
    }
    if (command == QLatin1String("sign")) {
        return Sign(args);
    }
    if (command == QLatin1String("trust")) {
        return Trust(args);
    }
    return Usage();
}
