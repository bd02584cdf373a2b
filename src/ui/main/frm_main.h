#pragma once

#include "about/about_services.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace quorvix::platform {
class Beeper;
class Desktop;
class FileOpenDialog;
class InterProc;
class MessageBoxes;
} // namespace quorvix::platform

namespace quorvix::ui {

/// The main window: the backup path, what the analysis found, the description or contents area, the commands
/// and the companion row.
class frmMain : public QWidget {
    Q_OBJECT

public:
    /// Builds the window as designed (before start-up). The file dialog, the message boxes and the beeper serve
    /// the commands and must outlive the window.
    frmMain(platform::FileOpenDialog& fileDialog, platform::MessageBoxes& messageBoxes, platform::Beeper& beeper,
            QWidget* parent = nullptr);
    ~frmMain() override;

    frmMain(const frmMain&) = delete;
    frmMain& operator=(const frmMain&) = delete;

    /// The start-up sequence, run once before the window is shown. \p commandLine is the command line after
    /// the program's own path; a backup path in it is put into the file box and so analysed at once.
    void load(const QString& commandLine);

    /// Disables the commands and the file box while a long command runs, and enables them again afterwards:
    /// Contents only while a company name is shown, Load only when the companion program is ready as well.
    void SetBusy(bool busy);

    /// Code of the last message from the companion program; 0 until one arrives, 10 means ready.
    [[nodiscard]] std::int32_t CompanionState() const { return m_companionState; }

    /// Sends \p code with the trimmed backup path to the companion program, then lets pending events run.
    void SendToCompanion(std::int16_t code);

    /// What the About command works with; by default the system's desktop and the running program's folder.
    void setAboutServices(const about::AboutServices& services) { m_aboutServices = services; }
    /// How the About command ends the program after an update asked for it; by default the window closes and
    /// the event loop ends at once.
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

    /// Whether the window has been closed (by the user, Exit or the companion program).
    [[nodiscard]] bool isClosed() const { return m_closed; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    /// A file dragged from a file manager onto the window, the file box included, goes into the box and so is
    /// analysed, as if typed; of several, the first. Only where the user could type it, and only a local file.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls();

    void txtFileChange();
    void cmdBrowseClick();
    void cmdFilesClick();
    void cmdLoadClick();
    void interProcMessageArrived(std::int32_t code, const QString& text);
    void cmdAssocClick();
    void cmdAboutClick();
    void analyse();
    /// Whether the user could type into the file box now: not while a command runs, nor when it is read-only.
    [[nodiscard]] bool fileBoxEditable() const;
    /// Accepts \p event, as a copy, when it carries a file the box would take now, and returns that file's
    /// native path; otherwise ignores it and returns an empty text.
    QString acceptFileDrag(QDropEvent* event) const;

    void showDescriptionMode();
    void clearDisplay();
    /// The status line's tool-tip: why the file it names is not available, or else what the line is for.
    void showStatusDetail(const std::string& detail);
    void enableLoadButton();
    static void setCaption(QLabel* label, const QString& text);
    /// Repaints at once and lets pending window events run. False when the window was closed meanwhile: the
    /// caller must then stop without touching the window again.
    bool repaintAndProcessEvents();
    /// Lets pending window events run; false, as above, when the window was closed meanwhile.
    bool letEventsRun();
    /// Sets the client area's height to end 180 twips below \p control.
    void endClientAreaBelow(const QWidget* control);

    platform::FileOpenDialog& m_fileDialog;
    platform::MessageBoxes& m_messageBoxes;
    platform::Beeper& m_beeper;
    /// The name the file dialog holds: the one it returned last, kept across a cancel.
    QString m_dialogFileName;
    std::int32_t m_companionState = 0;
    std::unique_ptr<platform::InterProc> m_interProc;
    std::unique_ptr<platform::Desktop> m_desktop;
    about::AboutServices m_aboutServices;
    std::function<void()> m_terminate;
    bool m_busy = false;
    bool m_closed = false;
    QPointer<QWidget> m_focusBeforeBusy;

    QLineEdit* m_txtFile = nullptr;
    QPushButton* m_cmdRead = nullptr;
    QPushButton* m_cmdBrowse = nullptr;
    QPushButton* m_cmdFiles = nullptr;
    QPushButton* m_cmdAssoc = nullptr;
    QPushButton* m_cmdAbout = nullptr;
    QPushButton* m_cmdExit = nullptr;
    QPushButton* m_cmdLoad = nullptr;
    QPlainTextEdit* m_txtDesc = nullptr;
    QListWidget* m_lstFiles = nullptr;

    /// The caption over the description box, or over the contents list when that is shown (Label5).
    QLabel* m_descriptionOrContentsCaption = nullptr;
    QLabel* m_lblDisk = nullptr;
    QLabel* m_lblProg = nullptr;
    QLabel* m_lblStatus = nullptr;
    QLabel* m_lblName = nullptr;
    QLabel* m_lblVaultrix = nullptr;
};

} // namespace quorvix::ui
