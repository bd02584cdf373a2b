#pragma once

#include "engine/background_scan.h"

#include <QString>

namespace quorvix::mainwindow {

/// The status line while a long scan runs: \p statusText, then how far the scan has come, as the part being read
/// of the set's parts and the bytes read of the set's: "File is a multi part .001 backup - other parts found -
/// part 2 of 3, 1.5 GB of 4.0 GB read". A set that grew while it was read counts what was read.
QString ScanProgressText(const QString& statusText, const BackgroundScan::Progress& progress);

} // namespace quorvix::mainwindow
