/*
 * Joins a status text and a scan's counters into one line, leaving out the part count while the
 * part is 0.
 */
#include "mainwindow/scan_progress.h"

#include <QLocale>
#include <algorithm>

namespace quorvix::mainwindow {

QString ScanProgressText(const QString& statusText, const BackgroundScan::Progress& progress) {
    const QLocale c = QLocale::c();
    const auto size = [&c](std::int64_t bytes) {
        return c.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    };
    QString text = statusText;
    if (!text.isEmpty()) {
        text += QStringLiteral(" - ");
    }
    if (progress.part > 0) {
        // A total that lags behind is raised to the current part: part 3 with parts 2 reads "part
        // 3 of 3".
        text += QStringLiteral("part %1 of %2, ").arg(progress.part).arg(std::max(progress.part, progress.parts));
    }
    text += size(progress.bytesRead) + QStringLiteral(" of ") + size(std::max(progress.bytesRead, progress.setBytes)) +
            QStringLiteral(" read");
    return text;
}

} // namespace quorvix::mainwindow
