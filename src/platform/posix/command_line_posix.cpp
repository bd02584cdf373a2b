#include "platform/command_line.h"

#include <QCoreApplication>
#include <QStringList>

namespace quorvix::platform {

std::string CommandLineText() {
    // The shell or the file manager has already split the line and removed any quotes it understood; joining
    // gives back a path that contains spaces, whether it came as one argument or several.
    return QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')).toStdString();
}

} // namespace quorvix::platform
