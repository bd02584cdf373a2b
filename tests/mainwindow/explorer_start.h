#pragma once

// Starting a program the way the desktop's file manager starts a document's handler: on Windows the command
// line is handed over as the raw text after the program (Explorer's "%1" in quotes), on this side the one
// argument is that text.

#include <QProcess>
#include <QString>

namespace quorvix::test {

/// Starts \p program in \p process with \p commandTail as the rest of its command line, as it stands.
void StartAsTheDesktopDoes(QProcess& process, const QString& program, const QString& commandTail);

} // namespace quorvix::test
