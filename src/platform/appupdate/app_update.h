#pragma once

// The application-update component: checks the update page for a signed release manifest, compares the release's
// files with the installed ones, downloads those to replace into a staging folder and installs them.
//
// Everything it learns from the network is checked first: the manifest's Ed25519 signature (before parsing), its
// product, its sequence (never lower than the last one accepted, nor than the release the program was built as)
// and its expiry, and that it does not carry the running program at a version older than the one running; every
// file name is a bare name and every file lands only in the program folder (the service program in the system
// folder); every download is cut off at its listed size and must match its SHA-256. Installation writes each
// file beside its target and renames it into place, and puts every file back when one fails. The staging folder
// is emptied at the end of every run, and never followed when it is a link.
//
// Operations return at once; their results arrive as signals, always later, on the thread that owns the object.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QCryptographicHash;

namespace quorvix::platform {

/// One file of the last check.
struct UpdateFileItem {
    QString FileName;       ///< bare file name
    QString CurrentVersion; ///< version of the installed copy, as far as known
    QString NewVersion;     ///< version of the server's copy
    bool NeedsReplacing = false;
    QString LocalPath;  ///< where it is installed
    qint32 NewSize = 0; ///< bytes of the server's copy
    QDateTime NewDate;  ///< time stamp of the server's copy (local time)

    // What the component itself keeps of the manifest.
    QByteArray sha256;
    QUrl location;
    bool executable = false;
};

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
    /// Where the service program belongs; empty: GetSystemFolder().
    QString systemFolder;
    /// The user's rights as the component sees them; unset: the real user's.
    std::optional<bool> adminUser;
};

/// Error codes of the events (0 is success).
enum UpdateError : qint32 {
    kUpdateOk = 0,
    kUpdateNetwork = 1,
    kUpdateServer = 2,
    kUpdateSignature = 3,
    kUpdateManifest = 4,
    kUpdateOlderRelease = 5,
    kUpdateExpired = 6,
    kUpdateRefusedPath = 7,
    kUpdateSizeMismatch = 8,
    kUpdateHashMismatch = 9,
    kUpdateStaging = 10,
    kUpdateInstall = 11,
    kUpdateNothingToDo = 12,
};

/// The path of \p name in \p folder as it exists there, letters' case aside (as Windows matches file names);
/// folder/name when no entry, or more than one, matches.
QString ExistingPathIgnoringCase(const QString& folder, const QString& name);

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
    void downloadNext(quint64 run);
    void downloadReadyRead();
    void downloadFinished(quint64 run);
    void failDownload(qint32 code, const QString& text);
    /// Whether \p item may be written where its LocalPath says.
    [[nodiscard]] bool pathAllowed(const UpdateFileItem& item) const;
    [[nodiscard]] bool isServiceProgram(const UpdateFileItem& item) const;
    [[nodiscard]] QString stagingFolder() const;
    /// Empty when the staging folder may be used; otherwise why not (it, or the folder above it, is a link).
    [[nodiscard]] QString stagingRefusal() const;
    /// Removes the staging folder and what it holds, links inside removed as links; a staging folder that is a
    /// link is left alone.
    void clearStaging();
    /// The highest sequence accepted so far: the records' and the built-in floor.
    [[nodiscard]] quint64 acceptedSequence() const;
    /// Records \p sequence as accepted; false with \p why set when no record could be written.
    bool recordSequence(quint64 sequence, QString* why);
    [[nodiscard]] bool isRunningExecutable(const UpdateFileItem& item) const;
    /// Why \p item may not be installed, when it is the running program at an older version; empty otherwise.
    [[nodiscard]] QString olderThanRunning(const UpdateFileItem& item) const;
    void post(const std::function<void()>& emitter);

    AppUpdateConfig m_config;
    QNetworkAccessManager* m_network;
    QList<UpdateFileItem> m_files;
    quint64 m_run = 0;
    QPointer<QNetworkReply> m_reply;

    // The download under way.
    QList<int> m_toDownload;
    int m_downloadIndex = -1;
    std::unique_ptr<QFile> m_partFile;
    std::unique_ptr<QCryptographicHash> m_hash;
    qint64 m_received = 0;
    bool m_downloadFailed = false;
    /// Files fetched and verified by the last download: index into m_files and the staged path.
    QList<QPair<int, QString>> m_staged;
};

} // namespace quorvix::platform
