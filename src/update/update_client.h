#pragma once

// The update client the About window drives: it creates the update component, runs a check, the download and the
// installation one after the other, installs the updater service where it is missing, writes the report of the
// check and the settings of the last run, and re-creates the component when its library was replaced. What it has
// to show goes to the window through UpdateView.

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <string>

namespace quorvix::platform {
class Desktop;
} // namespace quorvix::platform

namespace quorvix::update {

class AppUpdate;

/// What the update client shows, through the window that drives it.
class UpdateView {
public:
    UpdateView() = default;
    virtual ~UpdateView() = default;
    UpdateView(const UpdateView&) = delete;
    UpdateView& operator=(const UpdateView&) = delete;

    /// Puts \p text in the update status line.
    virtual void showUpdateStatus(const QString& text) = 0;
    /// Adds \p marker at the end of the update status line.
    virtual void appendUpdateStatus(const QString& marker) = 0;
    /// Shows \p text in a critical message box titled \p title.
    virtual void showUpdateError(const QString& title, const QString& text) = 0;
    /// Lets the window be left, or not: not while a run is under way.
    virtual void setExitEnabled(bool enabled) = 0;
    /// The report of the last check is now \p report.
    virtual void setUpdateReport(const QString& report) = 0;
    /// Lets pending window events run; false when the window was unloaded meanwhile.
    virtual bool letEventsRun() = 0;
    /// The running program's executable was replaced: the window closes, and the program ends after it.
    virtual void closeForUpdate() = 0;
};

/// Where the update client works.
struct UpdateClientConfig {
    /// The folder the program's files are installed in, and the running program's executable.
    QString programFolder;
    QString runningExecutable;
    /// Where the update component keeps its state; empty for its default (in the program folder).
    QString stateFolder;
    /// The user's own record of the release accepted, for a program folder the user may not write.
    QString userStateFolder;
    /// The user's rights as the update component sees them; unset for the real user's.
    std::optional<bool> adminUser;
};

class UpdateClient : public QObject {
    Q_OBJECT

public:
    /// \p desktop starts the updater service's program.
    UpdateClient(UpdateClientConfig config, platform::Desktop& desktop, UpdateView& view, QObject* parent = nullptr);
    /// Deletes the component at once.
    ~UpdateClient() override;

    UpdateClient(const UpdateClient&) = delete;
    UpdateClient& operator=(const UpdateClient&) = delete;

    /// The update component, or null when it could not be created or after unload.
    [[nodiscard]] AppUpdate* updater() const;

    /// Creates the update component. None when the program folder is missing or the key manifests must be signed
    /// with is not valid: a check then says that the component could not be initialised.
    void CreateUpdater();
    /// Check for Update: installs the updater service where it is missing, then checks the update server \p host
    /// for the country \p countryCode; the download and the installation follow.
    void checkForUpdates(const std::string& host, const std::string& countryCode);
    /// The window unloads: the component is let go, and nothing more is shown.
    void unload();

private:
    void ReleaseUpdater();
    void ResetUpdater();
    void InstallUpdaterService();
    void checkDone(qint32 newFileCount, qint32 errorCode, const QString& errorText);
    void downloadDone(qint32 errorCode, const QString& errorText);
    void updateDone(qint32 errorCode, const QString& errorText);
    void closeApp();
    void prevDetected();
    void showFailure(const QString& errorText);

    UpdateClientConfig m_config;
    platform::Desktop& m_desktop;
    UpdateView& m_view;
    QPointer<AppUpdate> m_updater;
    bool m_userIsAdmin = false;
    bool m_serviceWasRunning = false;
    bool m_serviceInstallPending = false;
    bool m_updaterReplaced = false;
    bool m_unloaded = false;
};

} // namespace quorvix::update
