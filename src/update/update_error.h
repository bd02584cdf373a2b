#pragma once

// Every way a step of an update can fail, and the one place that gives each its event code and its message: the
// messages are written once, here, and every step reports through them.

#include <QString>
#include <QStringList>

namespace quorvix::update {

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

/// Why a step failed. The details a message names are given in the order of its comment.
enum class UpdateFailure {
    // The check.
    AddressNotValid,     ///< the address
    AnswerTooLarge,      ///<
    ServerSilent,        ///< the seconds waited
    ServerStatus,        ///< the HTTP status, its reason phrase, the address
    ServerUnreachable,   ///< the network's words
    AcceptedNotRecorded, ///< each record's path and why it failed, joined
    // The manifest.
    SignatureInvalid,         ///<
    ManifestNotJson,          ///<
    ManifestIncomplete,       ///<
    ManifestNotBareName,      ///< the name
    ManifestNameTwice,        ///< the name
    ManifestEntryIncomplete,  ///< the name
    ManifestOtherProduct,     ///< the product it names
    ManifestExpired,          ///< its expiry
    ManifestNotWebAddress,    ///< the file's name
    OlderSequence,            ///< the sequence offered, the one accepted
    OtherContentSameSequence, ///< the sequence
    OfferedOlderProgram,      ///< the file's name, its version, the running version, "running" or "installed"
    // Before the download and again before the installation.
    OutsideProgramFolder, ///< the file's name, where it would go
    OlderThanRunning,     ///< the file's name, its version, the running version
    OlderThanInstalled,   ///< the file's name, its version, the running version
    // The download.
    NothingMarked,           ///<
    StagingIsLink,           ///< the folder
    StagingNotPrepared,      ///< the folder, the system's words
    StagingNeedsRights,      ///< the folder, the system's words, the program folder
    PartNotWritten,          ///< the partial file, the system's words
    DownloadTooLarge,        ///< the file's name, the size listed
    DownloadSilent,          ///< the file's name, the seconds waited
    DownloadRefused,         ///< the file's name, the server's words
    DownloadBroken,          ///< the file's name, the network's words
    DownloadSizeDiffers,     ///< the file's name, the bytes received, the size listed
    DownloadChecksumDiffers, ///< the file's name
    DownloadNotKept,         ///< the file's name, the system's words
    // The installation.
    NothingDownloaded, ///<
    StagedCopyChanged, ///< the file's name
    FileGivenTwice,    ///< the file's name
    PreviousNotKept,   ///< the file's name, why
    FolderNotCreated,  ///< the target, the system's words
    TargetNotWritten,  ///< the target, the system's words
    TargetNotReplaced, ///< the target, the system's words
};

/// The event code \p failure ends its step with.
UpdateError ErrorCode(UpdateFailure failure);

/// The message of \p failure with its details filled in: %1 is the first of \p details, %2 the second, and so on, in
/// one pass (a detail that itself holds "%2" is kept as it is).
QString ErrorMessage(UpdateFailure failure, const QStringList& details = {});

/// A failure with the details its message names.
struct UpdateProblem {
    UpdateFailure failure = UpdateFailure::AddressNotValid;
    QStringList details;

    [[nodiscard]] UpdateError code() const { return ErrorCode(failure); }
    [[nodiscard]] QString message() const { return ErrorMessage(failure, details); }
};

} // namespace quorvix::update
