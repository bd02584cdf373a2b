// The main window, driven as a user drives it: start-up, typing, Browse, dropping files, Refresh, Contents, the
// keys.

#include "backup_builder.h"
#include "engine/backup_info.h"
#include "engine/contents_listing.h"
#include "engine/data_version.h"
#include "engine/list_file.h"
#include "fake_platform.h"
#include "folder_snapshot.h"
#include "fs/file_system.h"
#include "gui_test_main.h"
#include "main_window_fixture.h"
#include "mainwindow/frm_main.h"
#include "shared/file_helpers.h"
#include "ui/product_identity.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

using quorvix::mainwindow::frmMain;
using quorvix::test::DataBuilder;
using quorvix::test::FakeBeeper;
using quorvix::test::FakeFileDialog;
using quorvix::test::FakeMessageBoxes;
using quorvix::test::HeaderFields;
using quorvix::test::TempDir;

namespace {

constexpr int kTwipsPerPixel = 15;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Bytes of a path for the engine and the builder (the test folders are ASCII).
std::string bytes(const QString& s) {
    return s.toStdString();
}

const char* const kButtons[] = {"cmdBrowse", "cmdRead", "cmdFiles", "cmdAssoc", "cmdAbout", "cmdExit", "cmdLoad"};

// Version bytes whose key the version table knows.
constexpr std::uint8_t kVersionByte0 = 0x34;
constexpr std::uint8_t kVersionByte1 = 0x59;

std::string backupData() {
    return DataBuilder()
        .entry("\\ACCDATA\\HEADER.DTA")
        .filler(400)
        .versionEntry(kVersionByte0, kVersionByte1)
        .filler(400)
        .entry("\\ACCDATA\\SPLITS.DTA")
        .zeros(600)
        .filler(40)
        .entry("\\ACCDATA\\CAF\xC9.DTA") // a Windows-1252 letter in a stored name
        .filler(300)
        .str();
}

HeaderFields header() {
    HeaderFields fields;
    fields.company = "Caf\xE9 \x80uro Trading Ltd"; // Windows-1252: e acute, euro sign
    fields.description = "Month end backup";
    return fields;
}

// The window under test with its scripted dialog, built and started as the program does.
struct Fixture : quorvix::test::MainWindowFixture {
    using MainWindowFixture::MainWindowFixture;

    QString desc() const { return get<QPlainTextEdit>("txtDesc")->toPlainText(); }
    bool enabled(const char* name) const { return get(name)->isEnabled(); }
    bool displayEmpty() const {
        return text("lblProg").isEmpty() && text("lblName").isEmpty() && text("lblDisk").isEmpty() &&
               text("lblStatus").isEmpty() && desc().isEmpty();
    }
};

// What the window shows at one moment, taken from inside a command.
struct Snapshot {
    QString status;
    QString version;
    QString caption;
    bool listVisible = false;
    bool anyEnabled = false;
};

// Records the window's state each time the status line is painted, which happens at the repaints that the
// commands force while they run. A hook may act on a snapshot (close the window, say).
class PaintWatcher : public QObject {
public:
    PaintWatcher(const Fixture& f, std::function<void(const Snapshot&)> hook = {})
        : m_fixture(f), m_hook(std::move(hook)) {
        f.get("lblStatus")->installEventFilter(this);
    }
    std::vector<Snapshot> snapshots;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            Snapshot s;
            s.status = m_fixture.text("lblStatus");
            s.version = m_fixture.text("lblProg");
            s.caption = m_fixture.text("Label5");
            s.listVisible = m_fixture.lstFiles()->isVisible();
            s.anyEnabled = m_fixture.txtFile()->isEnabled();
            for (const char* b : kButtons) {
                s.anyEnabled = s.anyEnabled || m_fixture.enabled(b);
            }
            snapshots.push_back(s);
            if (m_hook) {
                m_hook(s);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const Fixture& m_fixture;
    std::function<void(const Snapshot&)> m_hook;
};

// Works in another folder for the life of the object.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : m_home(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(m_home); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path m_home;
};

std::string engineVersion(const std::string& path) {
    return quorvix::GetDataVersion(path);
}

// What the window made of a drag: whether it took it on entering, on moving and at the drop, and how.
struct DropOutcome {
    bool entered = false;
    bool moved = false;
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags \p data from another program to \p at (window coordinates) and drops it there. Each event goes to the
// control under the point, and from there up to the window, as Qt delivers it. Shift is held, so the file
// manager proposes to move the file.
DropOutcome dragAndDrop(QWidget* window, QPoint at, const QMimeData& data, Qt::DropActions actions) {
    QWidget* target = window->childAt(at);
    if (target == nullptr) {
        target = window;
    }
    const QPoint local = target == window ? at : target->mapFrom(window, at);
    DropOutcome outcome;
    QDragEnterEvent enter(local, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &enter);
    outcome.entered = enter.isAccepted();
    QDragMoveEvent move(local, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &move);
    outcome.moved = move.isAccepted();
    QDropEvent drop(QPointF(local), actions, &data, Qt::NoButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &drop);
    outcome.dropped = drop.isAccepted();
    outcome.action = drop.dropAction();
    return outcome;
}

quorvix::BackupInfo engineListing(const std::string& path) {
    quorvix::BackupInfo info;
    quorvix::ListBackupContents(path, info);
    return info;
}

QString fromCp1252(const std::string& s) {
    QString out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        out += b == 0x80 ? QChar(0x20AC) : QChar(b);
    }
    return out;
}

} // namespace

class TestFrmMain : public QObject {
    Q_OBJECT

private slots:
    void designedLayout();
    void startUpWithoutPath();
    void startUpWithoutPath_data();
    void startUpWithCommandLine();
    void startUpWithCommandLine_data();
    void aBackupInAFolderOfAnyNameIsAnalysedAndListed();
    void typingAPathAnalysesAtTheLastKeystroke();
    void analyseResults();
    void analyseResults_data();
    void setBusyDuringAndAfterAnalyse();
    void browse();
    void dropFiles();
    void dropFiles_data();
    void contentsWritesTheListFile();
    void contentsOfAFailingListing();
    void listFileThatCannotBeWritten();
    void contentsNeverReplacesWhatIsNotItsList();
    void statusToolTipSaysWhyAFileIsNotAvailable();
    void refreshInContentsMode();
    void windowClosedWhileContentsWaits();
    void windowClosedWhileContentsWaits_data();
    void enterAndEscape();
};

void TestFrmMain::designedLayout() {
    // Before start-up: the designed client area, and the list box at its designed place.
    FakeFileDialog dialog;
    FakeMessageBoxes messages;
    FakeBeeper beeper;
    const frmMain designed(dialog, messages, beeper);
    QCOMPARE(designed.size(), QSize(7365 / kTwipsPerPixel, 5055 / kTwipsPerPixel));
    QCOMPARE(designed.findChild<QWidget*>("lstFiles")->geometry(),
             QRect(3240 / kTwipsPerPixel, 1440 / kTwipsPerPixel, 1815 / kTwipsPerPixel, 840 / kTwipsPerPixel));
    QVERIFY(designed.findChild<QWidget*>("lstFiles")->isHidden());

    // After start-up without a path, every other control is where it was designed.
    const Fixture f(QString(), false);
    frmMain* w = f.window.get();

    QCOMPARE(w->windowTitle(), QStringLiteral("Velmor Sage 50 Orvanta"));
    QCOMPARE(w->minimumSize(), w->maximumSize()); // fixed border
    QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!w->windowIcon().isNull());
    QCOMPARE(w->palette().color(QPalette::Window), QColor(192, 255, 192));

    struct Control {
        const char* name;
        QString text;
        int left, top, width, height; // twips
        QString toolTip;
    };
    const Control controls[] = {
        {"txtFile", "", 1200, 120, 6015, 285,
         "Enter the path and file name of the backup file that you want to analyse. e.g. C:\\Backups\\SAGEBACK.001"},
        {"cmdRead", "Refresh", 5160, 555, 975, 375,
         "Press this button to re-analyse the data in the current backup. This is very useful if you are analysing "
         "several floppies containing A:\\SAGEBACK.001"},
        {"cmdBrowse", "Browse", 6240, 555, 975, 375,
         "Press this button to browse for the backup file that you want to analyse."},
        {"cmdFiles", "Contents", 120, 2520, 975, 375,
         "Press this button to list the contents of the backup file. The list will also be written to a text file "
         "in the same folder as the backup file."},
        {"cmdAssoc", "Associate", 120, 3000, 975, 375,
         "Press this button to associate the 001 file type with this program. Once you have done this you can "
         "double click a Sage backup file to analyse it."},
        {"cmdAbout", "About", 120, 3480, 975, 375, "Press this button to display information about this program."},
        {"cmdExit", "Exit", 120, 3960, 975, 375, "Press this button to close the program down."},
        {"cmdLoad", "Load into the Vaultrix", 5400, 4515, 1815, 375,
         "Press this button to load this backup into the Zentro Vaultrix"},
        {"txtDesc", "", 1200, 2040, 6015, 2295, "The backup description is displayed here."},
        {"lblDisk", "", 1200, 600, 1215, 285,
         "If the backup was created on multiple floppy disks the disk number will be displayed here."},
        {"lblProg", "", 4200, 600, 615, 285,
         "The version of the Sage 50 program that created the backup is displayed here."},
        {"lblStatus", "", 1200, 1080, 6015, 285, "Information about the backup file is displayed here."},
        {"lblName", "", 1200, 1560, 6015, 285, "The Line 50 Company Name is displayed here."},
        {"lblVaultrix", "", 1200, 4560, 3975, 285,
         "The current status of the Zentro Line 50 Vaultrix is displayed here."},
    };
    for (const Control& c : controls) {
        QWidget* widget = f.get(c.name);
        const QRect expected(c.left / kTwipsPerPixel, c.top / kTwipsPerPixel, c.width / kTwipsPerPixel,
                             c.height / kTwipsPerPixel);
        QVERIFY2(widget->geometry() == expected, c.name);
        QVERIFY2(widget->toolTip() == c.toolTip, c.name);
        QString text;
        if (auto* b = qobject_cast<QPushButton*>(widget)) {
            text = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(widget)) {
            text = l->text();
            QVERIFY2(l->palette().color(QPalette::Window) == QColor(255, 255, 192), c.name);
            QVERIFY2(!l->font().bold() && l->frameShape() != QFrame::NoFrame, c.name);
        }
        QVERIFY2(text == c.text, c.name);
    }
    QCOMPARE(f.get("txtDesc")->palette().color(QPalette::Base), QColor(255, 255, 192));
    QCOMPARE(f.get("lstFiles")->palette().color(QPalette::Base), QColor(255, 255, 192));
    QVERIFY(f.get<QPlainTextEdit>("txtDesc")->isReadOnly());
    QVERIFY(f.get<QPushButton>("cmdBrowse")->isDefault());

    // Caption labels: bold, on the window's background, at their designed place and as large as their text.
    const std::tuple<const char*, const char*, int, int> captions[] = {
        {"Label1", "File Name", 120, 165}, {"Label7", "Part", 120, 645},     {"Label4", "Sage 50 Version", 2760, 645},
        {"Label2", "Status", 120, 1125},   {"Label6", "Company", 120, 1605}, {"Label5", "Description", 120, 2160},
        {"Label3", "Vaultrix", 120, 4605},
    };
    for (const auto& [name, text, left, top] : captions) {
        auto* label = f.get<QLabel>(name);
        QVERIFY2(label->text() == QLatin1String(text), name);
        QVERIFY2(label->pos() == QPoint(left / kTwipsPerPixel, top / kTwipsPerPixel), name);
        QVERIFY2(label->font().bold() && !label->autoFillBackground(), name);
        QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()), name);
        QVERIFY2(label->focusPolicy() == Qt::NoFocus, name);
    }

    // Tab order: the file box, then the buttons top to bottom; the description box is no Tab stop.
    const char* const tabOrder[] = {"txtFile",  "cmdRead",  "cmdBrowse", "cmdFiles",
                                    "cmdAssoc", "cmdAbout", "cmdExit",   "cmdLoad"};
    QWidget* at = f.get("txtFile");
    for (const char* name : tabOrder) {
        QVERIFY2(at == f.get(name), name);
        QVERIFY2(at->focusPolicy() & Qt::TabFocus, name);
        at = at->nextInFocusChain();
        while ((at->focusPolicy() & Qt::TabFocus) == 0 && at != f.get("txtFile")) {
            at = at->nextInFocusChain();
        }
    }
    QVERIFY(!(f.get("txtDesc")->focusPolicy() & Qt::TabFocus));
}

void TestFrmMain::startUpWithoutPath_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("countryName");
    QTest::addColumn<QString>("countryCode");
    QTest::addColumn<QString>("regionCode");
    QTest::newRow("United Kingdom") << QByteArray("en_GB.UTF-8") << "United Kingdom"
                                    << "44"
                                    << "GB";
    QTest::newRow("New Zealand") << QByteArray("en_NZ.UTF-8") << "New Zealand"
                                 << "64"
                                 << "AU";
    QTest::newRow("Australia") << QByteArray("en_AU.UTF-8") << "Australia"
                               << "61"
                               << "AU";
    QTest::newRow("United States") << QByteArray("en_US.UTF-8") << "United States"
                                   << "1"
                                   << "GB";
    QTest::newRow("no country") << QByteArray("C") << ""
                                << ""
                                << "GB";
}

void TestFrmMain::startUpWithoutPath() {
    QFETCH(QByteArray, locale);
    QFETCH(QString, countryName);
    QFETCH(QString, countryCode);
    QFETCH(QString, regionCode);
    const QByteArray saved = qgetenv("LC_ALL");
    qputenv("LC_ALL", locale);
    const Fixture f;
    qputenv("LC_ALL", saved);

    const quorvix::ui::ProductIdentity& product = f.window->productIdentity();
    // On Windows the user's locale is the system's, fixed as the process starts (test_locale_win tries it).
    if (QSysInfo::kernelType() != QLatin1String("winnt")) {
        QCOMPARE(qs(product.CountryName), countryName);
        QCOMPARE(qs(product.CountryCode), countryCode);
        QCOMPARE(qs(product.RegionCode), regionCode);
    }
    QVERIFY(!product.MakerWebAddress.empty() && !product.MakerEmailAddress.empty() &&
            !product.UpdateServerHost.empty());

    // The client area ends 180 twips below the description box; the companion row is cut off.
    const QRect desc = f.get("txtDesc")->geometry();
    QCOMPARE(f.window->height(), 4515 / kTwipsPerPixel);
    QCOMPARE(f.window->height(), desc.bottom() + 1 + 180 / kTwipsPerPixel);
    QCOMPARE(f.window->width(), 7365 / kTwipsPerPixel);
    QVERIFY(f.get("lblVaultrix")->geometry().top() >= f.window->height());
    QVERIFY(f.get("cmdLoad")->geometry().top() >= f.window->height());

    QCOMPARE(f.lstFiles()->geometry(), desc);
    QVERIFY(!f.lstFiles()->isVisible());
    QCOMPARE(f.window->CompanionState(), 0);
    QVERIFY(!f.enabled("cmdFiles"));
    QVERIFY(!f.enabled("cmdLoad"));
    for (const char* name : {"cmdBrowse", "cmdRead", "cmdAssoc", "cmdAbout", "cmdExit", "txtFile"}) {
        QVERIFY2(f.enabled(name) && f.get(name)->isVisible(), name);
    }
    QVERIFY(!f.txtFile()->isReadOnly());
    QVERIFY(f.displayEmpty());
}

void TestFrmMain::startUpWithCommandLine_data() {
    // "{dir}" stands for a folder holding SAGEBACK.001 and "My Backups/SAGEBACK.001".
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("analysed");
    QTest::newRow("quoted, as Explorer passes it") << "\"{dir}/SAGEBACK.001\""
                                                   << "{dir}/SAGEBACK.001" << true;
    QTest::newRow("quoted, with spaces around") << "   \"{dir}/SAGEBACK.001\"  "
                                                << "{dir}/SAGEBACK.001" << true;
    QTest::newRow("unquoted, as a file manager passes it") << "{dir}/My Backups/SAGEBACK.001"
                                                           << "{dir}/My Backups/SAGEBACK.001" << true;
    QTest::newRow("quoted, spaces in the folder") << "\"{dir}/My Backups/SAGEBACK.001\""
                                                  << "{dir}/My Backups/SAGEBACK.001" << true;
    QTest::newRow("followed by a further argument") << "\"{dir}/SAGEBACK.001\" /extra"
                                                    << "{dir}/SAGEBACK.001\" /extra" << false;
    QTest::newRow("spaces inside the quotes are kept") << "\" {dir}/SAGEBACK.001 \""
                                                       << " {dir}/SAGEBACK.001 " << false;
    QTest::newRow("a file that does not exist") << "{dir}/MISSING.001"
                                                << "{dir}/MISSING.001" << false;
    QTest::newRow("only spaces") << "    "
                                 << "" << false;
    QTest::newRow("two double quotes") << "\"\""
                                       << "" << false;
    QTest::newRow("one double quote") << "\""
                                      << "" << false;
}

// A user called Zoë with her backups in "Données": names that no ANSI code page holds whole reach the file layer
// as they are, from the file box to the list file.
void TestFrmMain::aBackupInAFolderOfAnyNameIsAnalysedAndListed() {
    const TempDir dir;
    const std::string folder =
        dir.file("Donn\u00e9es/Zo\u00eb \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u65e5\u672c\u8a9e");
    std::filesystem::create_directories(quorvix::fs::ToNativePath(folder));
    const std::string path = folder + "/SAGEBACK.001";
    quorvix::test::WriteBackup(path, header(), backupData());

    const Fixture f(qs(path));
    QCOMPARE(f.txtFile()->text(), qs(path));
    QCOMPARE(f.text("lblStatus"), QStringLiteral("File is a single part .001 backup"));
    QCOMPARE(f.text("lblName"), QStringLiteral("Caf\u00e9 \u20acuro Trading Ltd"));
    QVERIFY(f.enabled("cmdFiles"));
    f.click("cmdFiles");
    const std::string listPath = quorvix::ListFilePath(path);
    QCOMPARE(f.lstFiles()->toolTip(), QStringLiteral("This list has been written to ") + qs(listPath));
    QCOMPARE(f.lstFiles()->count(), static_cast<int>(f.window->backupInfo().ContentsCount));
    QVERIFY(f.lstFiles()->count() > 0);
    QCOMPARE(quorvix::ReadTextFile(listPath), quorvix::ListFileText(f.window->backupInfo()));
}

void TestFrmMain::startUpWithCommandLine() {
    QFETCH(QString, commandLine);
    QFETCH(QString, box);
    QFETCH(bool, analysed);
    const TempDir dir;
    std::filesystem::create_directories(dir.file("My Backups"));
    quorvix::test::WriteBackup(dir.file("SAGEBACK.001"), header(), backupData());
    quorvix::test::WriteBackup(dir.file("My Backups/SAGEBACK.001"), header(), backupData());
    const QString folder = qs(dir.path());
    commandLine.replace(QLatin1String("{dir}"), folder);
    box.replace(QLatin1String("{dir}"), folder);

    Fixture f(commandLine, false);
    // The start-up sequence ran before the window was shown; the path's analysis waits for it, so that a backup
    // whose first read stalls never keeps the window away.
    QCOMPARE(f.txtFile()->text(), box);
    const bool commandLineMode = !box.trimmed().isEmpty();
    QCOMPARE(f.get("cmdBrowse")->isHidden(), commandLineMode);
    QCOMPARE(f.get("cmdAssoc")->isHidden(), commandLineMode);
    QCOMPARE(f.txtFile()->isReadOnly(), commandLineMode);
    QCOMPARE(bool(f.txtFile()->focusPolicy() & Qt::TabFocus), !commandLineMode);
    if (commandLineMode) {
        QCOMPARE(f.txtFile()->palette().color(QPalette::Base), QColor(255, 255, 192));
    }
    QVERIFY(f.displayEmpty());
    QVERIFY(!f.enabled("cmdFiles") && !f.enabled("cmdLoad"));

    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QTRY_VERIFY(!f.window->isScanning());
    if (analysed) {
        QCOMPARE(f.text("lblStatus"), QStringLiteral("File is a single part .001 backup"));
        QCOMPARE(f.text("lblDisk"), QStringLiteral("Part 1 of 1"));
        QCOMPARE(f.text("lblName"), QStringLiteral("Café €uro Trading Ltd"));
        QCOMPARE(f.desc(), QStringLiteral("Month end backup"));
        QCOMPARE(f.text("lblProg"), qs(engineVersion(bytes(box))));
        QVERIFY(!f.text("lblProg").isEmpty());
    } else {
        QVERIFY(f.displayEmpty());
    }
    QCOMPARE(f.enabled("cmdFiles"), analysed);
    QVERIFY(!f.enabled("cmdLoad"));
    QCOMPARE(f.get("cmdBrowse")->isVisible(), !commandLineMode);
    QCOMPARE(f.get("cmdAssoc")->isVisible(), !commandLineMode);
    if (commandLineMode) {
        // Refresh still analyses the path that was passed; the engine trims it.
        f.click("cmdRead");
        if (box.endsWith(QLatin1String("MISSING.001"))) {
            QCOMPARE(f.text("lblStatus"), QStringLiteral("File ") + box + QStringLiteral(" not found"));
            QCOMPARE(f.text("lblProg"), QStringLiteral("?"));
        }
        QCOMPARE(f.txtFile()->text(), box);
        QVERIFY(f.get("cmdBrowse")->isHidden() && f.get("cmdAssoc")->isHidden() && f.txtFile()->isReadOnly());
    }
}

void TestFrmMain::typingAPathAnalysesAtTheLastKeystroke() {
    const TempDir dir;
    const std::string path = dir.file("SAGEBACK.001");
    quorvix::test::WriteBackup(path, header(), backupData());
    const Fixture f;
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.txtFile()->setFocus();

    const QString full = qs(path);
    for (qsizetype i = 0; i < full.size(); ++i) {
        QTest::keyClick(f.txtFile(), full.at(i).toLatin1());
        QCOMPARE(f.txtFile()->text(), full.left(i + 1));
        if (i + 1 < full.size()) {
            QVERIFY2(f.displayEmpty(), qPrintable(f.txtFile()->text()));
            QVERIFY(!f.enabled("cmdFiles"));
        }
    }
    QCOMPARE(f.text("lblStatus"), QStringLiteral("File is a single part .001 backup"));
    QCOMPARE(f.text("lblDisk"), QStringLiteral("Part 1 of 1"));
    QCOMPARE(f.text("lblName"), fromCp1252(header().company));
    QCOMPARE(f.desc(), qs(header().description));
    QCOMPARE(f.text("lblProg"), qs(quorvix::VersionForKey(quorvix::VersionKey(kVersionByte0, kVersionByte1))));
    QVERIFY(f.enabled("cmdFiles"));
    QVERIFY(!f.enabled("cmdLoad"));
    // The box keeps the keyboard through the analysis, so typing goes on.
    QVERIFY(f.txtFile()->hasFocus());

    QTest::keyClick(f.txtFile(), Qt::Key_Backspace);
    QVERIFY(f.displayEmpty());
    QVERIFY(!f.enabled("cmdFiles"));
    QTest::keyClick(f.txtFile(), '1');
    QCOMPARE(f.text("lblStatus"), QStringLiteral("File is a single part .001 backup"));
    // A trailing space: the box no longer names a file as it stands, so the display is cleared; Windows drops
    // trailing spaces from a name, so there it still names the file.
    QTest::keyClick(f.txtFile(), ' ');
    QCOMPARE(f.displayEmpty(), !std::filesystem::exists(std::filesystem::path(f.txtFile()->text().toStdWString())));
}

void TestFrmMain::analyseResults_data() {
    // "{dir}" stands for the folder that holds the fixtures, "{sep}" for the system's folder separator.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("version"); // "{engine}": what the version search finds
    QTest::addColumn<bool>("company");
    QTest::newRow("blank") << ""
                           << "File Name is Blank"
                           << ""
                           << "?" << false;
    QTest::newRow("spaces") << "   "
                            << "File Name is Blank"
                            << ""
                            << "?" << false;
    QTest::newRow("not a backup") << "{dir}/junk.001"
                                  << "File is not a Sage Backup"
                                  << ""
                                  << "?" << false;
    QTest::newRow("payroll") << "{dir}/payroll.001"
                             << "File is a Payroll Backup"
                             << ""
                             << "?" << false;
    QTest::newRow("missing") << "{dir}/none.001"
                             << "File {dir}/none.001 not found"
                             << ""
                             << "?" << false;
    QTest::newRow("no version record") << "{dir}/noversion.001"
                                       << "File is a single part .001 backup"
                                       << "Part 1 of 1"
                                       << "" << true;
    QTest::newRow("set with part 2 missing") << "{dir}/ACCOUNTS.001"
                                             << "File {dir}{sep}ACCOUNTS.002 not found"
                                             << "Part 1 of ?"
                                             << "{engine}" << true;
    QTest::newRow("complete set") << "{dir}/SET.001"
                                  << "File is a multi part .001 backup - other parts found"
                                  << "Part 1 of 3"
                                  << "{engine}" << true;
    QTest::newRow("surrounding spaces") << " {dir}/SET.001 "
                                        << "File is a multi part .001 backup - other parts found"
                                        << "Part 1 of 3"
                                        << "{engine}" << true;
}

void TestFrmMain::analyseResults() {
    QFETCH(QString, box);
    QFETCH(QString, status);
    QFETCH(QString, part);
    QFETCH(QString, version);
    QFETCH(bool, company);
    const TempDir dir;
    const std::string data = backupData();
    HeaderFields payroll = header();
    payroll.signature = "SAGEPAY";
    HeaderFields junk = header();
    junk.signature = "NOTSAGE";
    quorvix::test::WriteBackup(dir.file("payroll.001"), payroll, data);
    quorvix::test::WriteBackup(dir.file("junk.001"), junk, data);
    quorvix::test::WriteBackup(dir.file("noversion.001"), header(),
                               DataBuilder().entry("\\A\\B.DTA").filler(900).str());
    const auto set = quorvix::test::WritePartSet(dir.path(), "ACCOUNTS", header(), data, {700, 1200});
    std::filesystem::remove(set.at(1));
    quorvix::test::WritePartSet(dir.path(), "SET", header(), data, {700, 1200});
    box.replace(QLatin1String("{dir}"), qs(dir.path()));
    status.replace(QLatin1String("{dir}"), qs(dir.path()));
    // A part's name made from the first part's is joined with the system's own separator.
    status.replace(QLatin1String("{sep}"), QDir::separator());
    if (version == QLatin1String("{engine}")) {
        version = qs(engineVersion(bytes(box)));
        QVERIFY(!version.isEmpty());
    }

    Fixture f;
    f.txtFile()->setText(box);
    f.click("cmdRead");
    QCOMPARE(f.text("lblStatus"), status);
    QCOMPARE(f.text("lblDisk"), part);
    QCOMPARE(f.text("lblProg"), version);
    QCOMPARE(f.text("lblName").isEmpty(), !company);
    QCOMPARE(f.desc().isEmpty(), !company);
    QCOMPARE(f.enabled("cmdFiles"), company);
    QVERIFY(!f.enabled("cmdLoad"));
}

void TestFrmMain::setBusyDuringAndAfterAnalyse() {
    const TempDir dir;
    const std::string path = dir.file("SAGEBACK.001");
    quorvix::test::WriteBackup(path, header(), backupData());
    quorvix::test::WriteFile(dir.file("junk.001"), std::string(400, 'x'));
    const Fixture f(qs(path));

    for (const bool valid : {true, false}) {
        if (!valid) {
            // Refresh on a box that no longer names a backup: the command still runs, and Contents stays off.
            f.txtFile()->setText(qs(dir.file("junk.001")));
        }
        PaintWatcher watcher(f);
        f.click("cmdRead");
        // The one forced repaint shows the headers' results while the version search has yet to run, with
        // every control disabled.
        QVERIFY(!watcher.snapshots.empty());
        const Snapshot& during = watcher.snapshots.front();
        QVERIFY(!during.anyEnabled);
        QCOMPARE(during.version, QStringLiteral("?"));
        QCOMPARE(during.status, f.text("lblStatus"));

        for (const char* name : {"cmdRead", "cmdAbout", "cmdExit", "txtFile"}) {
            QVERIFY2(f.enabled(name), name);
        }
        QCOMPARE(f.enabled("cmdFiles"), valid);
        QVERIFY(!f.enabled("cmdLoad"));
        // Hidden in command-line mode, and still hidden: SetBusy enables but never shows.
        QVERIFY(f.enabled("cmdBrowse") && f.get("cmdBrowse")->isHidden());
        QVERIFY(f.enabled("cmdAssoc") && f.get("cmdAssoc")->isHidden());
    }

    f.window->SetBusy(true);
    QVERIFY(!f.txtFile()->isEnabled());
    for (const char* name : kButtons) {
        QVERIFY2(!f.enabled(name), name);
    }
    QVERIFY(f.get("txtDesc")->isEnabled()); // not a command: left alone
}

void TestFrmMain::browse() {
    // Relative names, so that lower-casing a name touches only the names made here.
    const TempDir dir;
    const WorkingFolder here(dir.path());
    std::filesystem::create_directories("Backups");
    // Windows ignores letter case in names: there "backups" is "Backups", and every name is its lower-case form.
    const bool caseBlind = std::filesystem::exists("BACKUPS");
    quorvix::test::WriteBackup("Backups/SAGEBACK.001", header(), backupData());
    if (!caseBlind) {
        std::filesystem::create_directories("backups");
        quorvix::test::WriteBackup("backups/sageback.001", header(), backupData());
    }
    // A name whose lower-case form is the same file, as on a file system that ignores letter case.
    quorvix::test::WriteBackup("backups/same.001", header(), backupData());
    if (!caseBlind) {
        std::filesystem::create_symlink("same.001", "backups/SAME.001");
    }
    quorvix::test::WriteFile("notes.txt", "text");

    Fixture f;
    FakeFileDialog& dialog = f.dialog;
    const auto browseTo = [&](const QString& answer) {
        dialog.answers = QStringList{answer};
        f.click("cmdBrowse");
    };

    // First use, cancelled: nothing changes.
    browseTo(QString());
    QCOMPARE(f.txtFile()->text(), QString());
    QCOMPARE(dialog.requests.size(), std::size_t{1});
    QCOMPARE(dialog.requests.back().filter, QStringLiteral("Backup Files (*.001)|*.001"));
    QVERIFY(dialog.requests.back().fileMustExist);
    QCOMPARE(dialog.requests.back().fileName, QString());

    // Shown in lower case where the lower-case name is the chosen file, and analysed.
    browseTo(QStringLiteral("backups/SAME.001"));
    QCOMPARE(f.txtFile()->text(), QStringLiteral("backups/same.001"));
    QCOMPARE(f.text("lblStatus"), QStringLiteral("File is a single part .001 backup"));

    // The next use starts from the name returned last time; surrounding spaces go.
    browseTo(QStringLiteral("  backups/sageback.001  "));
    QCOMPARE(dialog.requests.back().fileName, QStringLiteral("backups/SAME.001"));
    QCOMPARE(f.txtFile()->text(), QStringLiteral("backups/sageback.001"));

    // Where letter case tells files apart, the chosen name is kept: its lower-case form is another file.
    browseTo(QStringLiteral("Backups/SAGEBACK.001"));
    QCOMPARE(f.txtFile()->text(),
             caseBlind ? QStringLiteral("backups/sageback.001") : QStringLiteral("Backups/SAGEBACK.001"));
    QCOMPARE(f.text("lblName"), fromCp1252(header().company));

    // Not a .001 file: ignored.
    f.txtFile()->setText(QStringLiteral("typed"));
    browseTo(QStringLiteral("notes.txt"));
    QCOMPARE(f.txtFile()->text(), QStringLiteral("typed"));

    // A cancel keeps the name the dialog held (notes.txt), which is tested again and ignored again.
    browseTo(QString());
    QCOMPARE(dialog.requests.back().fileName, QStringLiteral("notes.txt"));
    QCOMPARE(f.txtFile()->text(), QStringLiteral("typed"));

    // After a good choice a cancel puts that choice back into the box.
    browseTo(QStringLiteral("backups/sageback.001"));
    f.txtFile()->setText(QStringLiteral("typed again"));
    browseTo(QString());
    QCOMPARE(f.txtFile()->text(), QStringLiteral("backups/sageback.001"));
    QCOMPARE(f.text("lblStatus"), QStringLiteral("File is a single part .001 backup"));
}

void TestFrmMain::dropFiles_data() {
    // "{backup}" is a backup in a folder whose name has a space, "{junk}" a file that is not a backup, "{folder}"
    // a folder, "{missing}" a file that is not there, "{remote}" the backup as a file://HOST/share/... URL. Where: the
    // control under the drop point, or "" for a spot of the window with none.
    QTest::addColumn<QString>("start"); // "" (typing allowed), "command line" or "busy"
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("text"); // the plain text the drag carries besides
    QTest::addColumn<int>("actions");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("status"); // when accepted: the analysis of the first file
    QTest::addColumn<bool>("company");   // when accepted: the company name of {backup} shown

    const int any = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const QString single = QStringLiteral("File is a single part .001 backup");
    const QString notSage = QStringLiteral("File is not a Sage Backup");
    const QStringList backup{QStringLiteral("{backup}")};
    QTest::newRow("on the window") << ""
                                   << "" << backup << "{backup}" << any << true << single << true;
    QTest::newRow("on the file box") << ""
                                     << "txtFile" << backup << "{backup}" << any << true << single << true;
    QTest::newRow("on the description") << ""
                                        << "txtDesc" << backup << "{backup}" << any << true << single << true;
    QTest::newRow("on the company field") << ""
                                          << "lblName" << backup << "{backup}" << any << true << single << true;
    QTest::newRow("several: the first") << ""
                                        << "" << QStringList{"{backup}", "{junk}"} << "" << any << true << single
                                        << true;
    QTest::newRow("several, not a backup first: analysed as typed")
        << ""
        << "txtFile" << QStringList{"{junk}", "{backup}"} << "" << any << true << notSage << false;
    QTest::newRow("a folder") << ""
                              << "" << QStringList{"{folder}"} << "" << any << false << "" << false;
    QTest::newRow("a folder, then a backup")
        << ""
        << "txtFile" << QStringList{"{folder}", "{backup}"} << "" << any << false << "" << false;
    QTest::newRow("a file that is not there") << ""
                                              << "" << QStringList{"{missing}"} << "" << any << false << "" << false;
    QTest::newRow("a web address") << ""
                                   << "txtFile" << QStringList{"https://example.com/SAGEBACK.001"}
                                   << "https://example.com/SAGEBACK.001" << any << false << "" << false;
    QTest::newRow("a file on another machine")
        << ""
        << "txtFile" << QStringList{"{remote}"} << "" << any << false << "" << false;
    QTest::newRow("a path as plain text, on the file box")
        << ""
        << "txtFile" << QStringList() << "{backup}" << any << false << "" << false;
    QTest::newRow("offered only to move") << ""
                                          << "" << backup << "" << int(Qt::MoveAction) << false << "" << false;
    QTest::newRow("started with a path, on the box")
        << "command line"
        << "txtFile" << backup << "{backup}" << any << false << "" << false;
    QTest::newRow("started with a path, on the window") << "command line"
                                                        << "" << backup << "{backup}" << any << false << "" << false;
    QTest::newRow("while a command runs") << "busy"
                                          << "txtFile" << backup << "{backup}" << any << false << "" << false;
}

void TestFrmMain::dropFiles() {
    QFETCH(QString, start);
    QFETCH(QString, where);
    QFETCH(QStringList, urls);
    QFETCH(QString, text);
    QFETCH(int, actions);
    QFETCH(bool, accepted);
    QFETCH(QString, status);
    QFETCH(bool, company);
    const TempDir dir;
    std::filesystem::create_directories(dir.file("Dropped Backups"));
    HeaderFields dropped = header();
    dropped.company = "Dropped Trading Ltd";
    const std::string backupPath = dir.file("Dropped Backups/SAGEBACK.001");
    quorvix::test::WriteBackup(backupPath, dropped, backupData());
    quorvix::test::WriteFile(dir.file("junk.txt"), std::string(400, 'x'));
    const std::string started = dir.file("STARTED.001");
    quorvix::test::WriteBackup(started, header(), backupData());
    const std::pair<QString, std::string> places[] = {{QStringLiteral("{backup}"), backupPath},
                                                      {QStringLiteral("{junk}"), dir.file("junk.txt")},
                                                      {QStringLiteral("{folder}"), dir.file("Dropped Backups")},
                                                      {QStringLiteral("{missing}"), dir.file("MISSING.001")}};
    // The backup on another machine: its path's first folder as the host. Where a path has no drive, "//tmp/x" is
    // "/tmp/x", so the URL's local file is the backup itself once the host is read as a folder.
    QUrl remote = QUrl::fromLocalFile(qs(backupPath));
    const QString local = remote.path();
    const qsizetype firstFolderEnd = local.indexOf(QLatin1Char('/'), 1);
    const QString firstFolder = local.mid(1, firstFolderEnd - 1);
    remote.setHost(firstFolder.contains(QLatin1Char(':')) ? QStringLiteral("server") : firstFolder);
    remote.setPath(local.mid(firstFolderEnd));
    QVERIFY2(remote.isLocalFile() && !remote.host().isEmpty(), qPrintable(remote.toString()));
    QVERIFY(firstFolder.contains(QLatin1Char(':')) || QFileInfo::exists(remote.toLocalFile()));
    QList<QUrl> dragged;
    for (const QString& url : urls) {
        const auto* const place =
            std::find_if(std::begin(places), std::end(places), [&](const auto& p) { return p.first == url; });
        if (place != std::end(places)) {
            dragged.append(QUrl::fromLocalFile(qs(place->second)));
        } else {
            dragged.append(url == QLatin1String("{remote}") ? remote : QUrl(url));
        }
    }
    for (const auto& [name, path] : places) {
        text.replace(name, qs(path));
    }
    QMimeData data;
    if (!dragged.isEmpty()) {
        data.setUrls(dragged);
    }
    if (!text.isEmpty()) {
        data.setText(text); // as file managers add; the box would insert it where it is dropped
    }

    const Fixture f(start == QLatin1String("command line") ? qs(started) : QString());
    if (start == QLatin1String("busy")) {
        f.window->SetBusy(true);
    }
    const QString boxBefore = f.txtFile()->text();
    const QString statusBefore = f.text("lblStatus");
    const QString companyBefore = f.text("lblName");
    QWidget* control = where.isEmpty() ? nullptr : f.get(qPrintable(where));
    const QPoint at = control == nullptr ? QPoint(4, f.window->height() - 4) : control->geometry().center();
    QWidget* under = f.window->childAt(at);
    QVERIFY(control == nullptr ? under == nullptr : under == control || control->isAncestorOf(under));

    const DropOutcome outcome = dragAndDrop(f.window.get(), at, data, Qt::DropActions(actions));
    QCOMPARE(outcome.entered, accepted);
    QCOMPARE(outcome.moved, accepted);
    QCOMPARE(outcome.dropped, accepted);
    QCoreApplication::processEvents();
    if (!accepted) {
        QCOMPARE(f.txtFile()->text(), boxBefore);
        QCOMPARE(f.text("lblStatus"), statusBefore);
        QCOMPARE(f.text("lblName"), companyBefore);
        return;
    }
    // Copied, never moved: the file manager keeps the file.
    QCOMPARE(outcome.action, Qt::CopyAction);
    QTRY_COMPARE(f.txtFile()->text(), QDir::toNativeSeparators(dragged.front().toLocalFile()));
    QCOMPARE(f.text("lblStatus"), status);
    QCOMPARE(f.text("lblName"), company ? qs(dropped.company) : QString());
    QCOMPARE(f.enabled("cmdFiles"), company);
    if (company) {
        QCOMPARE(f.text("lblProg"), qs(engineVersion(backupPath)));
    }
}

void TestFrmMain::contentsWritesTheListFile() {
    const TempDir dir;
    const std::string path = dir.file("SAGEBACK.001");
    quorvix::test::WriteBackup(path, header(), backupData());
    const std::string listPath = dir.file("SAGEBACK.txt");
    // An older list of this program's, longer than the new one: it must go whole.
    std::string older = "60 file names found - Max name size is 18";
    for (int i = 0; i < 60; ++i) {
        older += "\r\n\\ACCDATA\\OLDER" + std::to_string(i) + ".DTA";
    }
    quorvix::test::WriteFile(listPath, older);
    const quorvix::BackupInfo expected = engineListing(path);
    QVERIFY(expected.ContentsCount >= 3);

    const Fixture f(qs(path));
    for (int run = 0; run < 2; ++run) {
        PaintWatcher watcher(f);
        f.click("cmdFiles");

        // Inside the command: the notice first, then the summary, both while every control is disabled.
        QVERIFY(watcher.snapshots.size() >= 2);
        QCOMPARE(watcher.snapshots.at(0).status, QStringLiteral("Analysing File - Please Wait ..."));
        QCOMPARE(watcher.snapshots.at(0).caption, QStringLiteral("Description"));
        QCOMPARE(watcher.snapshots.at(1).status, qs(expected.ContentsLines.at(0)));
        for (const Snapshot& s : watcher.snapshots) {
            QVERIFY(!s.anyEnabled && !s.listVisible);
        }

        QCOMPARE(f.text("lblStatus"), qs(expected.ContentsLines.at(0)));
        QVERIFY(f.text("lblStatus").contains(QLatin1String("are CORRUPT")) ||
                f.text("lblStatus").contains(QLatin1String("is CORRUPT")));
        QCOMPARE(f.text("Label5"), QStringLiteral("Contents"));
        QVERIFY(f.lstFiles()->isVisible());
        QVERIFY(!f.get("txtDesc")->isVisibleTo(f.window.get()) ||
                f.lstFiles()->geometry() == f.get("txtDesc")->geometry());
        QCOMPARE(f.lstFiles()->count(), static_cast<int>(expected.ContentsCount));
        // A damaged entry's line stands out in the report's red; the others keep the list's own colour.
        const QColor plain = f.lstFiles()->palette().color(QPalette::Text);
        for (int i = 0; i < f.lstFiles()->count(); ++i) {
            const QListWidgetItem* item = f.lstFiles()->item(i);
            QCOMPARE(item->text(), fromCp1252(expected.ContentsLines.at(static_cast<std::size_t>(i) + 1)));
            const bool damaged = item->text().contains(QLatin1String("<== CORRUPT"));
            const QBrush brush = item->foreground();
            QCOMPARE(brush.style() == Qt::NoBrush ? plain : brush.color(), damaged ? QColor(0xa8, 0x30, 0x2c) : plain);
        }
        QVERIFY(f.lstFiles()->item(2)->text().contains(QLatin1String("<== CORRUPT")));
        QVERIFY(f.lstFiles()->item(3)->text().startsWith(QStringLiteral("\\ACCDATA\\CAFÉ.DTA")));
        QCOMPARE(f.lstFiles()->toolTip(), QStringLiteral("This list has been written to ") + qs(listPath));

        // The file holds the summary and every entry, joined with CR LF, bytes as stored.
        QCOMPARE(quorvix::ReadTextFile(listPath), quorvix::ListFileText(expected));
        QVERIFY(quorvix::ReadTextFile(listPath).find("\\ACCDATA\\CAF\xC9.DTA") != std::string::npos);

        // The window's own fields are the last Analyse's.
        QCOMPARE(f.text("lblName"), fromCp1252(header().company));
        QCOMPARE(f.desc(), qs(header().description));
        QVERIFY(f.enabled("cmdFiles") && f.enabled("cmdRead") && !f.enabled("cmdLoad"));
    }
}

void TestFrmMain::contentsOfAFailingListing() {
    const TempDir dir;
    const std::string data = backupData();
    const auto parts = quorvix::test::WritePartSet(dir.path(), "ACCOUNTS", header(), data, {700, 1200});
    quorvix::test::WriteFile(parts.at(2), std::string(100, 'x')); // part 3 too short
    const Fixture f(qs(parts.at(0)));
    QVERIFY(f.enabled("cmdFiles"));
    const quorvix::BackupInfo expected = engineListing(parts.at(0));

    f.click("cmdFiles");
    const QString error = QStringLiteral("File ") + qs(parts.at(2)) + QStringLiteral(" is too short");
    QCOMPARE(f.text("lblStatus"), error);
    QVERIFY(expected.ContentsCount > 0);
    QCOMPARE(f.lstFiles()->count(), static_cast<int>(expected.ContentsCount));
    QVERIFY(f.lstFiles()->isVisible());
    const std::string listPath = dir.file("ACCOUNTS.txt");
    QCOMPARE(f.lstFiles()->toolTip(), QStringLiteral("This list has been written to ") + qs(listPath));
    const std::string written = quorvix::ReadTextFile(listPath);
    QCOMPARE(qs(written.substr(0, written.find("\r\n"))), error);
    QCOMPARE(written, quorvix::ListFileText(expected));
}

void TestFrmMain::listFileThatCannotBeWritten() {
    const TempDir dir;
    const std::string path = dir.file("SAGEBACK.001");
    quorvix::test::WriteBackup(path, header(), backupData());
    // A folder where the list file should go: nothing can replace it, not even as the superuser.
    std::filesystem::create_directories(dir.file("SAGEBACK.txt"));
    const Fixture f(qs(path));

    f.click("cmdFiles");
    QCOMPARE(f.lstFiles()->toolTip(), QStringLiteral("This list could not be written to ") +
                                          qs(dir.file("SAGEBACK.txt")) + QStringLiteral(": it is a folder"));
    QVERIFY(f.lstFiles()->isVisible());
    QVERIFY(f.lstFiles()->count() > 0);
    QVERIFY(std::filesystem::is_directory(dir.file("SAGEBACK.txt")));
    QVERIFY(f.enabled("cmdFiles") && f.enabled("cmdExit"));
}

void TestFrmMain::contentsNeverReplacesWhatIsNotItsList() {
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> setUp; // returns the path for the file box
        bool contentsEnabled;
        const char* changes;    // what may change in the folder
        const char* toolTipEnd; // how the list's tool-tip ends, after the list path
    };
    const std::string data = backupData();
    const std::vector<Case> cases = {
        {"a text file of the user's",
         [](const TempDir& d) {
             quorvix::test::WriteFile(d.file("notes.txt"), std::string(570, 'n'));
             return d.file("notes.txt");
         },
         false, "", ""},
        {"a payroll backup",
         [&](const TempDir& d) {
             HeaderFields fields = header();
             fields.signature = "SAGEPAY";
             return quorvix::test::WriteBackup(d.file("P.001"), fields, data);
         },
         false, "", ""},
        {"a backup stored under its own list file's name",
         [&](const TempDir& d) { return quorvix::test::WriteBackup(d.file("backup.txt"), header(), data); }, true, "",
         ": it is the backup itself"},
        {"a list-file name linked to part 2 of the set",
         [&](const TempDir& d) {
             const auto parts = quorvix::test::WritePartSet(d.path(), "S", header(), data, {700});
             std::error_code noLinks;
             std::filesystem::create_symlink("S.002", d.file("S.txt"), noLinks);
             return noLinks ? std::string() : parts.front();
         },
         true, "", ": it is part 2 of the backup"},
        {"a set whose part 2 was deleted",
         [&](const TempDir& d) {
             const auto parts = quorvix::test::WritePartSet(d.path(), "S", header(), data, {700, 1200});
             std::filesystem::remove(parts.at(1));
             return parts.front();
         },
         true, "added S.txt\n", ""},
        {"the user's own notes under the list file's name",
         [&](const TempDir& d) {
             quorvix::test::WriteFile(d.file("S.txt"), "my own notes, keep me");
             return quorvix::test::WriteBackup(d.file("S.001"), header(), data);
         },
         true, "", ": a file there is not a list this program wrote"},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        const std::string path = c.setUp(dir);
        if (path.empty()) {
            qInfo("%s: this system makes no links here", c.name);
            continue;
        }
        const auto before = quorvix::test::SnapshotFolder(dir.path());
        const Fixture f(qs(path));
        QVERIFY2(f.enabled("cmdFiles") == c.contentsEnabled, c.name);
        if (c.contentsEnabled) {
            f.click("cmdFiles");
            const QString listPath = qs(quorvix::ListFilePath(path));
            const QString prefix = QLatin1String(*c.toolTipEnd == 0 ? "This list has been written to "
                                                                    : "This list could not be written to ");
            QCOMPARE(f.lstFiles()->toolTip(), prefix + listPath + QLatin1String(c.toolTipEnd));
            QVERIFY2(f.lstFiles()->isVisible(), c.name);
        }
        QCOMPARE(qs(quorvix::test::FolderChanges(before, quorvix::test::SnapshotFolder(dir.path()))),
                 QLatin1String(c.changes));
    }

    // A list that is replaced keeps the permissions its owner gave it.
    const TempDir dir;
    const std::string path = quorvix::test::WriteBackup(dir.file("S.001"), header(), data);
    quorvix::test::WriteFile(dir.file("S.txt"),
                             "1 file name found - Max name size is 18\r\n\\ACCDATA\\SALES.DTA"); // an older list
    std::filesystem::permissions(dir.file("S.txt"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Windows has no such bits: a file there is read-only or not.
    const auto given = std::filesystem::status(dir.file("S.txt")).permissions();
    const Fixture f(qs(path));
    f.click("cmdFiles");
    QCOMPARE(std::filesystem::status(dir.file("S.txt")).permissions(), given);
    QCOMPARE(quorvix::ReadTextFile(dir.file("S.txt")), quorvix::ListFileText(f.window->backupInfo()));
}

void TestFrmMain::statusToolTipSaysWhyAFileIsNotAvailable() {
    const TempDir dir;
    const std::string path = quorvix::test::WriteBackup(dir.file("S.001"), header(), backupData());
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    const Fixture f(qs(path));
    const QString status = QStringLiteral("File ") + qs(path) + QStringLiteral(" is not available");
    QCOMPARE(f.text("lblStatus"), status);
    QCOMPARE(f.get("lblStatus")->toolTip(), status + QStringLiteral(": read-only"));

    // Once the file may be written again, the next analysis gives the line its usual tool-tip back.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    f.click("cmdRead");
    QCOMPARE(f.text("lblStatus"), QStringLiteral("File is a single part .001 backup"));
    QCOMPARE(f.get("lblStatus")->toolTip(), QStringLiteral("Information about the backup file is displayed here."));
}

void TestFrmMain::refreshInContentsMode() {
    const TempDir dir;
    const std::string path = dir.file("SAGEBACK.001");
    quorvix::test::WriteBackup(path, header(), backupData());
    const Fixture f(qs(path));
    f.click("cmdFiles");
    QVERIFY(f.lstFiles()->isVisible());

    f.click("cmdRead");
    QVERIFY(!f.lstFiles()->isVisible());
    QCOMPARE(f.lstFiles()->count(), 0);
    QCOMPARE(f.lstFiles()->toolTip(), QString());
    QCOMPARE(f.text("Label5"), QStringLiteral("Description"));
    QVERIFY(f.get("txtDesc")->isVisible());
    QCOMPARE(f.text("lblStatus"), QStringLiteral("File is a single part .001 backup"));

    // Clearing the box leaves contents mode too.
    const Fixture typed;
    typed.txtFile()->setText(qs(path));
    typed.click("cmdFiles");
    QVERIFY(typed.lstFiles()->isVisible());
    typed.txtFile()->setText(QString());
    QVERIFY(!typed.lstFiles()->isVisible());
    QCOMPARE(typed.lstFiles()->count(), 0);
    QCOMPARE(typed.lstFiles()->toolTip(), QString());
    QCOMPARE(typed.text("Label5"), QStringLiteral("Description"));
    QVERIFY(typed.displayEmpty());
}

void TestFrmMain::windowClosedWhileContentsWaits_data() {
    QTest::addColumn<bool>("atSummary"); // closed at the second wait instead of the first
    QTest::newRow("while the notice shows") << false;
    QTest::newRow("while the summary shows") << true;
}

void TestFrmMain::windowClosedWhileContentsWaits() {
    QFETCH(bool, atSummary);
    const TempDir dir;
    const std::string path = dir.file("SAGEBACK.001");
    quorvix::test::WriteBackup(path, header(), backupData());
    const QString summary = qs(engineListing(path).ContentsLines.at(0));
    const QString trigger = atSummary ? summary : QStringLiteral("Analysing File - Please Wait ...");
    const Fixture f(qs(path));

    bool closing = false;
    PaintWatcher watcher(f, [&](const Snapshot& s) {
        if (!closing && s.status == trigger) {
            closing = true;
            // As the close box or the companion program would: an event that the command's wait lets run.
            QMetaObject::invokeMethod(f.window.get(), "close", Qt::QueuedConnection);
        }
    });
    f.click("cmdFiles");

    QVERIFY(closing);
    QVERIFY(!f.window->isVisible());
    // The command stopped where the window was closed: nothing after it touched the window.
    QCOMPARE(f.text("lblStatus"), trigger);
    QVERIFY(!f.lstFiles()->isVisibleTo(f.window.get()));
    QCOMPARE(f.lstFiles()->count(), 0);
    QCOMPARE(f.lstFiles()->toolTip(), QString());
    QCOMPARE(f.text("Label5"), QStringLiteral("Description"));
    QVERIFY(!f.enabled("cmdExit")); // still busy: SetBusy(false) never ran
    QVERIFY(!std::filesystem::exists(dir.file("SAGEBACK.txt")));
}

void TestFrmMain::enterAndEscape() {
    const TempDir dir;
    const std::string path = dir.file("SAGEBACK.001");
    quorvix::test::WriteBackup(path, header(), backupData());
    const Fixture f;
    FakeFileDialog& dialog = f.dialog;
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));

    // Enter in the file box presses the default button, Browse. The name chosen is shown in lower case where that
    // names the same file, as on Windows, which ignores letter case.
    dialog.answers = QStringList{qs(path)};
    f.txtFile()->setFocus();
    QTest::keyClick(f.txtFile(), Qt::Key_Return);
    QCOMPARE(dialog.requests.size(), std::size_t{1});
    const bool caseBlind = std::filesystem::exists(dir.file("sageback.001"));
    QCOMPARE(f.txtFile()->text(), caseBlind ? qs(path).toLower() : qs(path));

    // On a focused button Enter presses that button instead.
    f.get("cmdRead")->setFocus();
    f.txtFile()->blockSignals(true);
    f.txtFile()->setText(qs(dir.file("gone.001")));
    f.txtFile()->blockSignals(false);
    QTest::keyClick(f.get("cmdRead"), Qt::Key_Return);
    QCOMPARE(dialog.requests.size(), std::size_t{1});
    QCOMPARE(f.text("lblStatus"), QStringLiteral("File ") + qs(dir.file("gone.001")) + QStringLiteral(" not found"));

    // Esc presses Exit, which closes the window without asking.
    QTest::keyClick(f.txtFile(), Qt::Key_Escape);
    QVERIFY(!f.window->isVisible());

    // Exit's click closes as well.
    const Fixture g;
    g.click("cmdExit");
    QVERIFY(!g.window->isVisible());
}

QUORVIX_GUI_TEST_MAIN(TestFrmMain)
#include "test_frm_main.moc"
