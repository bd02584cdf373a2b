#pragma once

// Installing what a download staged: every file copied beside its target and renamed into place as one
// transaction (fs/file_transaction.h), so that when one fails every file is put back as it was.

#include "update/manifest_review.h"
#include "update/update_file.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvix::update {

struct InstallOutcome {
    qint32 code = kUpdateOk;
    QString failure;          ///< what failed, when code is not kUpdateOk
    bool replacedOwn = false; ///< the running program's executable was replaced
};

/// Installs the copy staged at \p staged[i] as \p files[i], each checked once more before any is touched: a place
/// the update may write, not a program made older, the very bytes that were verified, and not one file given
/// twice. A file new to the
/// system is readable by everyone, and runnable when it is a program; a replaced one keeps its permissions. Each
/// gets the release's time stamp.
InstallOutcome InstallStaged(const QList<UpdateFileItem>& files, const QStringList& staged, const InstallPlace& place);

} // namespace quorvix::update
