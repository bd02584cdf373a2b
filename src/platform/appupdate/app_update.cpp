/*
 * Updates the program's files in three steps that the caller starts in order: StartCheck,
 * StartDownload and StartInstall. The check turns a signed manifest into the list m_files; the
 * download brings the marked files one by one into a staging folder and lists the verified ones in
 * m_staged; the install swaps those into place, or undoes the swaps when one fails. Results come
 * back as signals from the event loop. Each step first calls abandonRun, which raises m_run so
 * that callbacks of an earlier run can tell they are out of date.
 */
#include "platform/appupdate/app_update.h"

#include "platform/appupdate/manifest.h"
#include "platform/desktop.h"
#include "platform/system_folder.h"
#include "shared/text_helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <filesystem>
#include <system_error>

namespace quorvix::platform {
namespace {

constexpr const char* kComponentVersion = "1.0.0";
constexpr const char* kServiceBaseName = "WODUPDS2";
// Both suffixes are added to the installed file's full path, so the new and the kept copy lie in
// the target's own folder and a rename is enough to swap them.
constexpr const char* kNewSuffix = ".quorvix-new";
constexpr const char* kOldSuffix = ".quorvix-old";

// Negative when a is the older version, zero when both are equal.
int CompareVersions(const QString& a, const QString& b) {
    return quorvix::CompareVersions(a.toStdString(), b.toStdString());
}

// Streams the file through the hash instead of loading it whole. A file that cannot be opened or
// read gives an empty array, which cannot equal a 32-byte digest, so callers see it as different.
QByteArray FileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        return {};
    }
    return hash.result();
}

std::filesystem::path FsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

/// The sequence in a record file; 0 when there is none.
quint64 ReadSequence(const QString& path) {
    QFile stored(path);
    // trimmed takes off the newline that WriteSequence adds. Text that is not a number gives 0,
    // the same as a missing file.
    return stored.open(QIODevice::ReadOnly) ? stored.readAll().trimmed().toULongLong() : 0;
}

/// Writes \p sequence to the record file \p path, creating its folder; false with \p why set on failure.
bool WriteSequence(const QString& path, quint64 sequence, QString* why) {
    std::error_code error;
    std::filesystem::create_directories(FsPath(QFileInfo(path).absolutePath()), error);
    if (error) {
        *why = QString::fromStdString(error.message());
        return false;
    }
    QSaveFile save(path);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the earlier record as it was.
    if (!save.open(QIODevice::WriteOnly) || save.write(QByteArray::number(sequence) + '\n') < 0 || !save.commit()) {
        *why = save.errorString();
        return false;
    }
    return true;
}

// symlink_status looks at the entry itself and not at what it points to, so a link to a folder is
// still reported as a link. A path that does not exist gives false.
bool IsLink(const QString& path) {
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(FsPath(path), error));
}

// Resolves links and dots so that two spellings of one folder compare equal. canonicalFilePath is
// empty for a folder that does not exist; the cleaned absolute path stands in then.
QString CanonicalFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

} // namespace

// Finds the file to replace when its case differs from the manifest's: with TOOL.EXE on disk, the
// name Tool.exe gives the path of TOOL.EXE, so no second file appears beside it on a
// case-sensitive file system. An exact match wins. With no match the path uses the given name,
// ready for a new file.
QString ExistingPathIgnoringCase(const QString& folder, const QString& name) {
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name))) {
        return dir.filePath(name);
    }
    QString found;
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) {
            if (!found.isEmpty()) {
                return dir.filePath(name); // two files that differ only in case: neither is taken for it
            }
            found = entry;
        }
    }
    return dir.filePath(found.isEmpty() ? name : found);
}

AppUpdate::AppUpdate(AppUpdateConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_network(new QNetworkAccessManager(this)) {
    // By default the working folder lies inside the program folder, which also places the staged
    // files there.
    if (m_config.stateFolder.isEmpty()) {
        m_config.stateFolder = QDir(m_config.programFolder).filePath(QStringLiteral(".quorvix-update"));
    }
    if (m_config.systemFolder.isEmpty()) {
        m_config.systemFolder = QFile::decodeName(QByteArray::fromStdString(GetSystemFolder()));
    }
    // Never follow a redirect to a less safe scheme; the answers are checked anyway.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

AppUpdate::~AppUpdate() {
    // A run given up half-way (the window closed) leaves nothing behind either.
    const bool running = m_partFile != nullptr || !m_staged.isEmpty();
    // Comes after the test above because it resets m_partFile. When no run was under way, the
    // staging folder is left as it is, so files from an earlier session stay until AnswerPrevious
    // or a new download removes them.
    abandonRun();
    if (running) {
        clearStaging();
    }
}

QString AppUpdate::ComponentVersion() const {
    return QString::fromLatin1(kComponentVersion);
}

// A value in the configuration wins over the real account. CurrentUserIsAdmin is called in either
// case, since value_or evaluates its argument first.
bool AppUpdate::IsAdminUser() const {
    return m_config.adminUser.value_or(CurrentUserIsAdmin());
}

QString AppUpdate::stagingFolder() const {
    return QDir(m_config.stateFolder).filePath(QStringLiteral("staging"));
}

// Returns the reason not to touch the staging folder, or an empty string when there is none. Both
// levels are tested, because a link at either one would send the writing and deleting to another
// place.
QString AppUpdate::stagingRefusal() const {
    for (const QString& folder : {m_config.stateFolder, stagingFolder()}) {
        if (IsLink(folder)) {
            return QStringLiteral("The update's working folder %1 is a link, not a folder of this program; nothing "
                                  "was downloaded or removed.")
                .arg(QDir::toNativeSeparators(folder));
        }
    }
    return {};
}

// Does nothing, and says nothing, when stagingRefusal objects; a caller that has to report this
// asks stagingRefusal itself first.
void AppUpdate::clearStaging() {
    if (!stagingRefusal().isEmpty()) {
        return;
    }
    // remove_all removes a link inside as a link, never what it points to.
    std::error_code ignored;
    std::filesystem::remove_all(FsPath(stagingFolder()), ignored);
}

// The highest of the configured minimum and the two records counts: a minimum of 5 with records 7
// and none gives 7.
quint64 AppUpdate::acceptedSequence() const {
    quint64 accepted = m_config.minimumSequence;
    for (const QString& folder : {m_config.stateFolder, m_config.userStateFolder}) {
        if (!folder.isEmpty()) {
            accepted = std::max(accepted, ReadSequence(QDir(folder).filePath(QStringLiteral("accepted-sequence"))));
        }
    }
    return accepted;
}

// Tries both folders and succeeds when at least one holds the sequence. acceptManifest has already
// refused a sequence below either record, so a write here does not lower one. The reasons in why
// are set when neither folder could take it.
bool AppUpdate::recordSequence(quint64 sequence, QString* why) {
    // The program folder's record serves every user; the user's own serves them where that one cannot be
    // written. Either one keeps an older release out for this user.
    bool recorded = false;
    QStringList failures;
    for (const QString& folder : {m_config.stateFolder, m_config.userStateFolder}) {
        if (folder.isEmpty()) {
            continue;
        }
        const QString path = QDir(folder).filePath(QStringLiteral("accepted-sequence"));
        // A record that already holds this number needs no write, so checking the same release
        // again works in a folder the user may only read.
        if (ReadSequence(path) == sequence) {
            recorded = true;
            continue;
        }
        QString error;
        if (IsLink(folder)) {
            error = QStringLiteral("the folder is a link");
        } else if (WriteSequence(path, sequence, &error)) {
            recorded = true;
            continue;
        }
        failures << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), error);
    }
    if (!recorded) {
        *why = QStringLiteral("Could not record the release accepted in %1.").arg(failures.join(QStringLiteral("; ")));
    }
    return recorded;
}

// Returns an empty string when the item may be installed: it is another file, or its version
// equals or exceeds the running one. Otherwise the text explains the refusal.
QString AppUpdate::olderThanRunning(const UpdateFileItem& item) const {
    if (!isRunningExecutable(item) || CompareVersions(item.NewVersion, m_config.ownVersion) >= 0) {
        return {};
    }
    return QStringLiteral("Refused to install %1 %2: older than the version %3 running.")
        .arg(item.FileName, item.NewVersion, m_config.ownVersion);
}

// Compares absolute paths, so LocalPath must already carry the name as it is on disk, which
// ExistingPathIgnoringCase sees to. Without a configured executable no item counts as the running
// one.
bool AppUpdate::isRunningExecutable(const UpdateFileItem& item) const {
    return !m_config.runningExecutable.isEmpty() &&
           QFileInfo(item.LocalPath).absoluteFilePath() == QFileInfo(m_config.runningExecutable).absoluteFilePath();
}

void AppUpdate::post(const std::function<void()>& emitter) {
    // Results always arrive later, as events, never inside the call that asked for them.
    QTimer::singleShot(0, this, emitter);
}

// Ends whatever check or download is under way and leaves no part file. m_staged is kept on
// purpose: StartInstall calls this first and then works through that list. Callers that want a
// fresh list clear it themselves.
void AppUpdate::abandonRun() {
    ++m_run;
    if (m_reply != nullptr) {
        QNetworkReply* reply = m_reply;
        // Cleared and disconnected before abort, because abort emits finished at once and would
        // otherwise lead back into this object in the middle of the cleanup.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_partFile) {
        m_partFile->remove();
        m_partFile.reset();
    }
    m_hash.reset();
    m_toDownload.clear();
    m_downloadIndex = -1;
}

// Asks for the manifest and returns at once; CheckDone brings the result later, also for an
// address that is refused here. An older check or download is given up first.
void AppUpdate::StartCheck(const QString& url) {
    abandonRun();
    const quint64 run = m_run;
    // Files staged by this object's own last download count here too. The check does not wait for
    // an answer to PrevDetected.
    if (NotifyPrevious && !QDir(stagingFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        post([this] { emit PrevDetected(); });
    }
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))) {
        post([this, url] {
            emit CheckDone(0, kUpdateNetwork, QStringLiteral("The update address is not valid: %1").arg(url));
        });
        return;
    }
    QNetworkRequest request(target);
    request.setTransferTimeout(60000);
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 /*total*/) {
        // The limit is applied while the answer arrives, so an endless one is not gathered in
        // memory. A body of exactly kMaxEnvelopeBytes still passes.
        if (received > kMaxEnvelopeBytes) {
            reply->abort();
        }
    });
    // The run number is copied in, so checkFinished can compare it with m_run as it stands when
    // the answer comes.
    connect(reply, &QNetworkReply::finished, this, [this, reply, run] { checkFinished(reply, run); });
}

// Ends a check with one CheckDone: the number of files to replace on success, or 0 with a code and
// a text on failure. An answer from a run already given up is dropped without a signal.
void AppUpdate::checkFinished(QNetworkReply* reply, quint64 run) {
    reply->deleteLater();
    if (run != m_run) {
        return;
    }
    m_reply = nullptr;
    // The attribute is missing, and so 0, when no HTTP answer came at all; this separates an
    // unreachable server from one that answered with, say, 404.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        m_files.clear();
        QString text;
        qint32 code = kUpdateNetwork;
        if (reply->bytesAvailable() > kMaxEnvelopeBytes || reply->error() == QNetworkReply::OperationCanceledError) {
            text = QStringLiteral("The update server's answer is larger than a release manifest can be.");
            code = kUpdateManifest;
        } else if (status != 0 && status != 200) {
            text = QStringLiteral("The update server answered %1 %2 for %3.")
                       .arg(status)
                       .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                            reply->url().toString());
            code = kUpdateServer;
        } else {
            text = QStringLiteral("Could not reach the update server: %1").arg(reply->errorString());
        }
        emit CheckDone(0, code, text);
        return;
    }
    QString why;
    // After a redirect reply->url() is the final address, so relative file locations are resolved
    // against the place the manifest really came from.
    const qint32 code = acceptManifest(reply->readAll(), reply->url(), &why);
    if (code != kUpdateOk) {
        m_files.clear();
        emit CheckDone(0, code, why);
        return;
    }
    qint32 count = 0;
    for (const UpdateFileItem& item : m_files) {
        count += item.NeedsReplacing ? 1 : 0;
    }
    emit CheckDone(count, kUpdateOk, QString());
}

// The signature is verified before the content is parsed, so no field of an unsigned manifest is
// used. Product, expiry and sequence follow, then each file. The new list is built aside, and
// m_files changes after the last check and the record have succeeded, so a refusal here leaves the
// old list to the caller.
qint32 AppUpdate::acceptManifest(const QByteArray& envelope, const QUrl& base, QString* why) {
    const std::optional<QByteArray> json = VerifyEnvelope(envelope, m_config.publicKey);
    if (!json) {
        *why = QStringLiteral("The release manifest's signature is missing or not valid; nothing was updated.");
        return kUpdateSignature;
    }
    const std::optional<ReleaseManifest> manifest = ParseManifest(*json, why);
    if (!manifest) {
        return kUpdateManifest;
    }
    if (manifest->product != m_config.product) {
        *why = QStringLiteral("The release manifest is for %1, not for this program.").arg(manifest->product);
        return kUpdateManifest;
    }
    if (manifest->expires < QDateTime::currentDateTimeUtc()) {
        *why = QStringLiteral("The release manifest expired on %1; the update server is not up to date.")
                   .arg(manifest->expires.toString(Qt::ISODate));
        return kUpdateExpired;
    }
    const quint64 accepted = acceptedSequence();
    // The same release may be offered again: with 7 accepted, 6 is refused while 7 and 8 pass.
    if (manifest->sequence < accepted) {
        *why = QStringLiteral("The update server offers release %1, older than release %2 already accepted.")
                   .arg(manifest->sequence)
                   .arg(accepted);
        return kUpdateOlderRelease;
    }

    QList<UpdateFileItem> files;
    for (const ManifestFile& file : manifest->files) {
        UpdateFileItem item;
        item.FileName = file.name;
        item.NewVersion = file.version;
        item.NewSize = static_cast<qint32>(file.size);
        item.NewDate = file.date.toLocalTime();
        item.sha256 = file.sha256;
        item.executable = file.executable;
        // A location such as files/a.dll is taken relative to the manifest's address. An absolute
        // one replaces it completely and may bring another scheme, hence the test that follows.
        item.location = base.resolved(QUrl(file.location));
        if (item.location.scheme() != QLatin1String("http") && item.location.scheme() != QLatin1String("https")) {
            *why = QStringLiteral("The release manifest's address for %1 is not a web address.").arg(file.name);
            return kUpdateManifest;
        }
        const bool service = isServiceProgram(item);
        item.LocalPath = ExistingPathIgnoringCase(service ? m_config.systemFolder : m_config.programFolder, file.name);
        if (isRunningExecutable(item)) {
            // The running program is never replaced by an older one: a release that carries one is older than
            // what is installed, whatever its sequence says.
            if (CompareVersions(item.NewVersion, m_config.ownVersion) < 0) {
                *why = QStringLiteral("The update server offers %1 %2, older than the version %3 running.")
                           .arg(file.name, item.NewVersion, m_config.ownVersion);
                return kUpdateOlderRelease;
            }
            // The running program needs its execute rights whatever the manifest says;
            // StartInstall uses the flag when no earlier file is there to copy the permissions
            // from.
            item.executable = true;
            item.CurrentVersion = m_config.ownVersion;
        }
        const QFileInfo local(item.LocalPath);
        // A missing file is marked, and one with the listed hash is not. For a differing copy the
        // version is known just for the running program, which has passed the version test above;
        // for others CurrentVersion is still empty, and they are marked.
        if (!local.isFile()) {
            item.NeedsReplacing = true;
        } else if (FileSha256(item.LocalPath) == item.sha256) {
            item.NeedsReplacing = false;
            item.CurrentVersion = item.NewVersion;
        } else {
            // A different copy: replaced unless it is known to be newer than the server's.
            item.NeedsReplacing =
                item.CurrentVersion.isEmpty() || CompareVersions(item.NewVersion, item.CurrentVersion) >= 0;
        }
        // ReplaceAll marks files that already match as well, so they are fetched and installed
        // again.
        item.NeedsReplacing = item.NeedsReplacing || ReplaceAll;
        files.append(item);
    }

    // Every check passed: remember the sequence, so that no older release is accepted again.
    if (!recordSequence(manifest->sequence, why)) {
        return kUpdateStaging;
    }
    // Entries in m_staged hold indexes into m_files, so a new list makes the old entries
    // meaningless and both change together.
    m_files = files;
    m_staged.clear();
    return kUpdateOk;
}

// The comparison ignores case, so wodupds2.exe is also looked for in the system folder instead of
// the program folder.
bool AppUpdate::isServiceProgram(const UpdateFileItem& item) const {
    return item.FileName.compare(QLatin1String(kServiceBaseName) + QLatin1String(".EXE"), Qt::CaseInsensitive) == 0;
}

// Allows a target whose last part is the item's own bare name and whose folder is the program
// folder itself, not one below it; the service program may also go to the system folder. Folders
// are compared with links resolved, so a linked path cannot pass for the program folder by its
// spelling.
bool AppUpdate::pathAllowed(const UpdateFileItem& item) const {
    if (!IsBareFileName(item.FileName) || item.LocalPath.isEmpty()) {
        return false;
    }
    const QFileInfo target(item.LocalPath);
    if (!target.isAbsolute() || target.fileName().compare(item.FileName, Qt::CaseInsensitive) != 0) {
        return false;
    }
    const QString folder = CanonicalFolder(target.absolutePath());
    if (folder == CanonicalFolder(m_config.programFolder)) {
        return true;
    }
    return isServiceProgram(item) && folder == CanonicalFolder(m_config.systemFolder);
}

// Checks every marked file before the first byte is fetched, so one refused path or version stops
// the whole download. It then prepares an empty staging folder and lets the event loop start the
// first file. DownloadDone reports the end in each case.
void AppUpdate::StartDownload() {
    abandonRun();
    m_staged.clear();
    m_toDownload.clear();
    for (int i = 0; i < m_files.size(); ++i) {
        if (!m_files[i].NeedsReplacing) {
            continue;
        }
        if (!pathAllowed(m_files[i])) {
            const QString text = QStringLiteral("Refused to install %1 at %2: outside the program folder.")
                                     .arg(m_files[i].FileName, QDir::toNativeSeparators(m_files[i].LocalPath));
            post([this, text] { emit DownloadDone(kUpdateRefusedPath, text); });
            return;
        }
        if (const QString text = olderThanRunning(m_files[i]); !text.isEmpty()) {
            post([this, text] { emit DownloadDone(kUpdateOlderRelease, text); });
            return;
        }
        m_toDownload.append(i);
    }
    if (m_toDownload.isEmpty()) {
        post([this] { emit DownloadDone(kUpdateNothingToDo, QStringLiteral("No file is marked for replacing.")); });
        return;
    }
    // A fresh staging folder on the program's file system.
    if (const QString refusal = stagingRefusal(); !refusal.isEmpty()) {
        // Reported before clearStaging is called, which would skip a link silently and let the
        // folder creation below follow it.
        post([this, refusal] { emit DownloadDone(kUpdateStaging, refusal); });
        return;
    }
    clearStaging();
    std::error_code error;
    std::filesystem::create_directories(FsPath(stagingFolder()), error);
    if (error) {
        QString text = QStringLiteral("Could not prepare the staging folder %1: %2.")
                           .arg(QDir::toNativeSeparators(stagingFolder()), QString::fromStdString(error.message()));
        // These three errors mean that the user lacks the right to write there, so the text adds
        // whom to ask; others, such as a full disk, keep the plain reason.
        if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
            error == std::errc::read_only_file_system) {
            text += QStringLiteral(" Installing this update needs the right to change the program folder %1: ask "
                                   "an administrator to install it.")
                        .arg(QDir::toNativeSeparators(m_config.programFolder));
        }
        post([this, text] { emit DownloadDone(kUpdateStaging, text); });
        return;
    }
    // downloadNext raises the index before using it, so -1 makes it begin with entry 0.
    m_downloadIndex = -1;
    const quint64 run = m_run;
    post([this, run] {
        // Another Start call may have come before this event; its run number then differs and this
        // start is dropped.
        if (run == m_run) {
            downloadNext(run);
        }
    });
}

// Fetches one file and is called again by downloadFinished after each success, so the files come
// strictly one after another. Past the last entry it reports success; with two files the index
// goes 0, 1, and 2 ends the run.
void AppUpdate::downloadNext(quint64 run) {
    ++m_downloadIndex;
    if (m_downloadIndex >= m_toDownload.size()) {
        emit DownloadDone(kUpdateOk, QString());
        return;
    }
    const UpdateFileItem& item = m_files[m_toDownload[m_downloadIndex]];
    // The .part suffix marks content not yet verified; downloadFinished renames the file once its
    // size and hash are right.
    m_partFile = std::make_unique<QFile>(QDir(stagingFolder()).filePath(item.FileName + QStringLiteral(".part")));
    if (!m_partFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString text =
            QStringLiteral("Could not write %1: %2").arg(m_partFile->fileName(), m_partFile->errorString());
        m_partFile.reset();
        m_staged.clear();
        clearStaging();
        emit DownloadDone(kUpdateStaging, text);
        return;
    }
    m_hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    m_received = 0;
    m_downloadFailed = false;
    QNetworkRequest request(item.location);
    request.setTransferTimeout(60000);
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::readyRead, this, &AppUpdate::downloadReadyRead);
    connect(reply, &QNetworkReply::finished, this, [this, reply, run] {
        reply->deleteLater();
        if (run == m_run) {
            downloadFinished(run);
        }
    });
}

// Ends the whole download, not just one file: files already verified are dropped with the staging
// folder, so a release is not installed in part. The text must be complete before the call, since
// the part file it may quote is gone afterwards.
void AppUpdate::failDownload(qint32 code, const QString& text) {
    m_downloadFailed = true;
    if (m_partFile) {
        m_partFile->remove();
        m_partFile.reset();
    }
    abandonRun();
    m_staged.clear();
    clearStaging();
    emit DownloadDone(code, text);
}

// Takes each piece as it arrives, counts it, hashes it and writes it, so a large file is not held
// in memory.
void AppUpdate::downloadReadyRead() {
    if (m_reply == nullptr || !m_partFile || m_downloadFailed) {
        return;
    }
    const UpdateFileItem& item = m_files[m_toDownload[m_downloadIndex]];
    if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        return; // the error is reported when the reply finishes
    }
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    // Tested before the piece is written, so a server cannot fill the disk: with 1000 bytes listed
    // and pieces of 600, the second makes 1200 and is not stored.
    if (m_received > item.NewSize) {
        failDownload(kUpdateSizeMismatch, QStringLiteral("The download of %1 is larger than the %2 bytes listed.")
                                              .arg(item.FileName)
                                              .arg(item.NewSize));
        return;
    }
    // Hashing along the way gives the digest at the end without reading the part file again.
    m_hash->addData(chunk);
    if (m_partFile->write(chunk) != chunk.size()) {
        failDownload(kUpdateStaging,
                     QStringLiteral("Could not write %1: %2").arg(m_partFile->fileName(), m_partFile->errorString()));
    }
}

// Accepts a file after the transfer, its length and its SHA-256 have been checked in that order,
// so the user gets the most direct reason for a failure. It then gives the file its final staged
// name and starts the next one.
void AppUpdate::downloadFinished(quint64 run) {
    QNetworkReply* reply = m_reply;
    // With m_reply cleared, the abandonRun inside failDownload leaves this finished reply alone;
    // the finished handler has already arranged its deletion.
    m_reply = nullptr;
    if (m_downloadFailed || reply == nullptr) {
        return;
    }
    downloadReadyRead();
    if (m_downloadFailed) {
        return;
    }
    const UpdateFileItem& item = m_files[m_toDownload[m_downloadIndex]];
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        failDownload(status != 0 && status != 200 ? kUpdateServer : kUpdateNetwork,
                     QStringLiteral("Could not download %1: %2").arg(item.FileName, reply->errorString()));
        return;
    }
    // A body that is too long is stopped while it arrives, so this finds the ones that ended
    // early.
    if (m_received != item.NewSize) {
        failDownload(kUpdateSizeMismatch, QStringLiteral("The download of %1 has %2 bytes, not the %3 listed.")
                                              .arg(item.FileName)
                                              .arg(m_received)
                                              .arg(item.NewSize));
        return;
    }
    if (m_hash->result() != item.sha256) {
        failDownload(kUpdateHashMismatch,
                     QStringLiteral("The download of %1 does not match its SHA-256 checksum; nothing was installed.")
                         .arg(item.FileName));
        return;
    }
    const QString staged = QDir(stagingFolder()).filePath(item.FileName);
    // QFile::rename does not overwrite, so a file of that name has to go first. The flush brings a
    // late write error to light before the file is accepted.
    if (!m_partFile->flush() || (QFile::exists(staged) && !QFile::remove(staged)) || !m_partFile->rename(staged)) {
        failDownload(
            kUpdateStaging,
            QStringLiteral("Could not keep the download of %1: %2").arg(item.FileName, m_partFile->errorString()));
        return;
    }
    m_partFile.reset();
    m_hash.reset();
    m_staged.append({m_toDownload[m_downloadIndex], staged});
    downloadNext(run);
}

// For each staged file this makes a copy beside the target, gives it permissions and date, keeps
// the current file under the old suffix and renames the copy over the target. Finished swaps are
// listed in done. The first failure leaves the loop, and the swaps in done are undone; the kept
// files go away after the last swap has succeeded.
void AppUpdate::StartInstall() {
    abandonRun();
    struct Done {
        std::filesystem::path target;
        std::filesystem::path old; ///< empty when there was no file before
    };
    std::vector<Done> done;
    QString failure;
    bool replacedOwn = false;

    for (const auto& [index, staged] : std::as_const(m_staged)) {
        const UpdateFileItem& item = m_files[index];
        // Path and version were tested in StartDownload too; they are tested again here, just
        // before the program folder is changed.
        if (!pathAllowed(item)) {
            failure = QStringLiteral("Refused to install %1 at %2: outside the program folder.")
                          .arg(item.FileName, QDir::toNativeSeparators(item.LocalPath));
            break;
        }
        if (failure = olderThanRunning(item); !failure.isEmpty()) {
            break;
        }
        // Checked once more: the staged copy is what was verified, and nothing else.
        if (FileSha256(staged) != item.sha256) {
            failure = QStringLiteral("The staged copy of %1 changed after it was verified.").arg(item.FileName);
            break;
        }
        const QString targetPath = QFileInfo(item.LocalPath).absoluteFilePath();
        const std::filesystem::path target = FsPath(targetPath);
        const std::filesystem::path fresh = FsPath(targetPath + QLatin1String(kNewSuffix));
        const std::filesystem::path old = FsPath(targetPath + QLatin1String(kOldSuffix));
        std::error_code error;
        // A copy left by an interrupted install has to go, because copy_file without an overwrite
        // option fails on an existing file.
        std::filesystem::remove(fresh, error);
        if (!std::filesystem::copy_file(FsPath(staged), fresh, error)) {
            failure = QStringLiteral("Could not write %1: %2")
                          .arg(QDir::toNativeSeparators(targetPath), QString::fromStdString(error.message()));
            break;
        }
        const bool existed = std::filesystem::exists(target, error);
        {
            QFile freshFile(targetPath + QLatin1String(kNewSuffix));
            // An existing file passes its permissions on to its replacement. A new one gets 0644,
            // or 0755 when it is executable.
            const QFileDevice::Permissions permissions =
                existed ? QFile::permissions(targetPath)
                        : (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther |
                           (item.executable ? QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther
                                            : QFileDevice::Permissions()));
            freshFile.setPermissions(permissions);
            // The date can be set just on an open file. If the copy cannot be opened for writing,
            // the install goes on and the file keeps the time of the copy.
            if (freshFile.open(QIODevice::ReadWrite)) {
                freshFile.setFileTime(item.NewDate, QFileDevice::FileModificationTime);
                freshFile.close();
            }
        }
        if (existed) {
            // Kept for the way back: a second name for the current file, or a copy where links are not allowed.
            std::filesystem::remove(old, error);
            // A second name leaves the target in place until the rename below, so there is no
            // moment without a program file. After that rename the old name still leads to the
            // former content.
            std::filesystem::create_hard_link(target, old, error);
            if (error && !std::filesystem::copy_file(target, old, error)) {
                std::filesystem::remove(fresh, error);
                failure = QStringLiteral("Could not keep the current %1 for the way back.").arg(item.FileName);
                break;
            }
        }
        // Both names are in one folder, so this swaps the finished copy in as a single step
        // instead of writing into the target.
        std::filesystem::rename(fresh, target, error);
        if (error) {
            std::error_code ignored;
            // This file is not in done yet, so the undo below would miss its two helpers; they are
            // removed here.
            std::filesystem::remove(fresh, ignored);
            std::filesystem::remove(old, ignored);
            failure = QStringLiteral("Could not replace %1: %2")
                          .arg(QDir::toNativeSeparators(targetPath), QString::fromStdString(error.message()));
            break;
        }
        // Entered after the rename has worked, so the undo touches just the files that were really
        // swapped.
        done.push_back({target, existed ? old : std::filesystem::path()});
        replacedOwn = replacedOwn || isRunningExecutable(item);
    }

    std::error_code ignored;
    if (!failure.isEmpty() || m_staged.isEmpty()) {
        if (m_staged.isEmpty()) {
            failure = QStringLiteral("Nothing has been downloaded to install.");
        }
        // Every file put back as it was.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            // No old path means that the file was new, and undoing it means removing it; otherwise
            // the kept file is renamed back over the new one.
            if (it->old.empty()) {
                std::filesystem::remove(it->target, ignored);
            } else {
                std::filesystem::rename(it->old, it->target, ignored);
            }
        }
        // Chosen before m_staged is cleared, since an empty list is what tells "nothing to do"
        // from a failed install.
        const qint32 code = m_staged.isEmpty() ? kUpdateNothingToDo : kUpdateInstall;
        m_staged.clear();
        clearStaging();
        post([this, code, failure] {
            emit UpdateDone(code, failure + QStringLiteral(" The previous release is unchanged."));
        });
        return;
    }
    // The kept files are deleted here and not in the loop above, because a failure at the last
    // file still needs those of the first.
    for (const Done& d : done) {
        if (!d.old.empty()) {
            std::filesystem::remove(d.old, ignored);
        }
    }
    for (const auto& [index, staged] : std::as_const(m_staged)) {
        // Brings the list in line with the disk, so another StartDownload without a new check
        // finds nothing marked.
        m_files[index].CurrentVersion = m_files[index].NewVersion;
        m_files[index].NeedsReplacing = false;
    }
    m_staged.clear();
    clearStaging();
    // A running program that was replaced has to restart to use its new file, so CloseApp is sent
    // in place of UpdateDone when the caller has asked for that.
    if (replacedOwn && CloseForOwnExecutable) {
        post([this] { emit CloseApp(); });
    } else {
        post([this] { emit UpdateDone(kUpdateOk, QString()); });
    }
}

// Removes what an earlier session left in the staging folder. While this object is writing a part
// file or holds verified files for StartInstall, the folder is in use and stays.
void AppUpdate::AnswerPrevious() {
    if (m_partFile == nullptr && m_staged.isEmpty()) {
        clearStaging();
    }
}

} // namespace quorvix::platform
