/*
 * Converts between byte strings and QString, with Windows-1252 going through UTF-8 and paths
 * through Qt's file name coding.
 */
#include "ui/main/text_convert.h"

#include "shared/text_helpers.h"

#include <QFile>

namespace quorvix::ui {

QString FromCp1252(const std::string& bytes) {
    return QString::fromStdString(Cp1252ToUtf8(bytes));
}

QString FromFileSystem(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

std::string ToFileSystem(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString TrimmedSpaces(const QString& text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && text.at(first) == QLatin1Char(' ')) {
        ++first;
    }
    // Stops at first, so a text of spaces only gives an empty result, not a negative length.
    while (end > first && text.at(end - 1) == QLatin1Char(' ')) {
        --end;
    }
    return text.mid(first, end - first);
}

} // namespace quorvix::ui
