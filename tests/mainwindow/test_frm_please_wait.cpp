// The please-wait notice: it beeps on opening and closes after three seconds, on a character key, or when
// dismissed.

#include "fake_platform.h"
#include "gui_test_main.h"
#include "mainwindow/frm_please_wait.h"

#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <chrono>

using quorvix::mainwindow::frmPleaseWait;
using quorvix::test::FakeBeeper;

class TestFrmPleaseWait : public QObject {
    Q_OBJECT

private slots:
    void opensWithABeep();
    void closesByItselfAfterThreeSeconds();
    void characterKeyCloses();
    void characterKeyCloses_data();
    void otherKeysDoNotClose();
    void dismissCloses();
    void eachOpeningStartsAfresh();
};

namespace {

// A notice that outlives any test that does not ask for its end, however slow the machine: what keys and Dismiss
// do is then seen apart from the clock.
constexpr std::chrono::hours kForAnHour{1};
constexpr std::chrono::milliseconds kShortLifetime{200};

// Opens a notice and waits until the platform shows it.
QPointer<frmPleaseWait> openNotice(FakeBeeper& beeper, std::chrono::milliseconds lifetime = kForAnHour) {
    QPointer<frmPleaseWait> notice = frmPleaseWait::open(beeper, lifetime);
    if (!QTest::qWaitForWindowExposed(notice.data())) {
        qFatal("the notice was not shown");
    }
    return notice;
}

} // namespace

void TestFrmPleaseWait::opensWithABeep() {
    FakeBeeper beeper;
    QPointer<frmPleaseWait> notice = openNotice(beeper);
    QCOMPARE(beeper.beeps, 1);
    QVERIFY(notice->isVisible());

    auto* text = notice->findChild<QLabel*>(QStringLiteral("lblText"));
    QVERIFY(text != nullptr);
    QCOMPARE(text->text(), QStringLiteral(">> Please Wait <<"));
    QVERIFY(text->font().bold());
    QCOMPARE(text->font().pointSizeF(), 24.0);
    QCOMPARE(text->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(notice->palette().color(QPalette::Window), QColor(255, 255, 0));
    // Client area 4230 x 540 twips inside a one-pixel border; no title bar, not in the task bar.
    QCOMPARE(notice->size(), QSize(4230 / 15 + 2, 540 / 15 + 2));
    QVERIFY(notice->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(notice->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QCOMPARE(notice->frameGeometry().center(), notice->screen()->availableGeometry().center());

    auto* timer = notice->findChild<QTimer*>(QStringLiteral("Timer1"));
    QVERIFY(timer != nullptr);
    QVERIFY(timer->isActive());
    notice->Dismiss();
}

void TestFrmPleaseWait::closesByItselfAfterThreeSeconds() {
    FakeBeeper beeper;
    // Three seconds unless told otherwise, seen before any event can run.
    QPointer<frmPleaseWait> standard = frmPleaseWait::open(beeper);
    const auto* timer = standard->findChild<QTimer*>(QStringLiteral("Timer1"));
    QVERIFY(timer != nullptr && timer->isActive());
    QCOMPARE(timer->interval(), 3000);
    standard->Dismiss();
    QTRY_VERIFY(standard.isNull());

    // The end itself, seen with a shorter life.
    QPointer<frmPleaseWait> notice = frmPleaseWait::open(beeper, kShortLifetime);
    QTRY_VERIFY_WITH_TIMEOUT(notice.isNull(), 10000); // closed and destroyed
    QCOMPARE(beeper.beeps, 2);
}

void TestFrmPleaseWait::characterKeyCloses_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("letter") << int(Qt::Key_A);
    QTest::newRow("digit") << int(Qt::Key_5);
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("Backspace") << int(Qt::Key_Backspace);
    QTest::newRow("space") << int(Qt::Key_Space);
}

void TestFrmPleaseWait::characterKeyCloses() {
    QFETCH(int, key);
    FakeBeeper beeper;
    QPointer<frmPleaseWait> notice = openNotice(beeper);
    QTest::keyClick(notice.data(), Qt::Key(key));
    QVERIFY(!notice.isNull() ? !notice->isVisible() : true);
    QTRY_VERIFY(notice.isNull());
}

void TestFrmPleaseWait::otherKeysDoNotClose() {
    FakeBeeper beeper;
    QPointer<frmPleaseWait> notice = openNotice(beeper);
    for (const Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Left, Qt::Key_F1, Qt::Key_Home}) {
        QTest::keyClick(notice.data(), key);
        QVERIFY2(!notice.isNull() && notice->isVisible(), qPrintable(QString::number(key, 16)));
    }
    notice->Dismiss();
    QTRY_VERIFY(notice.isNull());
}

void TestFrmPleaseWait::dismissCloses() {
    FakeBeeper beeper;
    QPointer<frmPleaseWait> notice = openNotice(beeper);
    notice->Dismiss();
    QVERIFY(notice.isNull() || !notice->isVisible());
    QTRY_VERIFY(notice.isNull());
}

void TestFrmPleaseWait::eachOpeningStartsAfresh() {
    FakeBeeper beeper;
    QPointer<frmPleaseWait> first = openNotice(beeper);
    QTest::keyClick(first.data(), Qt::Key_X);
    QTRY_VERIFY(first.isNull());

    QPointer<frmPleaseWait> second = openNotice(beeper);
    QCOMPARE(beeper.beeps, 2);
    QVERIFY(second->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
    second->Dismiss();
    QTRY_VERIFY(second.isNull());
    QCOMPARE(beeper.beeps, 2);
}

QUORVIX_GUI_TEST_MAIN(TestFrmPleaseWait)
#include "test_frm_please_wait.moc"
