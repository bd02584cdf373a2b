#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvix::platform {
class FileOpenDialog;
}

namespace quorvix::icon {

/// The icon chooser: the path of the program file whose icon backup files are to show. It starts from the command's
/// icon file; OK stores the box's path there, Cancel empties it, and closing the window otherwise leaves it as it
/// was.
class frmIcon : public QDialog {
    Q_OBJECT

public:
    /// Builds and loads the chooser over \p iconFile (IconFile: the file found, which OK and Cancel replace).
    /// \p iconFile, and \p fileDialog, which serves Browse, must outlive the chooser.
    frmIcon(QString& iconFile, platform::FileOpenDialog& fileDialog, QWidget* parent = nullptr);
    ~frmIcon() override;

    frmIcon(const frmIcon&) = delete;
    frmIcon& operator=(const frmIcon&) = delete;

    /// Enables OK exactly when the box names an existing file ending in ".exe", ".dll" or ".ico".
    void UpdateOkButton();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void cmdBrowseClick();
    void cmdOKClick();
    void cmdCancelClick();

    QString& m_iconFile;
    platform::FileOpenDialog& m_fileDialog;
    /// The name the file dialog holds during this display: the one it returned last, kept across a cancel.
    QString m_dialogFileName;

    QLabel* m_pathPrompt = nullptr;  // Label2
    QLabel* m_pathExample = nullptr; // Label3
    QLineEdit* m_txtPath = nullptr;
    QPushButton* m_cmdBrowse = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdCancel = nullptr;
};

} // namespace quorvix::icon
