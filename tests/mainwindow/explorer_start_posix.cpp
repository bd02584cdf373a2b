/*
 * Launches a program directly, without a shell.
 */
#include "explorer_start.h"

namespace quorvix::test {

void StartAsTheDesktopDoes(QProcess& process, const QString& program, const QString& commandTail) {
    // One list element, so spaces don't split it and quotes stay.
    process.start(program, {commandTail});
}

} // namespace quorvix::test
