#pragma once

// The system's file-open dialog behind a small interface, so the window can be driven by tests with a scripted
// stand-in. Exactly one backend (posix/ or win/) is compiled.

#include <QString>
#include <memory>

class QWidget;

namespace quorvix::platform {

/// What the window asks of the dialog.
struct OpenFileRequest {
    /// Pairs of description and pattern, every part separated by "|": "Backup Files (*.001)|*.001".
    QString filter;
    /// The name the dialog starts from; empty for none. A full path also chooses the folder shown.
    QString fileName;
    /// The folder the dialog shows first (a file's path stands for its folder); empty for the system's choice.
    QString initialFolder;
    /// Only an existing file can be chosen.
    bool fileMustExist = true;
};

class FileOpenDialog {
public:
    virtual ~FileOpenDialog() = default;
    /// Shows the dialog modally over \p parent. The chosen file's full path, or the empty text when the user
    /// cancelled.
    virtual QString getOpenFileName(QWidget* parent, const OpenFileRequest& request) = 0;
};

/// The system's dialog.
std::unique_ptr<FileOpenDialog> MakeFileOpenDialog();

} // namespace quorvix::platform
