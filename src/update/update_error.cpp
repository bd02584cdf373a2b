/*
 * Turns a reason for failure into what an event reports: a numeric code and an English message. A
 * constant table holds one row for each UpdateFailure, and both lookups go through Row, which uses
 * the enumerator's value as the row's index. The static assertions below the table keep that index
 * true when the enumeration or the table changes. ErrorMessage then puts the caller's details into
 * the row's text. Nothing here changes after compilation, so calls need no order and share no
 * state.
 */
#include "update/update_error.h"

#include <array>
#include <string_view>

namespace quorvix::update {
namespace {

// One row of the table. The failure field repeats what the row's position already says, so that
// InEnumOrder can compare the two. The text is a view of a string literal and stays valid for the
// whole run.
struct FailureText {
    UpdateFailure failure;
    UpdateError code;
    std::string_view text;
};

// In the order of UpdateFailure.
constexpr std::array kFailures = {
    FailureText{UpdateFailure::AddressNotValid, kUpdateNetwork, "The update address is not valid: %1"},
    FailureText{UpdateFailure::AnswerTooLarge, kUpdateManifest,
                "The update server's answer is larger than a release manifest can be."},
    FailureText{UpdateFailure::ServerSilent, kUpdateNetwork,
                "The update server did not answer in time (nothing received for %1 seconds)."},
    FailureText{UpdateFailure::ServerStatus, kUpdateServer, "The update server answered %1 %2 for %3."},
    FailureText{UpdateFailure::ServerUnreachable, kUpdateNetwork, "Could not reach the update server: %1"},
    FailureText{UpdateFailure::AcceptedNotRecorded, kUpdateStaging, "Could not record the release accepted in %1."},
    FailureText{UpdateFailure::SignatureInvalid, kUpdateSignature,
                "The release manifest's signature is missing or not valid; nothing was updated."},
    FailureText{UpdateFailure::ManifestNotJson, kUpdateManifest, "The release manifest is not valid JSON."},
    FailureText{UpdateFailure::ManifestIncomplete, kUpdateManifest,
                "The release manifest lacks its product, sequence, expiry or file list."},
    FailureText{UpdateFailure::ManifestNotBareName, kUpdateManifest,
                "The release manifest names a file that is not a bare file name: \"%1\"."},
    FailureText{UpdateFailure::ManifestNameTwice, kUpdateManifest, "The release manifest names the file %1 twice."},
    FailureText{UpdateFailure::ManifestEntryIncomplete, kUpdateManifest,
                "The release manifest's entry for %1 is incomplete."},
    FailureText{UpdateFailure::ManifestOtherProduct, kUpdateManifest,
                "The release manifest is for %1, not for this program."},
    FailureText{UpdateFailure::ManifestExpired, kUpdateExpired,
                "The release manifest expired on %1; the update server is not up to date."},
    FailureText{UpdateFailure::ManifestNotWebAddress, kUpdateManifest,
                "The release manifest's address for %1 is not a web address."},
    FailureText{UpdateFailure::OlderSequence, kUpdateOlderRelease,
                "The update server offers release %1, older than release %2 already accepted."},
    FailureText{UpdateFailure::OtherContentSameSequence, kUpdateOlderRelease,
                "The update server offers release %1 with other content than the release %1 already accepted."},
    FailureText{UpdateFailure::OfferedOlderProgram, kUpdateOlderRelease,
                "The update server offers %1 %2, older than the version %3 %4."},
    FailureText{UpdateFailure::OutsideProgramFolder, kUpdateRefusedPath,
                "Refused to install %1 at %2: outside the program folder."},
    FailureText{UpdateFailure::OlderThanRunning, kUpdateOlderRelease,
                "Refused to install %1 %2: older than the version %3 running."},
    FailureText{UpdateFailure::OlderThanInstalled, kUpdateOlderRelease,
                "Refused to install %1 %2: older than the version %3 installed."},
    FailureText{UpdateFailure::NothingMarked, kUpdateNothingToDo, "No file is marked for replacing."},
    FailureText{UpdateFailure::StagingIsLink, kUpdateStaging,
                "The update's working folder %1 is a link, not a folder of this program; nothing was downloaded or "
                "removed."},
    FailureText{UpdateFailure::StagingNotPrepared, kUpdateStaging, "Could not prepare the staging folder %1: %2."},
    FailureText{UpdateFailure::StagingNeedsRights, kUpdateStaging,
                "Could not prepare the staging folder %1: %2. Installing this update needs the right to change the "
                "program folder %3: ask an administrator to install it."},
    FailureText{UpdateFailure::PartNotWritten, kUpdateStaging, "Could not write %1: %2"},
    FailureText{UpdateFailure::DownloadTooLarge, kUpdateSizeMismatch,
                "The download of %1 is larger than the %2 bytes listed."},
    FailureText{UpdateFailure::DownloadSilent, kUpdateNetwork,
                "Could not download %1: the update server sent nothing for %2 seconds"},
    FailureText{UpdateFailure::DownloadRefused, kUpdateServer, "Could not download %1: %2"},
    FailureText{UpdateFailure::DownloadBroken, kUpdateNetwork, "Could not download %1: %2"},
    FailureText{UpdateFailure::DownloadSizeDiffers, kUpdateSizeMismatch,
                "The download of %1 has %2 bytes, not the %3 listed."},
    FailureText{UpdateFailure::DownloadChecksumDiffers, kUpdateHashMismatch,
                "The download of %1 does not match its SHA-256 checksum; nothing was installed."},
    FailureText{UpdateFailure::DownloadNotKept, kUpdateStaging, "Could not keep the download of %1: %2"},
    FailureText{UpdateFailure::NothingDownloaded, kUpdateNothingToDo, "Nothing has been downloaded to install."},
    FailureText{UpdateFailure::StagedCopyChanged, kUpdateInstall,
                "The staged copy of %1 changed after it was verified."},
    FailureText{UpdateFailure::FileGivenTwice, kUpdateInstall,
                "Refused to install %1: the release gives that file twice."},
    FailureText{UpdateFailure::PreviousNotKept, kUpdateInstall, "Could not keep the current %1 for the way back: %2"},
    FailureText{UpdateFailure::FolderNotCreated, kUpdateInstall, "Could not create the folder of %1: %2"},
    FailureText{UpdateFailure::TargetNotWritten, kUpdateInstall, "Could not write %1: %2"},
    FailureText{UpdateFailure::TargetNotReplaced, kUpdateInstall, "Could not replace %1: %2"},
};

// Compares each row's own failure with its position. If the row for ServerSilent (value 2) were
// taken out, ServerStatus (value 3) would stand at index 2 and the result would be false. Rows
// lacking at the end go unnoticed here, since the loop ends with the table.
constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < kFailures.size(); ++i) {
        if (static_cast<std::size_t>(kFailures[i].failure) != i) {
            return false;
        }
    }
    return true;
}
// Without this order Row would return another failure's code and message, and nothing at run time
// would show it.
static_assert(InEnumOrder(), "one row per failure, in the order of UpdateFailure");
// Covers the end of the table, which InEnumOrder cannot see: TargetNotReplaced has the value 39,
// so 40 rows are needed. The last enumerator is named here, so one added after it has to take its
// place in this line.
static_assert(kFailures.size() == static_cast<std::size_t>(UpdateFailure::TargetNotReplaced) + 1,
              "a row for every failure");

// The assertions make the index right for every named enumerator. A value cast from a number
// outside the enumeration makes at() throw std::out_of_range rather than read past the table.
const FailureText& Row(UpdateFailure failure) {
    return kFailures.at(static_cast<std::size_t>(failure));
}

} // namespace

// Several failures share a code, such as ServerSilent and DownloadBroken, which both give
// kUpdateNetwork. The code alone therefore doesn't tell which failure happened; the message does.
UpdateError ErrorCode(UpdateFailure failure) {
    return Row(failure).code;
}

// Walks the text once and copies it, putting a detail where a placeholder stands. Inserted details
// are not looked at again, which chained calls of QString::arg would not ensure. The same detail
// may be used twice: the text for OtherContentSameSequence names %1 in two places and takes one
// detail.
QString ErrorMessage(UpdateFailure failure, const QStringList& details) {
    // The view carries its own length, so it is passed along rather than relying on a terminating
    // zero.
    const QString text = QString::fromUtf8(Row(failure).text.data(), static_cast<qsizetype>(Row(failure).text.size()));
    QString message;
    // Room for the text without its details; the string still grows when they are longer than
    // their placeholders.
    message.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A placeholder is a percent sign and one digit from 1 to 9. A percent sign at the very
        // end, or before anything else, is ordinary text. "%10" would read as %1 followed by a
        // zero, so a message can name at most nine details.
        if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] >= QLatin1Char('1') &&
            text[i + 1] <= QLatin1Char('9')) {
            // "%1" gives index 0 and "%3" gives index 2.
            const qsizetype index = text[i + 1].unicode() - '1';
            // With fewer details than the text names, the placeholder stays in the message as
            // written; details beyond those named are ignored.
            if (index < details.size()) {
                message += details[index];
                // Steps over the digit; the loop's own increment steps over the percent sign's
                // place.
                ++i;
                continue;
            }
        }
        message += c;
    }
    return message;
}

} // namespace quorvix::update
