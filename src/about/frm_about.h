#pragma once

#include "about/about_services.h"
#include "ui/product_identity.h"
#include "update/update_client.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace quorvix::platform {
class Desktop;
class MessageBoxes;
} // namespace quorvix::platform

namespace quorvix::update {
class AppUpdate;
} // namespace quorvix::update

namespace quorvix::about {

/// The About box: name, version, region, the maker's links, copyright and trademarks, the product picture, and
/// the online update with its status line (run by the update client the window owns).
class frmAbout : public QDialog, private update::UpdateView {
    Q_OBJECT

public:
    /// Builds and loads the window: creates the update component, fills the texts (from \p product, the values the
    /// start-up filled) and reads the last check.
    frmAbout(AboutServices services, ui::ProductIdentity product, QWidget* parent = nullptr);
    ~frmAbout() override;

    frmAbout(const frmAbout&) = delete;
    frmAbout& operator=(const frmAbout&) = delete;

    /// The update component, or null when it could not be created or after unload.
    [[nodiscard]] update::AppUpdate* updater() const { return m_updateClient->updater(); }
    /// The report of the last update check.
    [[nodiscard]] const QString& UpdateReport() const { return m_updateReport; }
    /// Set when the update component asked the program to close (false from load on); the About command then
    /// ends the program.
    [[nodiscard]] bool CloseForUpdate() const { return m_closeForUpdate; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void load();
    void unload();

    void cmdWebUpdateClick();

    void lblWebClick();
    void lblEmailClick();
    void lblUpdateDblClick();

    // What the update client shows.
    void showUpdateStatus(const QString& text) override;
    void appendUpdateStatus(const QString& marker) override;
    void showUpdateError(const QString& title, const QString& text) override;
    void setExitEnabled(bool enabled) override;
    void setUpdateReport(const QString& report) override;
    /// Lets pending window events run; false when the window was unloaded meanwhile.
    bool letEventsRun() override;
    void closeForUpdate() override;

    AboutServices m_services;
    ui::ProductIdentity m_product;
    bool m_closeForUpdate = false;
    /// Checks for, downloads and installs updates, and holds the update component.
    std::unique_ptr<update::UpdateClient> m_updateClient;
    QString m_lastCheckText;
    QString m_updateReport;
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
/// set, calls \p terminate, which ends the program, and returns true.
bool RunAboutCommand(QWidget* owner, const AboutServices& services, const ui::ProductIdentity& product,
                     const std::function<void()>& terminate);

} // namespace quorvix::about
