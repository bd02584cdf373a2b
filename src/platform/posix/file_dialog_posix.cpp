#include "platform/file_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace quorvix::platform {
namespace {

// One entry of a filter: the text the user sees, and the same entry as Qt reads it.
struct NameFilter {
    QString shown;
    QString qt;
};

// "Backup Files (*.001)|*.001" entry by entry. Qt takes the patterns from the brackets at the end of an entry's
// text, separated by spaces: each entry's patterns are put there in that form, in place of a bracketed list the
// description ends with. The description itself is what the user sees.
QList<NameFilter> NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QList<NameFilter> filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts.at(i);
        QString patterns = parts.at(i + 1);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString bracketed = QLatin1String(" (") + patterns + QLatin1Char(')');
        const qsizetype open = description.lastIndexOf(QLatin1String(" ("));
        const bool ownList = description.endsWith(QLatin1Char(')')) && open >= 0;
        filters.append({description, (ownList ? description.left(open) : description) + bracketed});
    }
    return filters;
}

class QtFileOpenDialog final : public FileOpenDialog {
public:
    QString getOpenFileName(QWidget* parent, const OpenFileRequest& request) override {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        const QList<NameFilter> filters = NameFilters(request.filter);
        QStringList qtFilters;
        bool ownText = false;
        for (const NameFilter& f : filters) {
            qtFilters << f.qt;
            ownText = ownText || f.shown != f.qt;
        }
        // A description Qt would not show as written ("Icon Files (sage.exe,sfw.exe)") goes into the list of
        // filters of Qt's own dialog (its "fileTypeCombo") once Qt has read the patterns; a system dialog would
        // show Qt's form.
        if (ownText) {
            dialog.setOption(QFileDialog::DontUseNativeDialog);
        }
        dialog.setNameFilters(qtFilters);
        if (auto* shown = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ownText && shown != nullptr && shown->count() == filters.size()) {
            for (qsizetype i = 0; i < filters.size(); ++i) {
                shown->setItemText(static_cast<int>(i), filters.at(i).shown);
            }
        }
        if (!request.initialFolder.isEmpty()) {
            const QFileInfo start(request.initialFolder);
            if (start.isDir()) {
                dialog.setDirectory(start.absoluteFilePath());
            } else if (start.absoluteDir().exists()) {
                dialog.setDirectory(start.absolutePath());
            }
        }
        if (!request.fileName.isEmpty()) {
            dialog.selectFile(request.fileName);
        }
        if (dialog.exec() != QDialog::Accepted) {
            return {};
        }
        const QStringList chosen = dialog.selectedFiles();
        return chosen.isEmpty() ? QString() : chosen.constFirst();
    }
};

} // namespace

std::unique_ptr<FileOpenDialog> MakeFileOpenDialog() {
    return std::make_unique<QtFileOpenDialog>();
}

} // namespace quorvix::platform
