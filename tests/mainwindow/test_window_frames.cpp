// The frames the windows ask the window system for: the buttons of each title bar, and a size that cannot be
// changed. A window that names none of its buttons gets the minimise and maximise boxes of a plain window.

#include "about/frm_about.h"
#include "fake_platform.h"
#include "gui_test_main.h"
#include "icon/frm_icon.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/frm_please_wait.h"
#include "ui/form_style.h"
#include "ui/product_identity.h"

#include <QWindow>
#include <chrono>
#include <functional>
#include <memory>

using quorvix::test::FakeBeeper;
using quorvix::test::FakeDesktop;
using quorvix::test::FakeFileDialog;
using quorvix::test::FakeMessageBoxes;
using quorvix::ui::kTwipsPerPixel;

namespace {

// What the windows need at construction.
struct Services {
    FakeFileDialog dialog;
    FakeMessageBoxes messages;
    FakeBeeper beeper;
    FakeDesktop desktop;
    QString iconFile;
};

using MakeWindow = std::function<std::unique_ptr<QWidget>(Services&)>;

// The buttons a title bar has, as the flags name them.
struct TitleBar {
    bool title = false;
    bool menu = false;
    bool close = false;
};

TitleBar TitleBarOf(Qt::WindowFlags flags) {
    return {flags.testFlag(Qt::WindowTitleHint), flags.testFlag(Qt::WindowSystemMenuHint),
            flags.testFlag(Qt::WindowCloseButtonHint)};
}

} // namespace

Q_DECLARE_METATYPE(MakeWindow)

class TestWindowFrames : public QObject {
    Q_OBJECT

private slots:
    void frame_data();
    void frame();
};

void TestWindowFrames::frame_data() {
    QTest::addColumn<MakeWindow>("make");
    QTest::addColumn<int>("type"); // Qt::WindowType
    QTest::addColumn<bool>("titled");
    QTest::addColumn<QSize>("size"); // in twips
    QTest::newRow("frmMain") << MakeWindow([](Services& s) -> std::unique_ptr<QWidget> {
        return std::make_unique<quorvix::mainwindow::frmMain>(s.dialog, s.messages, s.beeper);
    }) << int{Qt::Window} << true
                             << QSize(7365, 5055);
    QTest::newRow("frmIcon") << MakeWindow([](Services& s) -> std::unique_ptr<QWidget> {
        return std::make_unique<quorvix::icon::frmIcon>(s.iconFile, s.dialog);
    }) << int{Qt::Dialog} << true
                             << QSize(6180, 1755);
    QTest::newRow("frmAbout") << MakeWindow([](Services& s) -> std::unique_ptr<QWidget> {
        quorvix::about::AboutServices services;
        services.messageBoxes = &s.messages;
        services.desktop = &s.desktop;
        return std::make_unique<quorvix::about::frmAbout>(services, quorvix::ui::ProductIdentity{});
    }) << int{Qt::Dialog} << true
                              << QSize(8415, 4575);
    // A thin border of a pixel on each side around the client area.
    QTest::newRow("frmPleaseWait") << MakeWindow([](Services& s) -> std::unique_ptr<QWidget> {
        return std::unique_ptr<QWidget>(quorvix::mainwindow::frmPleaseWait::open(s.beeper, std::chrono::hours(1)));
    }) << int{Qt::Tool} << false << QSize(4230 + 2 * kTwipsPerPixel, 540 + 2 * kTwipsPerPixel);
}

void TestWindowFrames::frame() {
    QFETCH(MakeWindow, make);
    QFETCH(int, type);
    QFETCH(bool, titled);
    QFETCH(QSize, size);
    Services services;
    const std::unique_ptr<QWidget> window = make(services);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // What the window system is told, from the platform window: the window's kind, and the buttons named one by
    // one, none of them a minimise or maximise box.
    const Qt::WindowFlags flags = window->windowHandle()->flags();
    QCOMPARE(static_cast<int>(flags & Qt::WindowType_Mask), type);
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowFullscreenButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(flags.testFlag(Qt::FramelessWindowHint), !titled);
    if (titled) {
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
        const TitleBar bar = TitleBarOf(flags);
        QVERIFY(bar.title);
        QVERIFY(bar.menu);
        QVERIFY(bar.close);
    }

    // A size of its own that cannot be changed: equal least and greatest sizes, on the platform window too.
    const QSize pixels(size.width() / kTwipsPerPixel, size.height() / kTwipsPerPixel);
    QCOMPARE(window->size(), pixels);
    QCOMPARE(window->minimumSize(), pixels);
    QCOMPARE(window->maximumSize(), pixels);
    QCOMPARE(window->windowHandle()->minimumSize(), pixels);
    QCOMPARE(window->windowHandle()->maximumSize(), pixels);
}

QUORVIX_GUI_TEST_MAIN(TestWindowFrames)
#include "test_window_frames.moc"
