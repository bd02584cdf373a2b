// The icon chooser's Browse on a file system that tells letter case apart: a chosen name is shown in lower case
// where that names the same file, and as it is where it does not.

#include "fake_platform.h"
#include "gui_test_main.h"
#include "icon_chooser.h"

#include <QtTest>

using quorvix::test::FakeFileDialog;
using namespace quorvix::test::icon_test;

class TestFrmIconPosix : public QObject {
    Q_OBJECT

private slots:
    void browseRules();
};

void TestFrmIconPosix::browseRules() {
    const LowerCaseFolder dir;
    dir.addWithLowerCaseTwin("sage/Sage.EXE");
    touch(dir.file("other/SFW.EXE")); // capitals that name the file only as they are

    QString iconFile = qs(dir.file("start/here.exe"));
    FakeFileDialog dialog;
    dialog.answers = {QString(), "  " + qs(dir.file("sage/Sage.EXE")) + " ", QString(), qs(dir.file("other/SFW.EXE"))};
    frmIcon chooser(iconFile, dialog);
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));

    // Cancelled at once: the box empties.
    click(&chooser, "cmdBrowse");
    QCOMPARE(dialog.requests.size(), std::size_t{1});
    const quorvix::platform::OpenFileRequest first = dialog.requests.front();
    QCOMPARE(first.filter, QStringLiteral("Icon Files (sage.exe,sfw.exe)|sage.exe;sfw.exe"));
    QCOMPARE(first.initialFolder, qs(dir.file("start/here.exe")));
    QVERIFY(first.fileName.isEmpty());
    QVERIFY(first.fileMustExist);
    QCOMPARE(txtPath(&chooser)->text(), QString());
    QVERIFY(!okEnabled(&chooser));

    // Chosen: trimmed, and lower-cased because the lower-case path is the same file.
    click(&chooser, "cmdBrowse");
    QCOMPARE(dialog.requests.back().initialFolder, QString());
    const QString lowered = qs(dir.file("sage/Sage.EXE")).toLower();
    QCOMPARE(txtPath(&chooser)->text(), lowered);
    QVERIFY(okEnabled(&chooser));

    // Cancelled later: the name chosen before comes back.
    txtPath(&chooser)->clear();
    click(&chooser, "cmdBrowse");
    QCOMPARE(dialog.requests.back().fileName, "  " + qs(dir.file("sage/Sage.EXE")) + " ");
    QCOMPARE(txtPath(&chooser)->text(), lowered);

    // Capitals that name the file only as they are stay. The dialog opened in the folder of the box's text, holding
    // the earlier pick's name without the earlier pick's folder, which would have taken it there instead.
    click(&chooser, "cmdBrowse");
    QCOMPARE(dialog.requests.back().initialFolder, lowered);
    QCOMPARE(dialog.requests.back().fileName, QStringLiteral("Sage.EXE "));
    QCOMPARE(txtPath(&chooser)->text(), qs(dir.file("other/SFW.EXE")));
    QVERIFY(okEnabled(&chooser));
}

QUORVIX_GUI_TEST_MAIN(TestFrmIconPosix)
#include "test_frm_icon_posix.moc"
