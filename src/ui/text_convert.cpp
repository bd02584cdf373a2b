#include "ui/text_convert.h"

#include "fs/file_system.h"
#include "platform/file_names.h"
#include "shared/path_helpers.h"
#include "shared/text_helpers.h"

#include <QStringView>
#include <string_view>

namespace quorvix::ui {

QString FromCp1252(const std::string& bytes) {
    return QString::fromStdString(Cp1252ToUtf8(bytes));
}

QString LowerCaseIfSameFile(const QString& path) {
    QString lower = path.toLower();
    if (lower == path) {
        return lower;
    }
    return fs::SameFile(platform::ToFileLayer(lower), platform::ToFileLayer(path)) ? lower : path;
}

QString TrimmedSpaces(const QString& text) {
    const std::u16string_view whole(QStringView(text).utf16(), static_cast<std::size_t>(text.size()));
    const std::u16string_view kept = TrimSpaces(whole);
    // The kept part points into whole, so the distance between them is where it starts: for "  ab
    // " that is 2, with size 2.
    return text.mid(static_cast<qsizetype>(kept.data() - whole.data()), static_cast<qsizetype>(kept.size()));
}

} // namespace quorvix::ui
