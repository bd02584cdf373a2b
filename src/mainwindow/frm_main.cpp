#include "mainwindow/frm_main.h"

#include "about/frm_about.h"
#include "app_identity.h"
#include "association/association_command.h"
#include "engine/background_scan.h"
#include "engine/backup_info.h"
#include "engine/contents_listing.h"
#include "engine/data_version.h"
#include "engine/list_file.h"
#include "engine/validate_backup.h"
#include "mainwindow/companion_link.h"
#include "mainwindow/scan_progress.h"
#include "platform/desktop.h"
#include "platform/file_dialog.h"
#include "platform/file_names.h"
#include "platform/interproc/interproc.h"
#include "settings/m_locale.h"
#include "settings/m_registry.h"
#include "settings/setting_fallback.h"
#include "settings/settings_store.h"
#include "shared/path_helpers.h"
#include "ui/form_style.h"
#include "ui/product_identity.h"
#include "ui/text_convert.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <cstdio>

// Resources of a static library are registered by name, from outside any namespace.
static void InitResources() {
    Q_INIT_RESOURCE(quorvix);
}

namespace quorvix::mainwindow {

using ui::AddButton;
using ui::FixedFrame;
using ui::FixedFrameFlags;
using ui::FromCp1252;
using ui::kMainBackground;
using ui::kValueBackground;
using ui::LowerCaseIfSameFile;
using ui::MsSansSerif;
using ui::ProductIdentityFrom;
using ui::SetColour;
using ui::SetFixedFrame;
using ui::TrimmedSpaces;
using ui::TwipsRect;
using ui::TwipsToPixels;

namespace {

constexpr std::int32_t kCompanionReady = companion::kReady;

// How long pending events may run at one of the commands' waiting points.
constexpr int kEventsRunMs = 100;
// A scan that lasts longer than this shows how far it has come in the status line, refreshed this often.
constexpr qint64 kProgressAfterMs = 500;
constexpr int kProgressEveryMs = 100;

// The red of the report's damage marks.
const QColor kDamageColour(0xa8, 0x30, 0x2c);
const QString kBackupFilter = QStringLiteral("Backup Files (*.001)|*.001");
const QString kBackupExtension = QStringLiteral(".001");
const QString kUnknownVersion = QStringLiteral("?");
const QString kStatusToolTip = QStringLiteral("Information about the backup file is displayed here.");

/// The backup path in a command line: surrounding spaces removed, then one leading and one trailing double
/// quote. Spaces inside the quotes stay.
QString CommandLinePath(const QString& commandLine) {
    QString path = TrimmedSpaces(commandLine);
    if (path.startsWith(QLatin1Char('"'))) {
        path.remove(0, 1);
    }
    if (path.endsWith(QLatin1Char('"'))) {
        path.chop(1);
    }
    return path;
}

/// The setting "UpdateServerHost"; empty when it is absent.
std::string UpdateServerHostSetting() {
    std::string value = ReadSettingOr(GetProgramSetting, "UpdateServerHost", std::string(kSettingNotFound),
                                      "the built-in host is used");
    if (value == kSettingNotFound) {
        value.clear();
    }
    return value;
}

/// Whether \p event, given to \p box, would change its text: tried on a copy of the box.
bool WouldEdit(const QLineEdit& box, const QKeyEvent& event) {
    QLineEdit probe;
    probe.setText(box.text());
    if (box.hasSelectedText()) {
        probe.setSelection(box.selectionStart(), box.selectionLength());
    } else {
        probe.setCursorPosition(box.cursorPosition());
    }
    QKeyEvent copy(event.type(), event.key(), event.modifiers(), event.text(), event.isAutoRepeat(),
                   static_cast<quint16>(event.count()));
    QCoreApplication::sendEvent(&probe, &copy);
    return probe.text() != box.text();
}

/// What a validation leaves in the engine's record: the header fields and the status, not the last listing.
void TakeValidation(BackupInfo& into, BackupInfo& from) {
    into.CompanyName = std::move(from.CompanyName);
    into.Description = std::move(from.Description);
    into.PartLabel = std::move(from.PartLabel);
    into.PartNumber = from.PartNumber;
    into.StatusText = std::move(from.StatusText);
    into.StatusDetail = std::move(from.StatusDetail);
}

/// What a listing leaves in the engine's record.
void TakeListing(BackupInfo& into, BackupInfo& from) {
    into.ContentsCount = from.ContentsCount;
    into.ContentsLines = std::move(from.ContentsLines);
    into.ContentsDetail = std::move(from.ContentsDetail);
}

} // namespace

frmMain::frmMain(platform::FileOpenDialog& fileDialog, platform::MessageBoxes& messageBoxes, platform::Beeper& beeper,
                 QWidget* parent)
    : QWidget(parent, FixedFrameFlags(FixedFrame::Main)), m_fileDialog(fileDialog), m_messageBoxes(messageBoxes),
      m_beeper(beeper), m_interProc(platform::MakeInterProc()), m_desktop(platform::MakeDesktop()),
      m_aboutServices(about::ProgramAboutServices(messageBoxes, *m_desktop)), m_terminate([this] {
          // Ends at once: no further window events, whatever else is queued.
          m_closed = true;
          hide();
          QCoreApplication::exit(0);
      }) {
    InitResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromUtf8(identity::kAppTitle.data(), static_cast<qsizetype>(identity::kAppTitle.size())));
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/icons/quorvix_%1.png").arg(size), QSize(size, size));
    }
    setWindowIcon(icon);
    setFont(MsSansSerif(8.25));
    SetColour(this, QPalette::Window, kMainBackground);
    setAutoFillBackground(true);
    SetFixedFrame(this, FixedFrame::Main, QSize(TwipsToPixels(7365), TwipsToPixels(5055)));
    setAcceptDrops(true);
    buildControls();
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressEveryMs);
    connect(m_progressTimer, &QTimer::timeout, this, &frmMain::showScanProgress);
    connect(m_interProc.get(), &platform::InterProc::MessageArrived, this,
            [this](qint64 /*senderId*/, const QString& /*senderLinkName*/, qint32 code, const QString& text) {
                interProcMessageArrived(code, text);
            });
    if (!m_interProc->isListening()) {
        qWarning().noquote() << "The companion program cannot reach this window:" << m_interProc->failureReason();
    }
}

frmMain::~frmMain() {
    abandonCommand();
}

void frmMain::buildControls() {
    const auto caption = [this](const char* name, const char* text, int left, int top) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setFont(MsSansSerif(8.25, true));
        label->setTextFormat(Qt::PlainText);
        label->move(TwipsToPixels(left), TwipsToPixels(top));
        setCaption(label, QLatin1String(text));
        return label;
    };
    const auto valueField = [this](const char* name, QRect rect, const char* toolTip) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setGeometry(rect);
        label->setTextFormat(Qt::PlainText); // backup texts are shown as they are, never as markup
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        label->setIndent(2);
        label->setAutoFillBackground(true);
        SetColour(label, QPalette::Window, kValueBackground);
        label->setToolTip(QLatin1String(toolTip));
        return label;
    };

    // Created in Tab order.
    m_txtFile = new QLineEdit(this);
    m_txtFile->setObjectName(QStringLiteral("txtFile"));
    m_txtFile->setGeometry(TwipsRect(1200, 120, 6015, 285));
    // The box takes no drop of its own (it would insert the dragged text): a drag over it is the window's.
    m_txtFile->setAcceptDrops(false);
    m_txtFile->setToolTip(QStringLiteral("Enter the path and file name of the backup file that you want to analyse. "
                                         "e.g. C:\\Backups\\SAGEBACK.001"));

    m_cmdRead = AddButton(this, "cmdRead", "Refresh", TwipsRect(5160, 555, 975, 375),
                          "Press this button to re-analyse the data in the current backup. This is very useful if you "
                          "are analysing several floppies containing A:\\SAGEBACK.001");
    m_cmdBrowse = AddButton(this, "cmdBrowse", "Browse", TwipsRect(6240, 555, 975, 375),
                            "Press this button to browse for the backup file that you want to analyse.");
    m_cmdBrowse->setDefault(true);
    m_cmdFiles =
        AddButton(this, "cmdFiles", "Contents", TwipsRect(120, 2520, 975, 375),
                  "Press this button to list the contents of the backup file. The list will also be written to "
                  "a text file in the same folder as the backup file.");
    m_cmdAssoc = AddButton(this, "cmdAssoc", "Associate", TwipsRect(120, 3000, 975, 375),
                           "Press this button to associate the 001 file type with this program. Once you have done "
                           "this you can double click a Sage backup file to analyse it.");
    m_cmdAbout = AddButton(this, "cmdAbout", "About", TwipsRect(120, 3480, 975, 375),
                           "Press this button to display information about this program.");
    m_cmdExit = AddButton(this, "cmdExit", "Exit", TwipsRect(120, 3960, 975, 375),
                          "Press this button to close the program down.");
    m_cmdLoad = AddButton(this, "cmdLoad", "Load into the Vaultrix", TwipsRect(5400, 4515, 1815, 375),
                          "Press this button to load this backup into the Zentro Vaultrix");
    m_cmdLoad->setEnabled(false);

    m_txtDesc = new QPlainTextEdit(this);
    m_txtDesc->setObjectName(QStringLiteral("txtDesc"));
    m_txtDesc->setGeometry(TwipsRect(1200, 2040, 6015, 2295));
    m_txtDesc->setReadOnly(true);
    m_txtDesc->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_txtDesc->setFocusPolicy(Qt::ClickFocus);
    SetColour(m_txtDesc, QPalette::Base, kValueBackground);
    m_txtDesc->setToolTip(QStringLiteral("The backup description is displayed here."));

    m_lstFiles = new QListWidget(this);
    m_lstFiles->setObjectName(QStringLiteral("lstFiles"));
    // One line each: the list lays out a hundred thousand entries without measuring every one.
    m_lstFiles->setUniformItemSizes(true);
    m_lstFiles->setGeometry(TwipsRect(3240, 1440, 1815, 840));
    SetColour(m_lstFiles, QPalette::Base, kValueBackground);
    m_lstFiles->hide();

    QWidget::setTabOrder(m_txtFile, m_cmdRead);
    QWidget::setTabOrder(m_cmdRead, m_cmdBrowse);
    QWidget::setTabOrder(m_cmdBrowse, m_cmdFiles);
    QWidget::setTabOrder(m_cmdFiles, m_cmdAssoc);
    QWidget::setTabOrder(m_cmdAssoc, m_cmdAbout);
    QWidget::setTabOrder(m_cmdAbout, m_cmdExit);
    QWidget::setTabOrder(m_cmdExit, m_cmdLoad);
    QWidget::setTabOrder(m_cmdLoad, m_txtDesc);
    QWidget::setTabOrder(m_txtDesc, m_lstFiles);

    caption("Label1", "File Name", 120, 165);
    caption("Label7", "Part", 120, 645);
    m_lblDisk =
        valueField("lblDisk", TwipsRect(1200, 600, 1215, 285),
                   "If the backup was created on multiple floppy disks the disk number will be displayed here.");
    caption("Label4", "Sage 50 Version", 2760, 645);
    m_lblProg = valueField("lblProg", TwipsRect(4200, 600, 615, 285),
                           "The version of the Sage 50 program that created the backup is displayed here.");
    caption("Label2", "Status", 120, 1125);
    m_lblStatus = valueField("lblStatus", TwipsRect(1200, 1080, 6015, 285), "");
    m_lblStatus->setToolTip(kStatusToolTip);
    caption("Label6", "Company", 120, 1605);
    m_lblName = valueField("lblName", TwipsRect(1200, 1560, 6015, 285), "The Line 50 Company Name is displayed here.");
    m_descriptionOrContentsCaption = caption("Label5", "Description", 120, 2160);
    caption("Label3", "Vaultrix", 120, 4605);
    m_lblVaultrix = valueField("lblVaultrix", TwipsRect(1200, 4560, 3975, 285),
                               "The current status of the Zentro Line 50 Vaultrix is displayed here.");

    connect(m_txtFile, &QLineEdit::textChanged, this, &frmMain::txtFileChange);
    connect(m_cmdRead, &QPushButton::clicked, this, &frmMain::analyse);
    connect(m_cmdBrowse, &QPushButton::clicked, this, &frmMain::cmdBrowseClick);
    connect(m_cmdFiles, &QPushButton::clicked, this, &frmMain::cmdFilesClick);
    connect(m_cmdAssoc, &QPushButton::clicked, this, &frmMain::cmdAssocClick);
    connect(m_cmdExit, &QPushButton::clicked, this, &QWidget::close);
    connect(m_cmdLoad, &QPushButton::clicked, this, &frmMain::cmdLoadClick);
    connect(m_cmdAbout, &QPushButton::clicked, this, &frmMain::cmdAboutClick);
    // The buttons are disabled while a command runs; their clicks are still heard then (eventFilter).
    for (QPushButton* button : {m_cmdRead, m_cmdBrowse, m_cmdFiles, m_cmdAssoc, m_cmdAbout, m_cmdExit, m_cmdLoad}) {
        button->installEventFilter(this);
    }
}

void frmMain::load(const QString& commandLine) {
    const std::string hostSetting = UpdateServerHostSetting();
    bool hostRefused = false;
    m_productIdentity = ProductIdentityFrom(
        GetLocaleText(kLocaleEnglishCountryName), GetLocaleText(kLocaleCountryCode), hostSetting,
        {identity::kMakerWebAddress, identity::kMakerEmailAddress, identity::kUpdateServerHost}, hostRefused);
    if (hostRefused) {
        std::fprintf(stderr, "The setting UpdateServerHost is not a host name (%s); the built-in host is used.\n",
                     hostSetting.c_str());
    }

    const QString path = CommandLinePath(commandLine);
    const bool commandLinePath = !TrimmedSpaces(path).isEmpty();
    if (commandLinePath) {
        // Analysed once events run, after the start-up: the window is then on the screen and the companion told of
        // it, however long the backup's first read takes.
        const QSignalBlocker quiet(m_txtFile);
        m_txtFile->setText(path);
        m_cmdAssoc->hide();
        m_cmdBrowse->hide();
        m_txtFile->setReadOnly(true);
        SetColour(m_txtFile, QPalette::Base, kValueBackground);
        m_txtFile->setFocusPolicy(Qt::ClickFocus);
    }

    m_lstFiles->setGeometry(m_txtDesc->geometry());
    m_companionState = 0;
    // The client area ends just below the description box; the companion row stays cut off until the
    // companion program answers.
    endClientAreaBelow(m_txtDesc);
    SendToCompanion(companion::kAnnounce);
    if (m_closed) {
        return; // the companion's answer closed the window
    }
    SetBusy(false);
    if (commandLinePath) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_closed) {
                    txtFileChange();
                }
            },
            Qt::QueuedConnection);
    }
}

void frmMain::SetBusy(bool busy) {
    if (busy) {
        m_focusBeforeBusy = focusWidget();
    }
    m_busy = busy;
    const bool analysed = !m_lblName->text().isEmpty();
    m_cmdBrowse->setEnabled(!busy);
    m_cmdRead->setEnabled(!busy);
    m_cmdFiles->setEnabled(!busy && analysed);
    m_cmdAssoc->setEnabled(!busy);
    m_cmdAbout->setEnabled(!busy);
    m_cmdExit->setEnabled(!busy);
    m_cmdLoad->setEnabled(!busy && analysed && m_companionState == kCompanionReady);
    m_txtFile->setEnabled(!busy);
    // Qt moves the focus away from a control it disables; give it back, so typing goes on where it was.
    if (!busy && m_focusBeforeBusy != nullptr && focusWidget() == nullptr && m_focusBeforeBusy->isEnabled() &&
        m_focusBeforeBusy->isVisible()) {
        m_focusBeforeBusy->setFocus(Qt::OtherFocusReason);
    }
}

void frmMain::cmdAboutClick() {
    about::RunAboutCommand(this, m_aboutServices, m_productIdentity, m_terminate);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // A click on a command button that a scan keeps disabled: Exit closes the window at once, abandoning the scan;
    // any other is handled when the command ends, as it was when the command held the window's thread.
    if (event->type() == QEvent::MouseButtonRelease && m_runner.isWaiting()) {
        auto* button = qobject_cast<QPushButton*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (button != nullptr && !button->isEnabled() && button->isVisible() && mouse->button() == Qt::LeftButton &&
            button->rect().contains(mouse->position().toPoint())) {
            if (button == m_cmdExit) {
                close();
            } else {
                m_heldClick = button;
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::keyPressEvent(QKeyEvent* event) {
    if (m_runner.isWaiting()) {
        // Esc is Exit's key; typing goes to the file box.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            event->accept();
            return;
        }
        if (typeWhileScanning(event)) {
            event->accept();
            return;
        }
    }
    // Enter presses the focused button, or else the default button Browse; Esc presses Exit.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* target = key == Qt::Key_Escape ? m_cmdExit : (focused != nullptr ? focused : m_cmdBrowse);
        if (target->isVisible() && target->isEnabled()) {
            target->click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void frmMain::closeEvent(QCloseEvent* event) {
    m_closed = true;
    abandonCommand();
    QWidget::closeEvent(event);
    // The program ends with this window. Closed while a command waits on modal windows (the companion program
    // can close it then), they close too, top first: the command's wait ends, and it finds the window closed.
    QWidget* modal = QApplication::activeModalWidget();
    while (modal != nullptr && modal != this) {
        modal->close();
        QWidget* next = QApplication::activeModalWidget();
        if (next == modal) {
            break; // it would not close
        }
        modal = next;
    }
}

bool frmMain::fileBoxEditable() const {
    return m_txtFile->isEnabled() && !m_txtFile->isReadOnly();
}

QString frmMain::acceptFileDrag(QDropEvent* event) const {
    event->ignore();
    const QMimeData* mime = event->mimeData();
    // The backup is only read: a copy, so that the file manager never removes a file it offered to move.
    if (!fileBoxEditable() || mime == nullptr || !(event->possibleActions() & Qt::CopyAction)) {
        return {};
    }
    const QList<QUrl> urls = mime->urls();
    // A file URL with a host (file://HOST/share/...) names a file on another machine: remote, like any web address.
    if (urls.isEmpty() || !urls.front().isLocalFile() || !urls.front().host().isEmpty()) {
        return {};
    }
    QString path = QDir::toNativeSeparators(urls.front().toLocalFile());
    // Taken exactly when the box, holding it, would analyse it: a file, not a folder.
    if (!FileExists(platform::ToFileLayer(path))) {
        return {};
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return path;
}

void frmMain::dragEnterEvent(QDragEnterEvent* event) {
    acceptFileDrag(event);
}

void frmMain::dragMoveEvent(QDragMoveEvent* event) {
    acceptFileDrag(event);
}

void frmMain::dropEvent(QDropEvent* event) {
    const QString path = acceptFileDrag(event);
    if (path.isEmpty()) {
        return;
    }
    // Into the box once the drop has returned, so the file manager is not held while the backup is read.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            if (!m_closed && fileBoxEditable()) {
                m_txtFile->setText(path);
            }
        },
        Qt::QueuedConnection);
}

void frmMain::txtFileChange() {
    const QString text = m_txtFile->text();
    const bool blank = TrimmedSpaces(text).isEmpty();
    const bool exists = FileExists(platform::ToFileLayer(text));
    if (!blank && exists) {
        const bool followsAnother = m_runner.depth() > 0;
        analyse();
        if (!followsAnother) {
            enableLoadButton();
        }
    } else {
        // No analysis of the text before it follows either: the display is for the text in the box.
        abandonCommand();
        clearDisplay();
    }
}

void frmMain::analyse() {
    m_runner.run([this](std::uint64_t command) { analyseCommand(command); });
}

void frmMain::analyseCommand(std::uint64_t command) {
    m_heldClick = nullptr;
    showDescriptionMode();
    SetBusy(true);

    // The fields are emptied and filled again at once, when the headers have been read: nothing is painted
    // between the two, as before, when the reading held the window.
    const std::string path = platform::ToFileLayer(m_txtFile->text());
    struct Validation {
        StatusCode code = 0;
        BackupInfo info;
    };
    const auto validation = std::make_shared<Validation>();
    // Only the headers are read: no progress to show.
    if (!runScan([path, validation](const ScanOptions&) { validation->code = ValidateBackup(path, validation->info); },
                 {}, false)) {
        return;
    }
    m_lblProg->clear();
    m_lblName->clear();
    m_lblDisk->clear();
    m_txtDesc->clear();
    m_lblStatus->clear();
    showStatusDetail({});
    const StatusCode code = validation->code;
    TakeValidation(m_backupInfo, validation->info);
    const BackupInfo& info = m_backupInfo;
    m_lblProg->setText(kUnknownVersion);
    m_lblName->setText(FromCp1252(info.CompanyName));
    m_lblDisk->setText(FromCp1252(info.PartLabel));
    m_txtDesc->setPlainText(FromCp1252(info.Description));
    m_lblStatus->setText(platform::FromFileLayer(info.StatusText));
    showStatusDetail(info.StatusDetail);
    // Only the headers have been read so far; show them while the version search reads the whole backup.
    repaint();

    if (code < status::kFirstFailure) {
        const auto version = std::make_shared<std::string>();
        if (!runScan([path, version](const ScanOptions& options) { *version = GetDataVersion(path, options); },
                     m_lblStatus->text())) {
            return;
        }
        m_lblProg->setText(QString::fromStdString(*version));
    }
    SetBusy(false);
    if (commandGoesOn(command)) {
        endCommand();
    }
}

void frmMain::cmdBrowseClick() {
    platform::OpenFileRequest request;
    request.filter = kBackupFilter;
    request.fileName = m_dialogFileName;
    request.fileMustExist = true;
    const QString chosen = m_fileDialog.getOpenFileName(this, request);
    if (m_closed) {
        return; // closed while the dialog was open: the program is ending
    }
    // A cancelled dialog keeps the name it held, and that name goes through the same test.
    if (!chosen.isEmpty()) {
        m_dialogFileName = chosen;
    }
    const QString name = TrimmedSpaces(m_dialogFileName);
    if (!name.toLower().endsWith(kBackupExtension)) {
        return;
    }
    m_txtFile->setText(LowerCaseIfSameFile(name));
}

void frmMain::cmdFilesClick() {
    m_runner.run([this](std::uint64_t command) { filesCommand(command); });
}

void frmMain::filesCommand(std::uint64_t command) {
    m_heldClick = nullptr;
    SetBusy(true);
    m_lblStatus->setText(QStringLiteral("Analysing File - Please Wait ..."));
    showStatusDetail({});
    showDescriptionMode();
    if (!repaintAndProcessEvents()) {
        return;
    }

    const std::string path = platform::ToFileLayer(m_txtFile->text());
    struct Listing {
        BackupInfo info;
        QStringList entries;
        std::vector<int> damaged; ///< the entries marked as damaged
    };
    const auto listing = std::make_shared<Listing>();
    const bool listed =
        commandGoesOn(command) && runScan(
                                      [path, listing](const ScanOptions& options) {
                                          ListBackupContents(path, listing->info, options);
                                          // The list's lines are made here too, off the window's
                                          // thread.
                                          const auto& lines = listing->info.ContentsLines;
                                          listing->entries.reserve(static_cast<qsizetype>(lines.size()));
                                          for (std::size_t i = 1; i < lines.size(); ++i) {
                                              listing->entries.append(FromCp1252(lines[i]));
                                              if (MarksDamage(lines[i])) {
                                                  listing->damaged.push_back(static_cast<int>(i - 1));
                                              }
                                          }
                                      },
                                      m_lblStatus->text());
    if (!listed) {
        return;
    }
    TakeListing(m_backupInfo, listing->info);
    const BackupInfo& info = m_backupInfo;
    m_lblStatus->setText(info.ContentsLines.empty() ? QString() : platform::FromFileLayer(info.ContentsLines.front()));
    showStatusDetail(info.ContentsDetail);
    if (!repaintAndProcessEvents()) {
        return;
    }

    const std::string backupPath = platform::ToFileLayer(m_txtFile->text());
    const std::string listPath = ListFilePath(backupPath);
    std::string whyNot;
    const bool written = WriteListFile(backupPath, info, ListFileReplace::OnlyAList, whyNot);
    m_lstFiles->setToolTip(
        written ? QStringLiteral("This list has been written to ") + platform::FromFileLayer(listPath)
                : QStringLiteral("This list could not be written to ") + platform::FromFileLayer(listPath) +
                      QStringLiteral(": ") + QString::fromStdString(whyNot));
    m_lstFiles->addItems(listing->entries);
    // Damaged entries stand out as the report draws them, without reading every line.
    for (const int row : listing->damaged) {
        m_lstFiles->item(row)->setForeground(kDamageColour);
    }
    setCaption(m_descriptionOrContentsCaption, QStringLiteral("Contents"));
    m_lstFiles->show();
    SetBusy(false);
    endCommand();
}

void frmMain::cmdAssocClick() {
    association::RunAssociationCommand(m_fileDialog, m_messageBoxes, m_beeper,
                                       [self = QPointer<frmMain>(this)] { return self == nullptr || self->m_closed; });
}

void frmMain::showDescriptionMode() {
    setCaption(m_descriptionOrContentsCaption, QStringLiteral("Description"));
    m_lstFiles->hide();
    m_lstFiles->clear();
    m_lstFiles->setToolTip(QString());
}

void frmMain::showStatusDetail(const std::string& detail) {
    // Why a file is not available goes beside the status text, which keeps its fixed wording.
    m_lblStatus->setToolTip(
        detail.empty() ? kStatusToolTip : m_lblStatus->text() + QStringLiteral(": ") + QString::fromStdString(detail));
}

void frmMain::clearDisplay() {
    m_lblProg->clear();
    m_lblName->clear();
    m_lblDisk->clear();
    m_lblStatus->clear();
    showStatusDetail({});
    m_txtDesc->clear();
    m_cmdLoad->setEnabled(false);
    m_cmdFiles->setEnabled(false);
    showDescriptionMode();
}

void frmMain::enableLoadButton() {
    // Never while a command runs: a companion message handled in the middle of one leaves Load to SetBusy.
    m_cmdLoad->setEnabled(!m_busy && !m_lblName->text().isEmpty() && m_companionState == kCompanionReady);
}

void frmMain::setCaption(QLabel* label, const QString& text) {
    // Caption labels are as large as their text.
    label->setText(text);
    label->adjustSize();
}

bool frmMain::repaintAndProcessEvents() {
    repaint();
    return letEventsRun();
}

bool frmMain::letEventsRun() {
    const QPointer<frmMain> self(this);
    // Until nothing is pending, within a bound: a companion message takes a few turns to arrive (connection,
    // bytes, delivery).
    QCoreApplication::processEvents(QEventLoop::AllEvents, kEventsRunMs);
    return self != nullptr && !self->m_closed;
}

void frmMain::abandonCommand() {
    m_progressTimer->stop();
    m_runner.abandon();
}

void frmMain::endCommand() {
    // As the click would have arrived now, had the command held the window's thread. The button is the call's
    // context: a button gone by then takes no click.
    QPushButton* const held = m_heldClick.data();
    m_heldClick.clear();
    if (held != nullptr) {
        QMetaObject::invokeMethod(
            held,
            [held] {
                if (held->isEnabled() && held->isVisible()) {
                    held->click();
                }
            },
            Qt::QueuedConnection);
    }
}

bool frmMain::runScan(const BackgroundScan::Work& work, const QString& statusText, bool showProgress) {
    m_scanStatus = statusText;
    m_progressShown = false;
    m_scanClock.start();
    if (showProgress) {
        m_progressTimer->start();
    }
    const bool goesOn = m_runner.scan(platform::ToFileLayer(m_txtFile->text()), work);
    m_progressTimer->stop();
    if (!goesOn || m_closed) {
        return false;
    }
    if (m_progressShown) {
        m_lblStatus->setText(statusText);
    }
    return true;
}

void frmMain::showScanProgress() {
    if (!m_runner.isWaiting() || m_scanClock.elapsed() < kProgressAfterMs) {
        return;
    }
    m_progressShown = true;
    m_lblStatus->setText(ScanProgressText(m_scanStatus, m_runner.progress()));
}

bool frmMain::typeWhileScanning(const QKeyEvent* event) {
    if (m_txtFile->isReadOnly() || !WouldEdit(*m_txtFile, *event)) {
        return false;
    }
    // The box is disabled while the command runs; the key ends the command, and the box, enabled again, takes it
    // as typed. Its change handling then starts on the new path.
    abandonCommand();
    SetBusy(false);
    m_txtFile->setFocus(Qt::OtherFocusReason);
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                   static_cast<quint16>(event->count()));
    QCoreApplication::sendEvent(m_txtFile, &copy);
    return true;
}

void frmMain::endClientAreaBelow(const QWidget* control) {
    const QRect rect = control->geometry();
    setFixedHeight(rect.y() + rect.height() + TwipsToPixels(180));
}

} // namespace quorvix::mainwindow
