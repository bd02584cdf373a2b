#pragma once

#include "about/about_services.h"
#include "engine/backup_info.h"
#include "mainwindow/command_runner.h"
#include "ui/product_identity.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace quorvix::platform {
class Beeper;
class Desktop;
class FileOpenDialog;
class InterProc;
class MessageBoxes;
} // namespace quorvix::platform

namespace quorvix::mainwindow {

/// The main window: the backup path, what the analysis found, the description or contents area, the commands
/// and the companion row.
///
/// Names: the program's established names keep the form they were given, not this codebase's rule: the window
/// frmMain, its controls' object names (txtFile, cmdRead, lblStatus, lstFiles ...), SetBusy, SendToCompanion and
/// CompanionState. Every other member is named as the guide says (lowerCamel: load, isClosed, txtFileChange ...).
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
    /// the program's own path; a backup path in it is put into the file box, and analysed as soon as events run
    /// (once the window is shown), so that a backup whose read stalls never keeps the window away.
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

    /// Whether a command waits for a scan of the backup now: its own, or the stuck one before it on the same file.
    [[nodiscard]] bool isScanning() const { return m_runner.isWaiting(); }
    /// How many scans of abandoned commands have not ended yet.
    [[nodiscard]] std::size_t scansLeftRunning() const { return m_runner.scansLeftRunning(); }

    /// What the last analysis and the last listing found, as shown; empty until the first.
    [[nodiscard]] const BackupInfo& backupInfo() const { return m_backupInfo; }
    /// The values the start-up filled, which the About command shows and sends.
    [[nodiscard]] const ui::ProductIdentity& productIdentity() const { return m_productIdentity; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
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
    /// Analyse: runs the command, or, while another command waits for its scan, abandons that one and follows it.
    void analyse();
    void analyseCommand(std::uint64_t command);
    void filesCommand(std::uint64_t command);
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

    /// Runs \p work on a thread of its own over the backup in the file box and lets window events run until it has
    /// returned. With \p showProgress, after half a second the status line shows how far it has come after
    /// \p statusText, and \p statusText again at the end. False when the command was abandoned meanwhile (the
    /// window closed, or the user typed into the file box): the caller must then stop without touching the window.
    bool runScan(const BackgroundScan::Work& work, const QString& statusText, bool showProgress = true);
    /// Abandons the running command and the one waiting to follow it: its scan is left to end by itself and its
    /// wait ends.
    void abandonCommand();
    /// Whether the command numbered \p command still runs and may touch the window.
    [[nodiscard]] bool commandGoesOn(std::uint64_t command) const { return m_runner.goesOn(command) && !m_closed; }
    /// The end of every command: a click it held back is handled now.
    void endCommand();
    void showScanProgress();
    /// A key typed while a scan runs: when it would change the file box, the scan is abandoned and the key typed
    /// into the box, whose change handling follows as usual. True when it was taken.
    bool typeWhileScanning(const QKeyEvent* event);

    platform::FileOpenDialog& m_fileDialog;
    platform::MessageBoxes& m_messageBoxes;
    platform::Beeper& m_beeper;
    /// The name the file dialog holds: the one it returned last, kept across a cancel.
    QString m_dialogFileName;
    std::int32_t m_companionState = 0;
    /// Filled by each analysis (the header fields) and each listing (the contents fields), kept until the next.
    BackupInfo m_backupInfo;
    ui::ProductIdentity m_productIdentity;
    std::unique_ptr<platform::InterProc> m_interProc;
    std::unique_ptr<platform::Desktop> m_desktop;
    about::AboutServices m_aboutServices;
    std::function<void()> m_terminate;
    bool m_busy = false;
    bool m_closed = false;
    QPointer<QWidget> m_focusBeforeBusy;

    /// The long commands, one at a time, and their scans.
    CommandRunner m_runner;
    QTimer* m_progressTimer = nullptr;
    QElapsedTimer m_scanClock;
    QString m_scanStatus;
    bool m_progressShown = false;
    /// A command button clicked while a command ran, handled when it ends.
    QPointer<QPushButton> m_heldClick;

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

} // namespace quorvix::mainwindow
