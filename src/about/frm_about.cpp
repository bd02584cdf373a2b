#include "about/frm_about.h"

#include "about/desktop_links.h"
#include "app_identity.h"
#include "platform/desktop.h"
#include "platform/message_box.h"
#include "settings/m_registry.h"
#include "settings/setting_fallback.h"
#include "settings/settings_store.h"
#include "shared/path_helpers.h"
#include "ui/form_style.h"
#include "ui/product_identity.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <cstdio>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function and cannot be used
// inside one.
static void InitAboutResources() {
    Q_INIT_RESOURCE(about);
}

namespace quorvix::about {
namespace {

const QString kInvitation = QStringLiteral("Click this button to check that your program is up to date ==>");
const QColor kLinkColour{0, 0, 255};
const QColor kVisitedColour{255, 0, 255};
const QColor kLineColour{128, 128, 128};

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A settings store that fails (unreadable, a value of the wrong type) must not stop the window: the value counts
// as absent, and the cause goes to stderr.
QString ReadSetting(const char* key) {
    return QString::fromStdString(ReadSettingOr(GetUserProgramSetting, key, "", "taken as absent"));
}

} // namespace

frmAbout::frmAbout(AboutServices services, ui::ProductIdentity product, QWidget* parent)
    : QDialog(parent, ui::FixedFrameFlags(ui::FixedFrame::Dialog)), m_services(std::move(services)),
      m_product(std::move(product)),
      m_updateClient(std::make_unique<update::UpdateClient>(m_services.update, *m_services.desktop,
                                                            static_cast<update::UpdateView&>(*this))) {
    InitAboutResources();
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setFont(ui::MsSansSerif(8.25));
    ui::SetColour(this, QPalette::Window, Qt::white);
    setAutoFillBackground(true);
    ui::SetFixedFrame(this, ui::FixedFrame::Dialog, QSize(ui::TwipsToPixels(8415), ui::TwipsToPixels(4575)));
    buildControls();
    load();
}

frmAbout::~frmAbout() = default;

// Creates the controls with placeholder captions, most of which load() replaces. The later methods
// use the stored pointers without a check, so this runs first and once.
void frmAbout::buildControls() {
    const QFont bold = ui::MsSansSerif(9.75, true);
    const auto label = [this, &bold](const char* name, const char* text, QRect rect) {
        auto* l = new QLabel(QLatin1String(text), this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(rect);
        l->setFont(bold);
        // Settings and update texts are shown literally; markup in them is not interpreted.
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
    // Replaces the bold label font with the window's smaller one, and wraps, since this text may
    // need more than one line.
    m_lblTrade->setFont(font());
    m_lblTrade->setWordWrap(true);
    m_lblTrade->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The long labels grow to the right of their designed width, as captions do.
    for (QLabel* l : {m_lblTitle, m_lblVersion, m_lblRegion, m_lblWeb, m_lblEmail}) {
        // Sets a floor for the adjustSize() in load(): a short text leaves the label at its
        // designed width, a longer one widens it.
        l->setMinimumWidth(l->width());
    }

    for (QLabel* link : {m_lblWeb, m_lblEmail}) {
        QFont linkFont = link->font();
        linkFont.setUnderline(true);
        link->setFont(linkFont);
        ui::SetColour(link, QPalette::WindowText, kLinkColour);
        link->setCursor(Qt::PointingHandCursor);
        // QLabel has no clicked signal, so eventFilter() turns mouse events on the links into
        // clicks.
        link->installEventFilter(this);
    }
    m_lblUpdate->installEventFilter(this);

    // Three grey separators; the middle one runs on past the right edge.
    const auto line = [this](const char* name, int y, int right) {
        auto* l = new QFrame(this);
        l->setObjectName(QLatin1String(name));
        l->setFrameShape(QFrame::NoFrame);
        // With no frame shape nothing is drawn, so the filled background, one pixel high, is the
        // line itself.
        l->setAutoFillBackground(true);
        ui::SetColour(l, QPalette::Window, kLineColour);
        l->setGeometry(ui::TwipsToPixels(120), ui::TwipsToPixels(y), ui::TwipsToPixels(right - 120), 1);
    };
    line("Line1_0", 2520, 8280);
    line("Line1_1", 3240, 8415 + 600);
    line("Line1_2", 3960, 8280);

    // Connected to close() so that Exit passes through closeEvent() and the client is unloaded.
    connect(m_cmdOK, &QPushButton::clicked, this, &QWidget::close);
    connect(m_cmdWebUpdate, &QPushButton::clicked, this, &frmAbout::cmdWebUpdateClick);
}

void frmAbout::load() {
    m_updateClient->CreateUpdater();
    m_closeForUpdate = false;
    const QString description = Text(identity::kFileDescription);
    setWindowTitle(QStringLiteral("About ") + description);
    m_lblTitle->setText(description);
    m_lblVersion->setText(QStringLiteral("Version: %1.%2.%3")
                              .arg(identity::kVersionMajor)
                              .arg(identity::kVersionMinor)
                              .arg(identity::kVersionRevision));
    m_lblRegion->setText(QStringLiteral("Region: ") + QString::fromStdString(m_product.CountryName));
    m_lblWeb->setText(QString::fromStdString(m_product.MakerWebAddress));
    m_lblEmail->setText(QString::fromStdString(m_product.MakerEmailAddress));
    m_lblCopyright->setText(QStringLiteral("Copyright ") + Text(identity::kCopyright));
    m_lblTrade->setText(Text(identity::kTrademarks));
    // Only after the texts are set, as the new size is worked out from them.
    for (QLabel* l : {m_lblTitle, m_lblVersion, m_lblRegion, m_lblWeb, m_lblEmail}) {
        l->adjustSize();
    }
    // The stored time and report of the last check. The report is not shown here, only on a double
    // click on the update line.
    m_lastCheckText = ReadSetting("UpdateChk");
    m_updateReport = ReadSetting("UpdateLog");
    m_lblUpdate->setText(m_lastCheckText.isEmpty() ? kInvitation
                                                   : QStringLiteral("Last Update Check was ") + m_lastCheckText);
}

// Called from closeEvent(), which may come more than once. The flag is set before the client is
// told, so a nested call returns at once and letEventsRun() already answers false.
void frmAbout::unload() {
    if (!m_unloaded) {
        m_unloaded = true;
        m_updateClient->unload();
    }
}

void frmAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the screen, wherever the main window stands.
    const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
    // The frame includes the title bar, and move() places the frame's corner, so the whole window
    // is centred in the area left free by task bars. A 600 by 340 frame in a 1920 by 1040 area at
    // the origin goes to (660, 350).
    if (screen != nullptr) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void frmAbout::closeEvent(QCloseEvent* event) {
    // Before the base handler, so the client is unloaded while the dialog is still open.
    unload();
    QDialog::closeEvent(event);
}

void frmAbout::keyPressEvent(QKeyEvent* event) {
    // Exit is the default and the cancel button: Esc presses it, and Enter unless another button has the focus.
    const int key = event->key();
    // Taken here and not passed on: QDialog would answer Esc with reject(), even while Exit is
    // disabled.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        // Esc goes to Exit whatever has the focus. Enter goes to the focused button, or to Exit
        // when the focus is on no button.
        QPushButton* target = key == Qt::Key_Escape || focused == nullptr ? m_cmdOK : focused;
        // While the client has Exit disabled the key does nothing, but it is still accepted below.
        if (target->isEnabled()) {
            target->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
    // The cast relies on the type test to its left. A release of the left button counts as the
    // click; returning true keeps the event from the label.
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
    // The link takes the visited colour before the page is tried, so it changes even if no browser
    // opens.
    ui::SetColour(m_lblWeb, QPalette::WindowText, kVisitedColour);
    OpenWebPage(*m_services.desktop, QString::fromStdString(m_product.MakerWebAddress), QStringLiteral("about"), this,
                QString());
}

void frmAbout::lblEmailClick() {
    ui::SetColour(m_lblEmail, QPalette::WindowText, kVisitedColour);
    // The label holds the maker's address that load() put there.
    SendEmail(*m_services.desktop, m_lblEmail->text(), this);
}

void frmAbout::lblUpdateDblClick() {
    platform::MessageRequest request;
    request.title = Text(identity::kAppTitle);
    // The report read by load(), until the client replaces it through setUpdateReport().
    request.text = m_updateReport;
    m_services.messageBoxes->show(this, request);
}

// ---- What the update client shows ----

void frmAbout::cmdWebUpdateClick() {
    m_updateClient->checkForUpdates(m_product.UpdateServerHost, m_product.CountryCode);
}

void frmAbout::showUpdateStatus(const QString& text) {
    m_lblUpdate->setText(text);
}

void frmAbout::appendUpdateStatus(const QString& marker) {
    // Markers pile up behind the current text until showUpdateStatus() sets a new one.
    m_lblUpdate->setText(m_lblUpdate->text() + marker);
}

void frmAbout::showUpdateError(const QString& title, const QString& text) {
    platform::MessageRequest request;
    request.title = title;
    request.text = text;
    request.icon = platform::MessageIcon::Critical;
    m_services.messageBoxes->show(this, request);
}

void frmAbout::setExitEnabled(bool enabled) {
    m_cmdOK->setEnabled(enabled);
}

void frmAbout::setUpdateReport(const QString& report) {
    m_updateReport = report;
}

// Lets the window paint and answer input in the middle of a check. False means that it was closed
// or destroyed meanwhile, and the caller must not go on using it.
bool frmAbout::letEventsRun() {
    const QPointer<frmAbout> self(this);
    // Paints at once, so a status text set just before is visible ahead of the waiting events.
    repaint();
    QCoreApplication::processEvents();
    // The order matters: handling events may have deleted the window, and m_unloaded can be read
    // only if it still exists.
    return self != nullptr && !m_unloaded;
}

void frmAbout::closeForUpdate() {
    // Set before close(), as RunAboutCommand reads it once the dialog has ended.
    m_closeForUpdate = true;
    close();
}

// Blocks until the window is closed, and returns true when it closed for an update. In that case
// terminate is called first and must hold a function, as an empty one throws.
bool RunAboutCommand(QWidget* owner, const AboutServices& services, const ui::ProductIdentity& product,
                     const std::function<void()>& terminate) {
    bool closeForUpdate = false;
    {
        frmAbout window(services, product, owner);
        window.setWindowModality(Qt::ApplicationModal);
        window.exec();
        // Copied out because the window is destroyed at the end of this block. Its update client
        // is thus gone before terminate() starts to end the program.
        closeForUpdate = window.CloseForUpdate();
    }
    if (closeForUpdate) {
        terminate();
    }
    return closeForUpdate;
}

} // namespace quorvix::about
