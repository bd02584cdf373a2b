/*
 * Runs an update in three steps that its owner starts in turn: a check fetches and reviews a
 * manifest, a download puts the marked files in a staging folder, and an install hands them to
 * InstallStaged. m_files carries the reviewed list from step to step, while m_toDownload and
 * m_staged refer to its entries by index. Each step first abandons what is still going on, and
 * raising m_run lets late network callbacks notice that they are out of date. Outcomes come back
 * as signals. A release is recorded on disk before its file list is taken over, so that later
 * reviews know what was accepted.
 */
#include "update/app_update.h"

#include "platform/desktop.h"
#include "platform/file_names.h"
#include "platform/system_folder.h"
#include "update/downloader.h"
#include "update/install_transaction.h"
#include "update/manifest.h"
#include "update/manifest_review.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <system_error>

namespace quorvix::update {
namespace {

constexpr const char* kComponentVersion = "1.0.0";
/// The records of the release accepted, in the state folders.
const QString kSequenceRecord = QStringLiteral("accepted-sequence");
const QString kManifestRecord = QStringLiteral("accepted-manifest");

std::filesystem::path FsPath(const QString& path) {
    return platform::ToStdPath(path);
}

/// The sequence in a record file; 0 when there is none.
quint64 ReadSequence(const QString& path) {
    QFile stored(path);
    // A text that is no number gives 0 as well, which never raises the highest sequence
    // acceptedRelease() looks for.
    return stored.open(QIODevice::ReadOnly) ? stored.readAll().trimmed().toULongLong() : 0;
}

/// The record of the manifest accepted: its sequence and SHA-256, from "SEQUENCE HEX"; nullopt when there is none
/// or it cannot be read.
std::optional<QPair<quint64, QByteArray>> ReadManifestRecord(const QString& path) {
    QFile stored(path);
    if (!stored.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // simplified() also drops the newline that ends the record, which would otherwise stay on the
    // digest field.
    const QList<QByteArray> fields = stored.readAll().simplified().split(' ');
    bool ok = false;
    const quint64 sequence = fields.value(0).toULongLong(&ok);
    // value() gives an empty field where one is missing, so a short record gets as far as the test
    // below. fromHex() skips characters that are not hex digits; the length of 32 bytes, from 64
    // digits, catches a damaged digest.
    const QByteArray digest = QByteArray::fromHex(fields.value(1));
    if (fields.size() != 2 || !ok || digest.size() != 32) {
        return std::nullopt;
    }
    return QPair<quint64, QByteArray>(sequence, digest);
}

/// Writes \p text to the record file \p path, creating its folder; false with \p why set on failure.
bool WriteRecord(const QString& path, const QByteArray& text, QString* why) {
    std::error_code error;
    std::filesystem::create_directories(FsPath(QFileInfo(path).absolutePath()), error);
    if (error) {
        *why = QString::fromStdString(error.message());
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves the earlier record whole.
    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly) || save.write(text) < 0 || !save.commit()) {
        *why = save.errorString();
        return false;
    }
    return true;
}

// Looks at the path itself, not at what it points to; a path that does not exist is no link.
bool IsLink(const QString& path) {
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(FsPath(path), error));
}

} // namespace

// Without a system folder from the platform, a "system" folder inside the program's own takes its
// place.
QString ServiceFolder(const QString& programFolder) {
    const QString system = platform::FromFileLayer(platform::GetSystemFolder());
    return system.isEmpty() ? QDir(programFolder).filePath(QStringLiteral("system")) : system;
}

AppUpdate::AppUpdate(AppUpdateConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_network(new QNetworkAccessManager(this)),
      m_downloader(new Downloader(m_network, m_config.transferTimeoutMs, this)) {
    // The rest of the class works with the paths filled in here. The user's state folder gets no
    // default: where it is empty, the loops over the record folders pass it by.
    if (m_config.stateFolder.isEmpty()) {
        m_config.stateFolder = QDir(m_config.programFolder).filePath(QStringLiteral(".quorvix-update"));
    }
    if (m_config.systemFolder.isEmpty()) {
        m_config.systemFolder = ServiceFolder(m_config.programFolder);
    }
    // Never follow a redirect to a less safe scheme; the answers are checked anyway.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(m_downloader, &Downloader::finished, this, &AppUpdate::downloadFinished);
}

AppUpdate::~AppUpdate() {
    // A run given up half-way (the window closed) leaves nothing behind either.
    const bool running = m_downloader->isWriting() || !m_staged.isEmpty();
    // Comes after the test above, which asks about the very download that is given up here.
    abandonRun();
    // Files left by an earlier run stay when this object staged nothing itself, so that the next
    // check can still report them with PrevDetected.
    if (running) {
        clearStaging();
    }
}

// A member, as the component's other queries are, though it asks nothing of the object.
QString AppUpdate::ComponentVersion() const { // NOLINT(readability-convert-member-functions-to-static)
    return QString::fromLatin1(kComponentVersion);
}

bool AppUpdate::IsAdminUser() const {
    // A configured answer wins, but the system is asked either way, because value_or's argument is
    // evaluated first.
    return m_config.adminUser.value_or(platform::CurrentUserIsAdmin());
}

InstallPlace AppUpdate::installPlace() const {
    return {m_config.programFolder, m_config.systemFolder, m_config.runningExecutable, m_config.ownVersion};
}

QString AppUpdate::stagingFolder() const {
    return QDir(m_config.stateFolder).filePath(QStringLiteral("staging"));
}

// An empty text means no refusal. Both levels are tested, because a link at either one would lead
// writing and removal to another place.
QString AppUpdate::stagingRefusal() const {
    for (const QString& folder : {m_config.stateFolder, stagingFolder()}) {
        if (IsLink(folder)) {
            return ErrorMessage(UpdateFailure::StagingIsLink, {QDir::toNativeSeparators(folder)});
        }
    }
    return {};
}

// Does what it can and reports nothing: a linked folder is left alone, and a failed removal is
// ignored.
void AppUpdate::clearStaging() {
    if (!stagingRefusal().isEmpty()) {
        return;
    }
    // remove_all removes a link inside as a link, never what it points to.
    std::error_code ignored;
    std::filesystem::remove_all(FsPath(stagingFolder()), ignored);
}

// The highest sequence wins, so it must be known before the manifest records are read. With a
// minimum of 5 and records of 7 and 9 the result is 9, and a manifest record naming 7 is passed
// over. The two folders may hold different digests for the same sequence; both are then returned.
QPair<quint64, QList<QByteArray>> AppUpdate::acceptedRelease() const {
    quint64 accepted = m_config.minimumSequence;
    QStringList folders;
    for (const QString& folder : {m_config.stateFolder, m_config.userStateFolder}) {
        if (!folder.isEmpty()) {
            folders << folder;
            accepted = std::max(accepted, ReadSequence(QDir(folder).filePath(kSequenceRecord)));
        }
    }
    QList<QByteArray> manifests;
    for (const QString& folder : std::as_const(folders)) {
        const auto record = ReadManifestRecord(QDir(folder).filePath(kManifestRecord));
        if (record && record->first == accepted && !manifests.contains(record->second)) {
            manifests << record->second;
        }
    }
    return {accepted, manifests};
}

bool AppUpdate::recordSequence(quint64 sequence, const QByteArray& manifestSha256, QString* why) {
    // The program folder's record serves every user; the user's own serves them where that one cannot be
    // written. Either one keeps an older release, or another manifest of the same one, out for this user.
    bool recorded = false;
    QStringList failures;
    for (const QString& folder : {m_config.stateFolder, m_config.userStateFolder}) {
        if (folder.isEmpty()) {
            continue;
        }
        const QString path = QDir(folder).filePath(kSequenceRecord);
        const QString manifestPath = QDir(folder).filePath(kManifestRecord);
        const auto manifest = ReadManifestRecord(manifestPath);
        // A folder that already holds exactly this release counts as recorded without being
        // written, so one that can only be read will do.
        if (ReadSequence(path) == sequence && manifest && manifest->first == sequence &&
            manifest->second == manifestSha256) {
            recorded = true;
            continue;
        }
        QString error;
        if (IsLink(folder)) {
            error = QStringLiteral("the folder is a link");
        } else if (WriteRecord(manifestPath, QByteArray::number(sequence) + ' ' + manifestSha256.toHex() + '\n',
                               &error) &&
                   WriteRecord(path, QByteArray::number(sequence) + '\n', &error)) {
            // The manifest's record first: one left ahead of the sequence's names a sequence not yet accepted,
            // and is ignored.
            recorded = true;
            continue;
        }
        failures << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), error);
    }
    // One folder is enough: the failures collected are reported only when neither holds the
    // record.
    if (!recorded) {
        *why = ErrorMessage(UpdateFailure::AcceptedNotRecorded, {failures.join(QStringLiteral("; "))});
    }
    return recorded;
}

// With this object as the timer's context, a result still waiting is dropped when the object is
// destroyed.
void AppUpdate::post(const std::function<void()>& emitter) {
    // Results always arrive later, as events, never inside the call that asked for them.
    QTimer::singleShot(0, this, emitter);
}

// Callbacks of an earlier check compare the run they were started with to m_run and stop when it
// has moved on. m_staged is left alone on purpose, because StartInstall() calls this first and
// then needs it.
void AppUpdate::abandonRun() {
    ++m_run;
    AbandonReply(m_reply, this);
    m_downloader->abandon();
    m_toDownload.clear();
}

void AppUpdate::StartCheck(const QString& url) {
    abandonRun();
    const quint64 run = m_run;
    // Whatever lies here was staged before this check, by a broken-off run or by a download never
    // installed. Hidden files count too.
    if (NotifyPrevious && !QDir(stagingFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        post([this] { emit PrevDetected(); });
    }
    // Strict parsing refuses a malformed address instead of mending it. A bare host name has no
    // scheme and so is refused below.
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))) {
        post([this, url] {
            emit CheckDone(0, ErrorCode(UpdateFailure::AddressNotValid),
                           ErrorMessage(UpdateFailure::AddressNotValid, {url}));
        });
        return;
    }
    QNetworkRequest request(target);
    // Counts the time in which no bytes move, not the whole transfer, so a slow but steady answer
    // is not cut off.
    request.setTransferTimeout(m_config.transferTimeoutMs);
    // Reset for each check, or one oversized answer would make the later ones fail as well.
    m_answerTooLarge = false;
    m_reply = m_network->get(request);
    // The callbacks keep this pointer, because m_reply may already belong to a newer check when
    // they run.
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply, run](qint64 received, qint64 /*total*/) {
        if (received > kMaxEnvelopeBytes && run == m_run) {
            // Set before abort(), which itself makes the reply finish: checkFinished() needs the
            // flag to tell this cut-off from a silent server.
            m_answerTooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, run] { checkFinished(reply, run); });
}

void AppUpdate::checkFinished(QNetworkReply* reply, quint64 run) {
    // Comes before the run test, so that an outdated reply is freed too; deleteLater() because the
    // reply is still sending its signal.
    reply->deleteLater();
    if (run != m_run) {
        return;
    }
    m_reply = nullptr;
    // Gives 0 when no HTTP answer came at all.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An answer that arrived whole before it could be cut off is just as much too large.
    const bool tooLarge = m_answerTooLarge || reply->bytesAvailable() > kMaxEnvelopeBytes;
    if (tooLarge || reply->error() != QNetworkReply::NoError || status != 200) {
        m_files.clear();
        UpdateProblem problem;
        // Size is tested first, since a reply cut off for its size also ends as cancelled.
        // Cancellation comes before the status, since a server may send 200 and then fall silent.
        if (tooLarge) {
            problem = {UpdateFailure::AnswerTooLarge, {}};
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            // Not cut off here, so given up by the transfer timeout: the server went silent.
            problem = {UpdateFailure::ServerSilent, {QString::number(m_config.transferTimeoutMs / 1000.0)}};
        } else if (status != 0 && status != 200) {
            problem = {UpdateFailure::ServerStatus,
                       {QString::number(status),
                        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                        reply->url().toString()}};
        } else {
            // Either there was no status, or a 200 whose transfer then broke off.
            problem = {UpdateFailure::ServerUnreachable, {reply->errorString()}};
        }
        emit CheckDone(0, problem.code(), problem.message());
        return;
    }
    QString why;
    // The reply's own address is passed as the base, which after a redirect is where the answer
    // really came from.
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
    // A count of 0 with kUpdateOk means that nothing needs replacing. Failures send 0 as well, so
    // a receiver has to look at the code first.
    emit CheckDone(count, kUpdateOk, QString());
}

qint32 AppUpdate::acceptManifest(const QByteArray& envelope, const QUrl& base, QString* why) {
    ManifestRules rules;
    rules.publicKey = m_config.publicKey;
    rules.product = m_config.product;
    const auto [acceptedSequence, acceptedManifests] = acceptedRelease();
    rules.acceptedSequence = acceptedSequence;
    rules.acceptedManifests = acceptedManifests;
    rules.replaceAll = ReplaceAll;
    rules.place = installPlace();
    ManifestVerdict verdict = ReviewManifest(envelope, base, rules, QDateTime::currentDateTimeUtc());
    if (verdict.code != kUpdateOk) {
        *why = verdict.why;
        return verdict.code;
    }
    // Every check passed: remember the sequence, so that no older release is accepted again.
    if (!recordSequence(verdict.sequence, verdict.manifestSha256, why)) {
        // A release that passed the review is still turned down when it cannot be remembered,
        // since a later check could then accept an older one.
        return ErrorCode(UpdateFailure::AcceptedNotRecorded);
    }
    m_files = std::move(verdict.files);
    // Its indices belong to the list just replaced.
    m_staged.clear();
    return kUpdateOk;
}

void AppUpdate::StartDownload() {
    abandonRun();
    m_staged.clear();
    m_toDownload.clear();
    const InstallPlace place = installPlace();
    for (int i = 0; i < m_files.size(); ++i) {
        if (!m_files[i].NeedsReplacing) {
            continue;
        }
        // One refused file stops the whole download before the staging folder is touched, so a
        // release is not fetched in part.
        if (const std::optional<UpdateProblem> refusal = InstallRefusal(m_files[i], place)) {
            post([this, refusal] { emit DownloadDone(refusal->code(), refusal->message()); });
            return;
        }
        // Keeps the index, not the item, so that the result can be matched to m_files later. With
        // entries 0 and 2 marked out of three, the list is 0, 2.
        m_toDownload.append(i);
    }
    if (m_toDownload.isEmpty()) {
        post([this] {
            emit DownloadDone(ErrorCode(UpdateFailure::NothingMarked), ErrorMessage(UpdateFailure::NothingMarked));
        });
        return;
    }
    // A fresh staging folder on the program's file system.
    if (const QString refusal = stagingRefusal(); !refusal.isEmpty()) {
        post([this, refusal] { emit DownloadDone(ErrorCode(UpdateFailure::StagingIsLink), refusal); });
        return;
    }
    // The link test has to come first, because clearStaging() returns without a word when it meets
    // a link.
    clearStaging();
    std::error_code error;
    std::filesystem::create_directories(FsPath(stagingFolder()), error);
    if (error) {
        // These three errors mean that the user may not write there and get their own message;
        // others, such as a full disk, are reported as a folder that could not be prepared.
        const bool noRight = error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
                             error == std::errc::read_only_file_system;
        const UpdateProblem problem{noRight ? UpdateFailure::StagingNeedsRights : UpdateFailure::StagingNotPrepared,
                                    {QDir::toNativeSeparators(stagingFolder()), QString::fromStdString(error.message()),
                                     QDir::toNativeSeparators(m_config.programFolder)}};
        post([this, problem] { emit DownloadDone(problem.code(), problem.message()); });
        return;
    }
    QList<UpdateFileItem> files;
    for (const int index : std::as_const(m_toDownload)) {
        files.append(m_files[index]);
    }
    m_downloader->start(files, stagingFolder());
}

void AppUpdate::downloadFinished(qint32 errorCode, const QString& errorText) {
    if (errorCode != kUpdateOk) {
        ++m_run;
        m_toDownload.clear();
        m_staged.clear();
        clearStaging();
        emit DownloadDone(errorCode, errorText);
        return;
    }
    const QStringList& staged = m_downloader->staged();
    // The staged paths are paired with m_toDownload by position: if that holds 0 and 2, the second
    // path belongs to m_files[2].
    for (qsizetype i = 0; i < staged.size() && i < m_toDownload.size(); ++i) {
        m_staged.append({m_toDownload[i], staged[i]});
    }
    emit DownloadDone(kUpdateOk, QString());
}

void AppUpdate::StartInstall() {
    abandonRun();
    QList<UpdateFileItem> files;
    QStringList staged;
    for (const auto& [index, path] : std::as_const(m_staged)) {
        files.append(m_files[index]);
        staged.append(path);
    }
    const InstallOutcome outcome = InstallStaged(files, staged, installPlace());
    if (outcome.code != kUpdateOk) {
        // The staged files go even on failure, so another try has to begin with StartDownload(),
        // for which the entries are still marked.
        m_staged.clear();
        clearStaging();
        post([this, outcome] {
            emit UpdateDone(outcome.code, outcome.failure + QStringLiteral(" The previous release is unchanged."));
        });
        return;
    }
    // Brings the list up to date without a new check; a download started now finds nothing marked.
    for (const auto& [index, path] : std::as_const(m_staged)) {
        m_files[index].CurrentVersion = m_files[index].NewVersion;
        m_files[index].NeedsReplacing = false;
    }
    m_staged.clear();
    clearStaging();
    // CloseApp takes the place of UpdateDone here; a successful install sends one or the other,
    // not both.
    if (outcome.replacedOwn && CloseForOwnExecutable) {
        post([this] { emit CloseApp(); });
    } else {
        post([this] { emit UpdateDone(kUpdateOk, QString()); });
    }
}

void AppUpdate::AnswerPrevious() {
    // While a download is writing or its files wait to be installed, the folder belongs to the
    // current run and is kept.
    if (!m_downloader->isWriting() && m_staged.isEmpty()) {
        clearStaging();
    }
}

} // namespace quorvix::update
