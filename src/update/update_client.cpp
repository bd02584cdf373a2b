/*
 * Runs an update as a chain of events: checkForUpdates starts the check, and the handler of each
 * finished step starts the next one or ends the run. Results of the check that matter later are
 * kept in members until updateDone acts on them. The window can unload whenever its events are let
 * run, which takes m_updater away, so code that goes on after letEventsRun looks at its result or
 * at m_unloaded first. The exit is disabled when a check starts, and each handler that ends the
 * run in an open window enables it again.
 */
#include "update/update_client.h"

#include "app_identity.h"
#include "platform/desktop.h"
#include "platform/file_names.h"
#include "settings/m_registry.h"
#include "settings/setting_fallback.h"
#include "settings/settings_store.h"
#include "shared/path_helpers.h"
#include "update/app_update.h"
#include "update/manifest.h"
#include "update/update_review.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <cstdio>
#include <string_view>

namespace quorvix::update {
namespace {

const QString kCheckTitle = QStringLiteral("Check for Updates");

// Takes the length from the view, so the text need not end in a null character.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Local time; MM is the month and mm the minutes.
QString Now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// A settings store that fails (unwritable, say) must not stop an update: the write is skipped, and the cause goes
// to stderr.
void SaveSetting(const char* key, const QString& value) {
    // Only RegistryError is caught here; any other exception reaches the caller.
    try {
        SaveProgramSetting(key, value.toStdString());
    } catch (const RegistryError& error) {
        std::fprintf(stderr, "The setting %s could not be saved (%s); not written.\n", key, error.what());
    }
}

/// The key release manifests must be signed with: the setting "UpdatePublicKey" when there is one, else the
/// built-in key. Nullopt when the setting holds no valid key.
std::optional<QByteArray> UpdatePublicKey() {
    QString configured;
    // kSettingNotFound serves as the fallback value, which keeps a setting that is absent apart
    // from one that holds text.
    const std::string value =
        ReadSettingOr(GetProgramSetting, "UpdatePublicKey", std::string(kSettingNotFound), "the built-in key is used");
    if (value != kSettingNotFound) {
        configured = QString::fromStdString(value);
    }
    // A setting that exists but is empty also leads to the built-in key.
    if (configured.isEmpty()) {
        return DecodePublicKey(Text(identity::kUpdatePublicKey));
    }
    // A key that is configured but malformed does not fall back to the built-in one. The result is
    // nullopt, CreateUpdater then makes no component, and checks report that it could not be
    // initialised.
    std::optional<QByteArray> key = DecodePublicKey(configured);
    if (!key) {
        std::fprintf(stderr, "The setting UpdatePublicKey is not a base64 Ed25519 public key.\n");
    }
    return key;
}

} // namespace

// No component exists until CreateUpdater is called. The desktop and the view are held by
// reference and must outlive the client.
UpdateClient::UpdateClient(UpdateClientConfig config, platform::Desktop& desktop, UpdateView& view, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_desktop(desktop), m_view(view) {}

UpdateClient::~UpdateClient() {
    // The component has no parent, so the client has to delete it. The pointer is null if the
    // component was released or is already destroyed, and deleting null does nothing.
    delete m_updater.data();
}

AppUpdate* UpdateClient::updater() const {
    return m_updater;
}

// Expects m_updater to be null: the assignment at the end would otherwise lose an unparented
// component. ResetUpdater therefore releases the old one first.
void UpdateClient::CreateUpdater() {
    const std::optional<QByteArray> key = UpdatePublicKey();
    if (!key || !QFileInfo(m_config.programFolder).isDir()) {
        return; // no component: the check command says so
    }
    AppUpdateConfig config;
    config.programFolder = m_config.programFolder;
    config.runningExecutable = m_config.runningExecutable;
    config.ownVersion = Text(identity::kVersionText);
    config.product = Text(identity::kExeName);
    config.publicKey = *key;
    config.stateFolder = m_config.stateFolder;
    config.userStateFolder = m_config.userStateFolder;
    config.minimumSequence = identity::kReleaseSequence;
    config.adminUser = m_config.adminUser;
    auto* component = new AppUpdate(config);
    component->NotifyPrevious = true;
    component->CloseForOwnExecutable = true;
    component->ReplaceAll = false;
    connect(component, &AppUpdate::CheckDone, this, &UpdateClient::checkDone);
    connect(component, &AppUpdate::DownloadDone, this, &UpdateClient::downloadDone);
    connect(component, &AppUpdate::UpdateDone, this, &UpdateClient::updateDone);
    connect(component, &AppUpdate::CloseApp, this, &UpdateClient::closeApp);
    connect(component, &AppUpdate::PrevDetected, this, &UpdateClient::prevDetected);
    m_updater = component;
}

void UpdateClient::ReleaseUpdater() {
    if (m_updater != nullptr) {
        AppUpdate* component = m_updater;
        // The member is cleared and the signals are cut before the deletion is scheduled, so the
        // component can no longer reach this client in the time it still exists.
        m_updater = nullptr;
        component->disconnect(this);
        // Released later: this may run inside one of the component's own events.
        component->deleteLater();
    }
}

void UpdateClient::unload() {
    // Set for good. updateDone reads it because the window may unload while that handler is still
    // running.
    m_unloaded = true;
    ReleaseUpdater();
}

void UpdateClient::showFailure(const QString& errorText) {
    m_view.showUpdateStatus(QStringLiteral("Update Check Failed"));
    m_view.showUpdateError(kCheckTitle, errorText);
}

void UpdateClient::checkForUpdates(const std::string& host, const std::string& countryCode) {
    if (m_updater == nullptr) {
        m_view.showUpdateError(kCheckTitle,
                               QStringLiteral("Failed to initialise the Updater Component. Try restarting this "
                                              "application using right click \"Run as Administrator\"."));
        return;
    }
    // Only an administrator's run tries to install the service. A service that still does not run
    // afterwards does not stop the check.
    if (m_updater->IsAdminUser() && !m_updater->IsServiceRunning()) {
        m_view.showUpdateStatus(QStringLiteral("Installing Updater Service"));
        InstallUpdaterService();
        // The component is tested again because events that ran during the installation may have
        // released it.
        if (!m_view.letEventsRun() || m_updater == nullptr) {
            return;
        }
    }
    // Read after the installation attempt, which may have changed them, and kept so that checkDone
    // reviews the files against the state at the start of the check.
    m_userIsAdmin = m_updater->IsAdminUser();
    m_serviceWasRunning = m_updater->IsServiceRunning();
    m_view.showUpdateStatus(QStringLiteral("Checking for Updates"));
    m_view.setExitEnabled(false);
    const std::string url =
        CheckUrl(host, countryCode, identity::kVersionMajor, identity::kVersionMinor, identity::kVersionRevision);
    m_updater->StartCheck(QString::fromStdString(url));
}

// A failed check leaves the previous report and the "UpdateChk" time as they were.
void UpdateClient::checkDone(qint32 newFileCount, qint32 errorCode, const QString& errorText) {
    if (errorCode != 0) {
        showFailure(errorText);
        m_view.setExitEnabled(true);
        return;
    }
    QString report =
        ReportHeader(m_updater->ComponentVersion(), m_updater->IsServiceRunning(), m_updater->IsAdminUser());
    const ReviewResult review =
        ReviewFileList(m_updater->FileList(), newFileCount, m_config.programFolder, m_userIsAdmin, m_serviceWasRunning);
    for (const QString& line : review.lines) {
        report += QStringLiteral("\r\n") + line;
    }
    // Kept for updateDone, as both steps must wait until the new files are in place.
    m_serviceInstallPending = review.serviceInstallPending;
    m_updaterReplaced = review.updaterReplaced;
    m_view.setUpdateReport(report);
    if (!report.isEmpty()) {
        SaveSetting("UpdateLog", report);
    }
    // The count from the review decides whether a download starts, not newFileCount, which is only
    // passed to the review.
    if (review.count > 0) {
        m_view.showUpdateStatus(QStringLiteral("Update Found - Downloading"));
        m_updater->StartDownload();
    } else {
        SaveSetting("UpdateChk", Now());
        m_view.showUpdateStatus(QStringLiteral("No New Updates Found"));
        m_view.setExitEnabled(true);
    }
}

// A failed download ends the run before anything is installed, and "UpdateChk" is not written.
void UpdateClient::downloadDone(qint32 errorCode, const QString& errorText) {
    if (errorCode == 0) {
        m_view.showUpdateStatus(QStringLiteral("Update Downloaded - Installing"));
        m_updater->StartInstall();
        return;
    }
    showFailure(errorText);
    m_view.setExitEnabled(true);
}

void UpdateClient::updateDone(qint32 errorCode, const QString& errorText) {
    if (errorCode == 0) {
        SaveSetting("UpdateChk", Now());
        m_view.showUpdateStatus(QStringLiteral("Update Completed"));
        // The service is installed before the component is re-created. Both steps let window
        // events run, hence the tests of m_unloaded after each of them.
        if (m_serviceInstallPending) {
            InstallUpdaterService();
        }
        if (m_updaterReplaced && !m_unloaded) {
            ResetUpdater();
        }
    } else {
        showFailure(errorText);
    }
    if (!m_unloaded) {
        m_view.setExitEnabled(true);
    }
}

void UpdateClient::closeApp() {
    // Both settings are written before the view is asked to close, since the program ends after
    // that.
    SaveSetting("UpdateChk", Now());
    SaveSetting("NewUpdate", QStringLiteral("Y"));
    m_view.closeForUpdate();
}

void UpdateClient::prevDetected() {
    if (m_updater != nullptr) {
        m_updater->AnswerPrevious();
    }
}

void UpdateClient::InstallUpdaterService() {
    // Matched as the release's names are, letters' case aside.
    const QString program =
        ExistingPathIgnoringCase(ServiceFolder(m_config.programFolder), QLatin1String(kServiceProgramName));
    // Without the program on disk nothing is started and no marker is added.
    if (!FileExists(platform::ToFileLayer(program))) {
        return;
    }
    m_desktop.startProcess(program, {QStringLiteral("-i")});
    m_view.appendUpdateStatus(QStringLiteral(" *"));
    m_view.letEventsRun();
}

void UpdateClient::ResetUpdater() {
    // Releasing before creating leaves m_updater null while events run. If the window unloads in
    // that time, no new component is made for it.
    ReleaseUpdater();
    if (!m_view.letEventsRun()) {
        return;
    }
    CreateUpdater();
    m_view.appendUpdateStatus(QStringLiteral(" +"));
    m_view.letEventsRun();
}

} // namespace quorvix::update
