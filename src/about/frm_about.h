#pragma once

#include "about/about_services.h"
#include "platform/appupdate/app_update.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace quorvix::platform {
class AppUpdate;
class Desktop;
class MessageBoxes;
} // namespace quorvix::platform

namespace quorvix::about {

/// Set when the update component asked the program to close; the About command then ends the program.
bool& CloseForUpdate();

/// The About box: name, version, region, the maker's links, copyright and trademarks, the product picture, and
/// the online update with its status line.
class frmAbout : public QDialog {
    Q_OBJECT

public:
    /// Builds and loads the window: creates the update component, fills the texts and reads the last check.
    explicit frmAbout(AboutServices services, QWidget* parent = nullptr);
    ~frmAbout() override;

    frmAbout(const frmAbout&) = delete;
    frmAbout& operator=(const frmAbout&) = delete;

    /// The update component, or null when it could not be created or after unload.
    [[nodiscard]] platform::AppUpdate* updater() const { return oWod; }
    /// The report of the last update check.
    [[nodiscard]] const QString& UpdateReport() const { return m_updateReport; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void load();
    void unload();

    void CreateUpdater();
    void ReleaseUpdater();
    void cmdWebUpdateClick();
    void checkDone(qint32 newFileCount, qint32 errorCode, const QString& errorText);
    void downloadDone(qint32 errorCode, const QString& errorText);
    void updateDone(qint32 errorCode, const QString& errorText);
    void closeApp();
    void prevDetected();
    void InstallUpdaterService();
    void ResetUpdater();

    void lblWebClick();
    void lblEmailClick();
    void lblUpdateDblClick();

    void setStatus(const QString& text);
    void appendStatus(const QString& marker);
    void showFailure(const QString& errorText);
    /// Lets pending window events run; false when the window was unloaded meanwhile.
    bool letEventsRun();

    AboutServices m_services;
    QPointer<platform::AppUpdate> oWod;
    QString m_lastCheckText;
    QString m_updateReport;
    bool m_userIsAdmin = false;
    bool m_serviceWasRunning = false;
    bool m_serviceInstallPending = false;
    bool m_updaterReplaced = false;
    bool m_unloaded = false;

    QLabel* m_productPicture = nullptr; // Image1
    QLabel* m_lblTitle = nullptr;
    QLabel* m_lblVersion = nullptr;
    QLabel* m_lblRegion = nullptr;
    QLabel* m_lblWeb = nullptr;
    QLabel* m_lblEmail = nullptr;
    QLabel* m_lblUpdate = nullptr;
    QLabel* m_lblCopyright = nullptr;
    QLabel* m_lblTrade = nullptr;
    QPushButton* m_cmdWebUpdate = nullptr;
    QPushButton* m_cmdOK = nullptr;
};

/// The About command: shows the About window modally over \p owner; when it has returned with CloseForUpdate
/// set, calls \p terminate, which ends the program.
void RunAboutCommand(QWidget* owner, const AboutServices& services, const std::function<void()>& terminate);

} // namespace quorvix::about
