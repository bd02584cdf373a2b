#include "explorer_start.h"

namespace quorvix::test {

void StartAsTheDesktopDoes(QProcess& process, const QString& program, const QString& commandTail) {
    // No quoting by QProcess: the text goes into the command line as Explorer puts it there.
    process.setNativeArguments(commandTail);
    process.start(program, {});
}

} // namespace quorvix::test
