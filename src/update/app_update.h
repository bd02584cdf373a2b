#pragma once

// The application-update component: checks the update page for a signed release manifest, compares the release's
// files with the installed ones, downloads those to replace into a staging folder and installs them. It
// coordinates the three steps: the manifest's review (manifest_review.h), the download (downloader.h) and the
// installation (install_transaction.h); it keeps the sequence accepted and the staging folder.
//
// The accepted sequence is recorded in the state folder and, where that cannot be written, in the user's own:
// "accepted-sequence" holds the number, "accepted-manifest" the number again and the SHA-256 of the manifest
// accepted at it, so that the same sequence is accepted again only for the same manifest. The
// staging folder is emptied at the end of every run, and never followed when it is a link.
//
// Operations return at once; their results arrive as signals, always later, on the thread that owns the object.

#include "update/manifest_review.h"
#include "update/update_file.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace quorvix::update {

class Downloader;

/// Where the service program of the program installed in \p programFolder belongs: the system folder
/// (GetSystemFolder) where the system has one, else the folder "system" in the program folder, so that a release
/// never writes into a folder of the operating system there.
QString ServiceFolder(const QString& programFolder);

/// Where the component works and whom it trusts.
struct AppUpdateConfig {
    QString programFolder;
    /// The running program's executable: replacing it ends an installation with CloseApp.
    QString runningExecutable;
    /// The running program's version: the current version of its executable, and the oldest one installed.
    QString ownVersion;
    /// The sequence of the release this program was built as: no manifest below it is accepted, even before
    /// any has been.
    quint64 minimumSequence = 0;
    /// The product name a manifest must carry.
    QString product;
    /// The Ed25519 public key manifests must be signed with (32 bytes).
    QByteArray publicKey;
    /// Where the accepted sequence and the staging folder live; empty: ".quorvix-update" in the program folder,
    /// which keeps the staging folder on the program's file system.
    QString stateFolder;
    /// A second record of the accepted sequence that the user can always write (the program folder may be the
    /// administrator's); empty: none.
    QString userStateFolder;
    /// Where the service program belongs; empty: ServiceFolder(programFolder).
    QString systemFolder;
    /// The user's rights as the component sees them; unset: the real user's.
    std::optional<bool> adminUser;
    /// How long a transfer may go without receiving anything before it is given up.
    int transferTimeoutMs = 60000;
};

class AppUpdate : public QObject {
    Q_OBJECT

public:
    explicit AppUpdate(AppUpdateConfig config, QObject* parent = nullptr);
    ~AppUpdate() override;

    AppUpdate(const AppUpdate&) = delete;
    AppUpdate& operator=(const AppUpdate&) = delete;

    /// Fetches the release manifest at \p url and fills FileList; ends with CheckDone. A check given while an
    /// earlier run is under way abandons that run.
    void StartCheck(const QString& url);
    /// Downloads every file of FileList whose NeedsReplacing is set; ends with DownloadDone.
    void StartDownload();
    /// Installs what the last download fetched; ends with UpdateDone, or with CloseApp when the running
    /// program's executable was replaced (and CloseForOwnExecutable is on).
    void StartInstall();
    /// Answers PrevDetected: throws away what an earlier, unfinished run left in the staging folder.
    void AnswerPrevious();

    /// The files of the last check, in the manifest's order; callers may change CurrentVersion, NeedsReplacing
    /// and LocalPath.
    QList<UpdateFileItem>& FileList() { return m_files; }
    [[nodiscard]] QString ComponentVersion() const;
    [[nodiscard]] bool IsAdminUser() const;
    /// No updater service exists on this system.
    // NOLINTNEXTLINE(readability-convert-member-functions-to-static): one of the component's queries
    [[nodiscard]] bool IsServiceRunning() const { return false; }

    // The three start-up options.
    /// Report leftovers of an earlier, unfinished run with PrevDetected when a check starts.
    bool NotifyPrevious = false;
    /// Ask the program to close (CloseApp) when its own executable was replaced.
    bool CloseForOwnExecutable = false;
    /// Mark every file of a check for replacing, whatever the installed copies are.
    bool ReplaceAll = false;

signals:
    void CheckDone(qint32 newFileCount, qint32 errorCode, const QString& errorText);
    void DownloadDone(qint32 errorCode, const QString& errorText);
    void UpdateDone(qint32 errorCode, const QString& errorText);
    void CloseApp();
    void PrevDetected();

private:
    void abandonRun();
    void checkFinished(QNetworkReply* reply, quint64 run);
    qint32 acceptManifest(const QByteArray& envelope, const QUrl& base, QString* why);
    void downloadFinished(qint32 errorCode, const QString& errorText);
    [[nodiscard]] InstallPlace installPlace() const;
    [[nodiscard]] QString stagingFolder() const;
    /// Empty when the staging folder may be used; otherwise why not (it, or the folder above it, is a link).
    [[nodiscard]] QString stagingRefusal() const;
    /// Removes the staging folder and what it holds, links inside removed as links; a staging folder that is a
    /// link is left alone.
    void clearStaging();
    /// The highest sequence accepted so far (the records' and the built-in floor), and the SHA-256 of the
    /// manifests recorded as accepted at that sequence.
    [[nodiscard]] QPair<quint64, QList<QByteArray>> acceptedRelease() const;
    /// Records \p sequence as accepted with the manifest of SHA-256 \p manifestSha256; false with \p why set
    /// when no record could be written.
    bool recordSequence(quint64 sequence, const QByteArray& manifestSha256, QString* why);
    void post(const std::function<void()>& emitter);

    AppUpdateConfig m_config;
    QNetworkAccessManager* m_network;
    Downloader* m_downloader;
    QList<UpdateFileItem> m_files;
    quint64 m_run = 0;
    QPointer<QNetworkReply> m_reply;
    /// The check's answer was cut off for its size (rather than given up for silence).
    bool m_answerTooLarge = false;

    /// The files being downloaded: indexes into m_files.
    QList<int> m_toDownload;
    /// Files fetched and verified by the last download: index into m_files and the staged path.
    QList<QPair<int, QString>> m_staged;
};

} // namespace quorvix::update
