#pragma once

// The review of what the update server offers, as plain functions: a release manifest is accepted only with a
// valid Ed25519 signature (checked before parsing), for this product, unexpired, at a sequence never lower than
// the one already accepted (and at that one only for the very manifest accepted), with web addresses only, and
// never carrying a program file at a version older than the one running, the oldest installed. Every file lands
// only in the program folder (the service program in the system folder). Two names are the same file name when
// SameFileName says so, for the manifest's duplicates and for matching installed files alike.

#include "update/update_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace quorvix::update {

/// The SHA-256 of the file at \p path, read a piece at a time (program files can be large); empty when it cannot
/// be read.
QByteArray FileSha256(const QString& path);

/// Where the update may write, and the running program it must never make older.
struct InstallPlace {
    QString programFolder;
    /// Where the service program belongs.
    QString systemFolder;
    /// The running program's executable.
    QString runningExecutable;
    /// The running program's version: the current version of its executable, and the oldest one installed.
    QString ownVersion;
};

/// What a release manifest is checked against.
struct ManifestRules {
    /// The Ed25519 public key manifests must be signed with (32 bytes).
    QByteArray publicKey;
    /// The product name a manifest must carry.
    QString product;
    /// The lowest sequence accepted: the highest one accepted so far, or the release the program was built as.
    quint64 acceptedSequence = 0;
    /// The SHA-256 of the manifests accepted at acceptedSequence, as recorded: that sequence is accepted again only
    /// for a manifest of the very same bytes as one of them. None recorded (a record of an older version, or the
    /// built-in floor): any manifest of that sequence.
    QList<QByteArray> acceptedManifests;
    /// Mark every file for replacing, whatever the installed copies are.
    bool replaceAll = false;
    InstallPlace place;
};

/// The outcome of a review: the manifest's sequence and its files, or why it was refused.
struct ManifestVerdict {
    qint32 code = kUpdateOk;
    QString why; ///< the message of the failure

    quint64 sequence = 0;
    /// The SHA-256 of the manifest's bytes (what the signature covers).
    QByteArray manifestSha256;
    QList<UpdateFileItem> files;
};

/// Reviews the manifest \p envelope fetched from \p base at the time \p nowUtc. Its files come in the manifest's
/// order, each with where it is installed and whether it needs replacing (its installed copy differs and is not
/// known to be newer).
ManifestVerdict ReviewManifest(const QByteArray& envelope, const QUrl& base, const ManifestRules& rules,
                               const QDateTime& nowUtc);

/// The path of \p name in \p folder as it exists there, letters' case aside (as Windows matches file names);
/// folder/name when no entry, or more than one, matches.
QString ExistingPathIgnoringCase(const QString& folder, const QString& name);

/// Whether \p item is installed as the running program's executable: the same path by the system's rules for names
/// (on Windows without regard to letter case or the trailing dots and spaces it drops).
bool IsRunningExecutable(const UpdateFileItem& item, const InstallPlace& place);

/// Which program \p item would make older: none, or, when it is a program file (IsProgramFile) at a version older
/// than the running program's (the oldest installed), the running program's executable or another installed
/// program it would replace. A program new to the system makes nothing older.
enum class MadeOlder { Nothing, Running, Installed };
MadeOlder OlderThanInstalled(const UpdateFileItem& item, const InstallPlace& place);

/// Whether \p item may be written where its LocalPath says.
bool PathAllowed(const UpdateFileItem& item, const InstallPlace& place);

/// Why \p item may not be installed where its LocalPath says, checked before the download and again before the
/// installation: a place outside the folders the update may write (PathAllowed), or a program made older
/// (OlderThanInstalled). None when it may.
std::optional<UpdateProblem> InstallRefusal(const UpdateFileItem& item, const InstallPlace& place);

} // namespace quorvix::update
