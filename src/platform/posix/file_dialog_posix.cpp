#include "platform/file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace quorvix::platform {
namespace {

// "Backup Files (*.001)|*.001" in Qt's own syntax: one "description (patterns)" per line. A description that
// already shows its patterns in brackets is taken as it is; one that ends in a bracketed list of its own
// ("Icon Files (sage.exe,sfw.exe)") shows Qt's list there instead, which Qt can read.
QString qtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts.at(i);
        QString patterns = parts.at(i + 1);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString shown = QLatin1String(" (") + patterns + QLatin1Char(')');
        if (description.endsWith(shown)) {
            filters << description;
            continue;
        }
        const qsizetype open = description.lastIndexOf(QLatin1String(" ("));
        const bool ownList = description.endsWith(QLatin1Char(')')) && open >= 0;
        filters << (ownList ? description.left(open) : description) + shown;
    }
    return filters.join(QLatin1String(";;"));
}

class QtFileOpenDialog final : public FileOpenDialog {
public:
    QString getOpenFileName(QWidget* parent, const OpenFileRequest& request) override {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dialog.setNameFilter(qtNameFilters(request.filter));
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
