#include "icon/frm_icon.h"

#include "platform/file_dialog.h"
#include "platform/file_names.h"
#include "shared/path_helpers.h"
#include "ui/form_style.h"
#include "ui/text_convert.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvix::icon {
namespace {

using ui::AddButton;
using ui::FixedFrame;
using ui::FixedFrameFlags;
using ui::LowerCaseIfSameFile;
using ui::MsSansSerif;
using ui::SetFixedFrame;
using ui::TrimmedSpaces;
using ui::TwipsRect;
using ui::TwipsToPixels;

const QString kIconFilter = QStringLiteral("Icon Files (sage.exe,sfw.exe)|sage.exe;sfw.exe");

} // namespace

frmIcon::frmIcon(QString& iconFile, platform::FileOpenDialog& fileDialog, QWidget* parent)
    : QDialog(parent, FixedFrameFlags(FixedFrame::Dialog)), m_iconFile(iconFile), m_fileDialog(fileDialog) {
    setObjectName(QStringLiteral("frmIcon"));
    setWindowTitle(QStringLiteral("File containing the Icon to be used for Sage Backup files"));
    setFont(MsSansSerif(8.25));
    SetFixedFrame(this, FixedFrame::Dialog, QSize(TwipsToPixels(6180), TwipsToPixels(1755)));
    setSizeGripEnabled(false);
    buildControls();

    m_txtPath->setText(m_iconFile);
    UpdateOkButton();
}

frmIcon::~frmIcon() = default;

void frmIcon::buildControls() {
    const auto label = [this](const char* name, const char* text, QRect rect) {
        auto* l = new QLabel(QLatin1String(text), this);
        l->setObjectName(QLatin1String(name));
        l->setFont(MsSansSerif(8.25, true));
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(rect);
        return l;
    };

    m_pathPrompt = label("Label2", "Please enter the path and filename of your Sage Line 50 program file",
                         TwipsRect(135, 120, 5865, 195));
    m_pathExample =
        label("Label3", R"(for example: C:\Program Files\Sage\Accounts\sage.exe)", TwipsRect(675, 360, 4785, 195));

    // Created in Tab order: Browse, OK, Cancel, then the path box.
    m_cmdBrowse = AddButton(this, "cmdBrowse", "Browse", TwipsRect(2160, 1200, 1215, 375),
                            "Press this button to browse for your Sage Line 50 program file.");
    m_cmdOK = AddButton(this, "cmdOK", "OK", TwipsRect(3480, 1200, 1215, 375),
                        "Press this button to carry out the association.");
    m_cmdOK->setDefault(true);
    m_cmdCancel = AddButton(this, "cmdCancel", "Cancel", TwipsRect(4800, 1200, 1215, 375),
                            "Press this button to cancel the association operation.");
    m_txtPath = new QLineEdit(this);
    m_txtPath->setObjectName(QStringLiteral("txtPath"));
    m_txtPath->setGeometry(TwipsRect(120, 720, 5895, 285));
    m_txtPath->setToolTip(QStringLiteral("Enter the path and filename of the program file whose icon you want to "
                                         "use for Sage backup files."));

    QWidget::setTabOrder(m_cmdBrowse, m_cmdOK);
    QWidget::setTabOrder(m_cmdOK, m_cmdCancel);
    QWidget::setTabOrder(m_cmdCancel, m_txtPath);
    m_cmdBrowse->setFocus(Qt::OtherFocusReason);

    connect(m_txtPath, &QLineEdit::textChanged, this, &frmIcon::UpdateOkButton);
    connect(m_cmdBrowse, &QPushButton::clicked, this, &frmIcon::cmdBrowseClick);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmIcon::cmdOKClick);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmIcon::cmdCancelClick);
}

void frmIcon::UpdateOkButton() {
    const QString text = m_txtPath->text();
    const QString extension = TrimmedSpaces(text).right(4).toLower();
    const bool iconSource =
        extension == QLatin1String(".exe") || extension == QLatin1String(".dll") || extension == QLatin1String(".ico");
    // The path as typed, untrimmed: it must name the file exactly.
    const bool exists = FileExists(platform::ToFileLayer(text));
    m_cmdOK->setEnabled(iconSource && exists);
}

void frmIcon::keyPressEvent(QKeyEvent* event) {
    // Esc is Cancel's key; closing the window by the system's close command does not go through Cancel.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_cmdCancel->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmIcon::cmdBrowseClick() {
    platform::OpenFileRequest request;
    request.filter = kIconFilter;
    // The box's text chooses the folder shown; the earlier pick gives only the name the dialog holds, since its
    // folder would take the dialog there instead. A box that names nothing leaves the earlier pick whole.
    const QString box = m_txtPath->text();
    request.initialFolder = box;
    request.fileName = TrimmedSpaces(box).isEmpty() ? m_dialogFileName : QFileInfo(m_dialogFileName).fileName();
    request.fileMustExist = true;
    const QString chosen = m_fileDialog.getOpenFileName(this, request);
    // A cancelled dialog keeps the name it held during this display, or none, and the box receives it.
    if (!chosen.isEmpty()) {
        m_dialogFileName = chosen;
    }
    m_txtPath->setText(LowerCaseIfSameFile(TrimmedSpaces(m_dialogFileName)));
}

void frmIcon::cmdOKClick() {
    m_iconFile = LowerCaseIfSameFile(TrimmedSpaces(m_txtPath->text()));
    done(QDialog::Accepted);
}

void frmIcon::cmdCancelClick() {
    m_iconFile.clear();
    done(QDialog::Rejected);
}

} // namespace quorvix::icon
