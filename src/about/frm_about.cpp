#include "about/frm_about.h"

#include "about/desktop_links.h"
#include "about/update_review.h"
#include "app_identity.h"
#include "platform/appupdate/app_update.h"
#include "platform/appupdate/manifest.h"
#include "platform/desktop.h"
#include "platform/message_box.h"
#include "platform/system_folder.h"
#include "settings/m_registry.h"
#include "shared/path_helpers.h"
#include "ui/common/form_style.h"
#include "ui/common/product_identity.h"
#include "ui/common/setting_fallback.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <cstdio>

static void InitAboutResources() {
    Q_INIT_RESOURCE(about);
}

namespace quorvix::about {
namespace {

const QString kCheckTitle = QStringLiteral("Check for Updates");
const QString kInvitation = QStringLiteral("Click this button to check that your program is up to date ==>");
const QColor kLinkColour{0, 0, 255};
const QColor kVisitedColour{255, 0, 255};
const QColor kLineColour{128, 128, 128};

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// A settings store that fails (unreadable, unwritable, a value of the wrong type) must not stop the window or an
// update: the value counts as absent, the write is skipped, and the cause goes to stderr.
QString ReadSetting(const char* key) {
    return QString::fromStdString(ui::ReadSettingOr(GetUserProgramSetting, key, "", "taken as absent"));
}

void SaveSetting(const char* key, const QString& value) {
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
    const std::string value = ui::ReadSettingOr(GetProgramSetting, "UpdatePublicKey", std::string(kSettingNotFound),
                                                "the built-in key is used");
    if (value != kSettingNotFound) {
        configured = QString::fromStdString(value);
    }
    if (configured.isEmpty()) {
        return platform::DecodePublicKey(Text(identity::kUpdatePublicKey));
    }
    const std::optional<QByteArray> key = platform::DecodePublicKey(configured);
    if (!key) {
        std::fprintf(stderr, "The setting UpdatePublicKey is not a base64 Ed25519 public key.\n");
    }
    return key;
}

} // namespace

bool& CloseForUpdate() {
    static bool flag = false;
    return flag;
}

frmAbout::frmAbout(AboutServices services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_services(std::move(services)) {
    InitAboutResources();
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setFont(ui::MsSansSerif(8.25));
    ui::SetColour(this, QPalette::Window, Qt::white);
    setAutoFillBackground(true);
    setFixedSize(ui::TwipsToPixels(8415), ui::TwipsToPixels(4575));
    buildControls();
    load();
}

frmAbout::~frmAbout() {
    delete oWod.data();
}

void frmAbout::buildControls() {
    const QFont bold = ui::MsSansSerif(9.75, true);
    const auto label = [this, &bold](const char* name, const char* text, QRect rect) {
        auto* l = new QLabel(QLatin1String(text), this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(rect);
        l->setFont(bold);
        l->setTextFormat(Qt::PlainText);
        l->setAutoFillBackground(true);
        ui::SetColour(l, QPalette::Window, Qt::white);
        return l;
    };
    const auto button = [this](const char* name, const char* text, QRect rect) {
        QPushButton* b = ui::AddButton(this, name, text, rect);
        b->setAutoDefault(false); // Enter and Esc are handled by the window itself
        return b;
    };

    // Created in Tab order: Exit, then Check for Update.
    m_cmdOK = button("cmdOK", "Exit", ui::TwipsRect(6720, 3435, 1455, 345));
    m_cmdWebUpdate = button("cmdWebUpdate", "Check for Update", ui::TwipsRect(6720, 2700, 1455, 375));
    QWidget::setTabOrder(m_cmdOK, m_cmdWebUpdate);

    m_productPicture = new QLabel(this);
    m_productPicture->setObjectName(QStringLiteral("Image1"));
    m_productPicture->setGeometry(ui::TwipsRect(240, 180, 3900, 2100));
    m_productPicture->setPixmap(QPixmap(QStringLiteral(":/about/product.png")));
    m_productPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_lblTitle = label("lblTitle", "Application Title", ui::TwipsRect(4560, 120, 1710, 240));
    m_lblVersion = label("lblVersion", "Version", ui::TwipsRect(4560, 420, 810, 240));
    m_lblRegion = label("lblRegion", "Region", ui::TwipsRect(4560, 720, 765, 240));
    label("lblWb", "Web:", ui::TwipsRect(4560, 1320, 555, 240));
    m_lblWeb = label("lblWeb", "www.", ui::TwipsRect(5400, 1320, 2055, 240));
    label("lblEm", "Email:", ui::TwipsRect(4560, 1620, 660, 240));
    m_lblEmail = label("lblEmail", "support@", ui::TwipsRect(5400, 1620, 2145, 240));
    m_lblUpdate = label("lblUpdate", "", ui::TwipsRect(240, 2760, 6375, 255));
    m_lblUpdate->setText(kInvitation);
    m_lblCopyright = label("lblCopyright", "Copyright", ui::TwipsRect(240, 3480, 6375, 255));
    m_lblTrade = label("lblTrade", "Sage", ui::TwipsRect(120, 4080, 8175, 495));
    m_lblTrade->setFont(font());
    m_lblTrade->setWordWrap(true);
    m_lblTrade->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The long labels grow to the right of their designed width, as captions do.
    for (QLabel* l : {m_lblTitle, m_lblVersion, m_lblRegion, m_lblWeb, m_lblEmail}) {
        l->setMinimumWidth(l->width());
    }

    for (QLabel* link : {m_lblWeb, m_lblEmail}) {
        QFont linkFont = link->font();
        linkFont.setUnderline(true);
        link->setFont(linkFont);
        ui::SetColour(link, QPalette::WindowText, kLinkColour);
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    m_lblUpdate->installEventFilter(this);

    // Three grey separators; the middle one runs on past the right edge.
    const auto line = [this](const char* name, int y, int right) {
        auto* l = new QFrame(this);
        l->setObjectName(QLatin1String(name));
        l->setFrameShape(QFrame::NoFrame);
        l->setAutoFillBackground(true);
        ui::SetColour(l, QPalette::Window, kLineColour);
        l->setGeometry(ui::TwipsToPixels(120), ui::TwipsToPixels(y), ui::TwipsToPixels(right - 120), 1);
    };
    line("Line1_0", 2520, 8280);
    line("Line1_1", 3240, 8415 + 600);
    line("Line1_2", 3960, 8280);

    connect(m_cmdOK, &QPushButton::clicked, this, &QWidget::close);
    connect(m_cmdWebUpdate, &QPushButton::clicked, this, &frmAbout::cmdWebUpdateClick);
}

void frmAbout::load() {
    CreateUpdater();
    CloseForUpdate() = false;
    const QString description = Text(identity::kFileDescription);
    setWindowTitle(QStringLiteral("About ") + description);
    m_lblTitle->setText(description);
    m_lblVersion->setText(QStringLiteral("Version: %1.%2.%3")
                              .arg(identity::kVersionMajor)
                              .arg(identity::kVersionMinor)
                              .arg(identity::kVersionRevision));
    const ui::ProductIdentity& product = ui::TheProductIdentity();
    m_lblRegion->setText(QStringLiteral("Region: ") + QString::fromStdString(product.CountryName));
    m_lblWeb->setText(QString::fromStdString(product.MakerWebAddress));
    m_lblEmail->setText(QString::fromStdString(product.MakerEmailAddress));
    m_lblCopyright->setText(QStringLiteral("Copyright ") + Text(identity::kCopyright));
    m_lblTrade->setText(Text(identity::kTrademarks));
    for (QLabel* l : {m_lblTitle, m_lblVersion, m_lblRegion, m_lblWeb, m_lblEmail}) {
        l->adjustSize();
    }
    m_lastCheckText = ReadSetting("UpdateChk");
    m_updateReport = ReadSetting("UpdateLog");
    m_lblUpdate->setText(m_lastCheckText.isEmpty() ? kInvitation
                                                   : QStringLiteral("Last Update Check was ") + m_lastCheckText);
}

void frmAbout::unload() {
    if (!m_unloaded) {
        m_unloaded = true;
        ReleaseUpdater();
    }
}

void frmAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the screen, wherever the main window stands.
    const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
    if (screen != nullptr) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void frmAbout::closeEvent(QCloseEvent* event) {
    unload();
    QDialog::closeEvent(event);
}

void frmAbout::keyPressEvent(QKeyEvent* event) {
    // Exit is the default and the cancel button: Esc presses it, and Enter unless another button has the focus.
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* target = key == Qt::Key_Escape || focused == nullptr ? m_cmdOK : focused;
        if (target->isEnabled()) {
            target->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_lblWeb) {
            lblWebClick();
            return true;
        }
        if (watched == m_lblEmail) {
            lblEmailClick();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched == m_lblUpdate) {
        lblUpdateDblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmAbout::lblWebClick() {
    ui::SetColour(m_lblWeb, QPalette::WindowText, kVisitedColour);
    OpenWebPage(*m_services.desktop, QStringLiteral("about"), this, QString());
}

void frmAbout::lblEmailClick() {
    ui::SetColour(m_lblEmail, QPalette::WindowText, kVisitedColour);
    SendEmail(*m_services.desktop, m_lblEmail->text(), this);
}

void frmAbout::lblUpdateDblClick() {
    platform::MessageRequest request;
    request.title = Text(identity::kAppTitle);
    request.text = m_updateReport;
    m_services.messageBoxes->show(this, request);
}

// ---- The update client ----

void frmAbout::CreateUpdater() {
    const std::optional<QByteArray> key = UpdatePublicKey();
    if (!key || !QFileInfo(m_services.programFolder).isDir()) {
        return; // no component: the check command says so
    }
    platform::AppUpdateConfig config;
    config.programFolder = m_services.programFolder;
    config.runningExecutable = m_services.runningExecutable;
    config.ownVersion = Text(identity::kVersionText);
    config.product = Text(identity::kExeName);
    config.publicKey = *key;
    config.stateFolder = m_services.updateStateFolder;
    config.userStateFolder = m_services.updateUserStateFolder;
    config.minimumSequence = identity::kReleaseSequence;
    config.adminUser = m_services.adminUser;
    auto* component = new platform::AppUpdate(config);
    component->NotifyPrevious = true;
    component->CloseForOwnExecutable = true;
    component->ReplaceAll = false;
    connect(component, &platform::AppUpdate::CheckDone, this, &frmAbout::checkDone);
    connect(component, &platform::AppUpdate::DownloadDone, this, &frmAbout::downloadDone);
    connect(component, &platform::AppUpdate::UpdateDone, this, &frmAbout::updateDone);
    connect(component, &platform::AppUpdate::CloseApp, this, &frmAbout::closeApp);
    connect(component, &platform::AppUpdate::PrevDetected, this, &frmAbout::prevDetected);
    oWod = component;
}

void frmAbout::ReleaseUpdater() {
    if (oWod != nullptr) {
        platform::AppUpdate* component = oWod;
        oWod = nullptr;
        component->disconnect(this);
        // Released later: this may run inside one of the component's own events.
        component->deleteLater();
    }
}

void frmAbout::setStatus(const QString& text) {
    m_lblUpdate->setText(text);
}

void frmAbout::appendStatus(const QString& marker) {
    m_lblUpdate->setText(m_lblUpdate->text() + marker);
}

void frmAbout::showFailure(const QString& errorText) {
    setStatus(QStringLiteral("Update Check Failed"));
    platform::MessageRequest request;
    request.title = kCheckTitle;
    request.text = errorText;
    request.icon = platform::MessageIcon::Critical;
    m_services.messageBoxes->show(this, request);
}

bool frmAbout::letEventsRun() {
    const QPointer<frmAbout> self(this);
    repaint();
    QCoreApplication::processEvents();
    return self != nullptr && !m_unloaded;
}

void frmAbout::cmdWebUpdateClick() {
    if (oWod == nullptr) {
        platform::MessageRequest request;
        request.title = kCheckTitle;
        request.text = QStringLiteral("Failed to initialise the Updater Component. Try restarting this application "
                                      "using right click \"Run as Administrator\".");
        request.icon = platform::MessageIcon::Critical;
        m_services.messageBoxes->show(this, request);
        return;
    }
    if (oWod->IsAdminUser() && !oWod->IsServiceRunning()) {
        setStatus(QStringLiteral("Installing Updater Service"));
        InstallUpdaterService();
        if (!letEventsRun() || oWod == nullptr) {
            return;
        }
    }
    m_userIsAdmin = oWod->IsAdminUser();
    m_serviceWasRunning = oWod->IsServiceRunning();
    setStatus(QStringLiteral("Checking for Updates"));
    m_cmdOK->setEnabled(false);
    const ui::ProductIdentity& product = ui::TheProductIdentity();
    const std::string url = CheckUrl(product.UpdateServerHost, product.CountryCode, identity::kVersionMajor,
                                     identity::kVersionMinor, identity::kVersionRevision);
    oWod->StartCheck(QString::fromStdString(url));
}

void frmAbout::checkDone(qint32 newFileCount, qint32 errorCode, const QString& errorText) {
    if (errorCode != 0) {
        showFailure(errorText);
        m_cmdOK->setEnabled(true);
        return;
    }
    m_updateReport = ReportHeader(oWod->ComponentVersion(), oWod->IsServiceRunning(), oWod->IsAdminUser());
    m_serviceInstallPending = false;
    m_updaterReplaced = false;
    const ReviewResult review =
        ReviewFileList(oWod->FileList(), newFileCount, m_services.programFolder, m_userIsAdmin, m_serviceWasRunning);
    for (const QString& line : review.lines) {
        m_updateReport += QStringLiteral("\r\n") + line;
    }
    m_serviceInstallPending = review.serviceInstallPending;
    m_updaterReplaced = review.updaterReplaced;
    if (!m_updateReport.isEmpty()) {
        SaveSetting("UpdateLog", m_updateReport);
    }
    if (review.count > 0) {
        setStatus(QStringLiteral("Update Found - Downloading"));
        oWod->StartDownload();
    } else {
        SaveSetting("UpdateChk", Now());
        setStatus(QStringLiteral("No New Updates Found"));
        m_cmdOK->setEnabled(true);
    }
}

void frmAbout::downloadDone(qint32 errorCode, const QString& errorText) {
    if (errorCode == 0) {
        setStatus(QStringLiteral("Update Downloaded - Installing"));
        oWod->StartInstall();
        return;
    }
    showFailure(errorText);
    m_cmdOK->setEnabled(true);
}

void frmAbout::updateDone(qint32 errorCode, const QString& errorText) {
    if (errorCode == 0) {
        SaveSetting("UpdateChk", Now());
        setStatus(QStringLiteral("Update Completed"));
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
        m_cmdOK->setEnabled(true);
    }
}

void frmAbout::closeApp() {
    SaveSetting("UpdateChk", Now());
    SaveSetting("NewUpdate", QStringLiteral("Y"));
    CloseForUpdate() = true;
    close();
}

void frmAbout::prevDetected() {
    if (oWod != nullptr) {
        oWod->AnswerPrevious();
    }
}

void frmAbout::InstallUpdaterService() {
    const QString program =
        QFile::decodeName(QByteArray::fromStdString(platform::GetSystemFolder())) + QStringLiteral("/wodUpdS2.exe");
    if (!FileExists(QFile::encodeName(program).toStdString())) {
        return;
    }
    m_services.desktop->startProcess(program, {QStringLiteral("-i")});
    appendStatus(QStringLiteral(" *"));
    letEventsRun();
}

void frmAbout::ResetUpdater() {
    ReleaseUpdater();
    if (!letEventsRun()) {
        return;
    }
    CreateUpdater();
    appendStatus(QStringLiteral(" +"));
    letEventsRun();
}

void RunAboutCommand(QWidget* owner, const AboutServices& services, const std::function<void()>& terminate) {
    {
        frmAbout window(services, owner);
        window.setWindowModality(Qt::ApplicationModal);
        window.exec();
    }
    if (CloseForUpdate()) {
        terminate();
    }
}

} // namespace quorvix::about
