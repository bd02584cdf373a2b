// The icon chooser on its own, driven as a user drives it: the real window under the offscreen platform, a scripted
// file dialog. What holds on every system; test_frm_icon_posix.cpp holds Browse on a file system that tells letter
// case apart. The Associate command that opens it is tested in tests/association.

#include "fake_platform.h"
#include "gui_test_main.h"
#include "icon_chooser.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

using quorvix::test::FakeFileDialog;
using quorvix::test::TempDir;
using namespace quorvix::test::icon_test;

namespace {

// Converts the layout figures, which are written in twips, to pixels: a width of 6180 becomes 412
// and a height of 1755 becomes 117.
constexpr int kTwipsPerPixel = 15;

} // namespace

// Checks the icon chooser's fixed layout, the rule that enables OK, and what each way of closing
// leaves behind. Each test builds its own frmIcon around a QString that gives the box its opening
// text and, once the window closes, carries the result. Qt Test runs updateOkButton once for each
// row of updateOkButton_data, so the rows hold only text and the files are made afresh in each
// run.
class TestFrmIcon : public QObject {
    Q_OBJECT

private slots:
    void chooserLayout();
    void updateOkButton();
    void updateOkButton_data();
    void closingRules();
};

void TestFrmIcon::chooserLayout() {
    QString iconFile;
    FakeFileDialog dialog;
    frmIcon chooser(iconFile, dialog);
    QCOMPARE(chooser.windowTitle(), QStringLiteral("File containing the Icon to be used for Sage Backup files"));
    QCOMPARE(chooser.size(), QSize(6180 / kTwipsPerPixel, 1755 / kTwipsPerPixel));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(chooser.minimumSize(), chooser.maximumSize());
    QVERIFY(!(chooser.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(chooser.windowFlags() & Qt::WindowMaximizeButtonHint));

    // The position and size are in twips, relative to the chooser.
    struct Control {
        const char* name;
        const char* text;
        int left, top, width, height;
        const char* toolTip;
    };
    const Control controls[] = {
        {"Label2", "Please enter the path and filename of your Sage Line 50 program file", 135, 120, 5865, 195, ""},
        {"Label3", R"(for example: C:\Program Files\Sage\Accounts\sage.exe)", 675, 360, 4785, 195, ""},
        {"txtPath", "", 120, 720, 5895, 285,
         "Enter the path and filename of the program file whose icon you want to use for Sage backup files."},
        {"cmdBrowse", "Browse", 2160, 1200, 1215, 375,
         "Press this button to browse for your Sage Line 50 program file."},
        {"cmdOK", "OK", 3480, 1200, 1215, 375, "Press this button to carry out the association."},
        {"cmdCancel", "Cancel", 4800, 1200, 1215, 375, "Press this button to cancel the association operation."},
    };
    for (const Control& c : controls) {
        QWidget* w = child(&chooser, c.name);
        // Adding 7 before the integer division rounds to the nearest pixel. The figures in the
        // table are multiples of 15, so it changes none of them: a left of 135 gives 142 / 15 = 9,
        // as 135 / 15 does.
        QVERIFY2(w->geometry() == QRect((c.left + 7) / kTwipsPerPixel, (c.top + 7) / kTwipsPerPixel,
                                        (c.width + 7) / kTwipsPerPixel, (c.height + 7) / kTwipsPerPixel),
                 c.name);
        QVERIFY2(w->toolTip() == QLatin1String(c.toolTip), c.name);
        // txtPath is neither a button nor a label, so only its geometry and tool tip are compared
        // here.
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            QVERIFY2(b->text() == QLatin1String(c.text), c.name);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            QVERIFY2(l->text() == QLatin1String(c.text), c.name);
            QVERIFY2(l->font().bold() && l->focusPolicy() == Qt::NoFocus, c.name);
        }
    }
    QVERIFY(child<QPushButton>(&chooser, "cmdOK")->isDefault());

    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    // A window can be exposed before it has the focus, so this check is retried instead of made
    // once.
    QTRY_COMPARE(chooser.focusWidget(), child(&chooser, "cmdBrowse"));
    const char* const tabOrder[] = {"cmdBrowse", "cmdOK", "cmdCancel", "txtPath"};
    QWidget* at = child(&chooser, "cmdBrowse");
    for (const char* name : tabOrder) {
        QVERIFY2(at == child(&chooser, name), name);
        at = at->nextInFocusChain();
        // The focus chain also holds widgets that Tab passes over, such as the labels with
        // NoFocus. They are skipped to reach the next stop a user would see.
        while ((at->focusPolicy() & Qt::TabFocus) == 0) {
            at = at->nextInFocusChain();
        }
    }
    QVERIFY(!okEnabled(&chooser)); // an empty box
}

// A row cannot name a real path, because the folder does not exist until the test body runs; the
// body replaces the placeholder.
void TestFrmIcon::updateOkButton_data() {
    // "{dir}" stands for a folder holding sage.exe, SFW.EXE, icons.dll, app.ico, notes.txt and a folder dir.exe.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("an existing .exe") << "{dir}/sage.exe" << true;
    QTest::newRow("capitals, extension included") << "{dir}/SFW.EXE" << true;
    QTest::newRow("a .dll") << "{dir}/icons.dll" << true;
    QTest::newRow("an .ico") << "{dir}/app.ico" << true;
    QTest::newRow("another extension") << "{dir}/notes.txt" << false;
    QTest::newRow("a missing file with an accepted extension") << "{dir}/missing.exe" << false;
    QTest::newRow("a folder named like a program") << "{dir}/dir.exe" << false;
    QTest::newRow("spaces after the name") << "{dir}/sage.exe  " << false;
    QTest::newRow("partly typed") << "{dir}/sage.ex" << false;
}

void TestFrmIcon::updateOkButton() {
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    const TempDir dir;
    for (const char* name : {"sage.exe", "SFW.EXE", "icons.dll", "app.ico", "notes.txt"}) {
        touch(dir.file(name));
    }
    // A folder with an accepted extension shows that the name alone does not enable OK.
    std::filesystem::create_directories(dir.file("dir.exe"));
    text.replace(QLatin1String("{dir}"), qs(dir.path()));

    // The same text reaches the box in two ways, first as the value the chooser opens with and
    // then from the keyboard, and OK must agree in both.
    QString iconFile = text;
    FakeFileDialog dialog;
    frmIcon loaded(iconFile, dialog);
    QCOMPARE(txtPath(&loaded)->text(), text);
    // Windows drops trailing spaces from a name, so there a name with them still names the file.
    if (text.endsWith(QLatin1Char(' '))) {
        enabled = std::filesystem::is_regular_file(std::filesystem::path(text.toStdWString()));
    }
    QCOMPARE(okEnabled(&loaded), enabled); // on load

    // The second chooser must open with an empty box, or the typed characters would be added to
    // the earlier path.
    iconFile.clear();
    frmIcon typed(iconFile, dialog);
    typed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&typed));
    txtPath(&typed)->setFocus();
    QTest::keyClicks(txtPath(&typed), text);
    QCOMPARE(okEnabled(&typed), enabled); // at every change
}

// Every case opens on sage.exe and changes the box to sfw.exe before closing. Cancel, Escape and
// closing the window all give Rejected, so only the string tells them apart: the first two empty
// it, while the last keeps sage.exe.
void TestFrmIcon::closingRules() {
    const TempDir dir;
    touch(dir.file("sage.exe"));
    touch(dir.file("sfw.exe"));
    FakeFileDialog dialog;
    struct Case {
        const char* how;
        QString expected;
        QDialog::DialogCode result;
    };
    const Case cases[] = {
        {"ok", shownName(qs(dir.file("sfw.exe"))), QDialog::Accepted},
        {"cancel", QString(), QDialog::Rejected},
        {"escape", QString(), QDialog::Rejected},
        {"enter", shownName(qs(dir.file("sfw.exe"))), QDialog::Accepted},
        {"close", qs(dir.file("sage.exe")), QDialog::Rejected}, // the value it had when it opened
    };
    for (const Case& c : cases) {
        // Set again for each case, since the chooser before it may have changed the string.
        QString iconFile = qs(dir.file("sage.exe"));
        frmIcon chooser(iconFile, dialog);
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        txtPath(&chooser)->setFocus();
        txtPath(&chooser)->setText(" " + qs(dir.file("sfw.exe")));
        // Puts the cursor at the end with nothing selected, so the typed spaces are appended and
        // replace nothing.
        txtPath(&chooser)->end(false);
        // Trailing spaces: OK's file test fails on them, but where the system drops them (Windows).
        QTest::keyClicks(txtPath(&chooser), "  ");
        // The expected state comes from asking the file system about the box's text exactly as it
        // stands, spaces included.
        QCOMPARE(okEnabled(&chooser),
                 std::filesystem::is_regular_file(std::filesystem::path(txtPath(&chooser)->text().toStdWString())));
        txtPath(&chooser)->setText(qs(dir.file("sfw.exe")) + "  ");
        txtPath(&chooser)->setText(qs(dir.file("sfw.exe")));
        // OK has to be enabled before the window is closed, as the "ok" and "enter" cases depend
        // on it.
        QVERIFY(okEnabled(&chooser));
        const QString how = QLatin1String(c.how);
        if (how == "ok") {
            click(&chooser, "cmdOK");
        } else if (how == "cancel") {
            click(&chooser, "cmdCancel");
        } else if (how == "escape") {
            QTest::keyClick(txtPath(&chooser), Qt::Key_Escape);
        } else if (how == "enter") {
            // The line edit lets Return through to the dialog, which presses its default button,
            // cmdOK.
            QTest::keyClick(txtPath(&chooser), Qt::Key_Return);
        } else {
            chooser.close();
        }
        QVERIFY2(!chooser.isVisible(), c.how);
        QVERIFY2(iconFile == c.expected, c.how);
        QVERIFY2(chooser.result() == c.result, c.how);
    }
}

QUORVIX_GUI_TEST_MAIN(TestFrmIcon)
#include "test_frm_icon.moc"
