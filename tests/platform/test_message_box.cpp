// The message boxes of this side: Qt's box, shown for real under the offscreen platform.

#include "gui_test_main.h"
#include "on_modal.h"
#include "platform/message_box.h"
#include "platform/posix/message_box_posix.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {

// Runs \p act on the message box as soon as it is shown, then closes it if \p act left it open.
void onBox(const std::function<void(QMessageBox*)>& act) {
    // Arm this before calling show(), because show() returns only once the box is closed. Closing
    // with No ends the box's modal loop, so a test that merely measures the box still gets control
    // back and can check what it captured.
    quorvix::test::OnModal<QMessageBox>(act, [](QMessageBox* box) { box->done(QMessageBox::No); });
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The tests that show a box record measurements into locals from inside onBox and
// verify them after show() returns, since a failing QCOMPARE or QVERIFY2 only leaves the function
// it stands in, which would be the lambda.
class TestMessageBox : public QObject {
    Q_OBJECT

private slots:
    void linesAreNotWrapped();
    void linesAreNotWrapped_data();
    void aLineWiderThanTheScreenWrapsAndIsAllShown();
    void aLineWiderThanTheBoxWrapsWithinIt();
    void theWidthQtAllowsABox();
    void theWidthQtAllowsABox_data();
};

void TestMessageBox::linesAreNotWrapped_data() {
    QTest::addColumn<QString>("text");
    // The enum travels as an int and is cast back in the test, so the table needs only a built-in
    // type.
    QTest::addColumn<int>("buttons");
    QTest::newRow("one short line") << QStringLiteral("Error: Creating Key!")
                                    << int(quorvix::platform::MessageButtons::Ok);
    // The association's confirmation, with paths as long as an installed program's.
    QTest::newRow("the association's confirmation")
        << QStringLiteral("Do you want to associate file type .001 with this program ?\r\n"
                          "\r\n"
                          "Doing this will have the following effects:\r\n"
                          "\r\n"
                          "1. When you double click a Sage Backup file in Windows Explorer this program\r\n"
                          "      will automatically start up and analyse the Backup for you.\r\n"
                          "\r\n"
                          "2. Sage Backup files will be displayed with a Sage icon\r\n"
                          "\r\n"
                          "Prog File: /home/someone/.local/bin/quorvix\r\n"
                          "Icon File: /home/someone/.wine/drive_c/program files (x86)/sage/accounts/sage.exe")
        << int(quorvix::platform::MessageButtons::YesNo);
}

void TestMessageBox::linesAreNotWrapped() {
    QFETCH(QString, text);
    QFETCH(int, buttons);
    // The box is expected to show plain line feeds, so the expected lines are made by turning each
    // CRLF into LF. The copy keeps text itself unchanged, as replace() works in place and the
    // request needs the original line ends.
    const QStringList lines = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split('\n');
    QString shownText;
    int shownHeight = 0;
    int lineSpacing = 0;
    int widestLine = 0;
    int labelWidth = 0;
    onBox([&](QMessageBox* box) {
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            // A message box holds other labels besides the text, such as the icon's, so the right
            // one is recognised by its first line. If none matches, shownText stays empty and the
            // comparison after show() fails.
            if (label->text().contains(lines.constFirst())) {
                shownText = label->text();
                const QFontMetrics metrics(label->font());
                lineSpacing = metrics.lineSpacing();
                for (const QString& line : lines) {
                    widestLine = std::max(widestLine, metrics.horizontalAdvance(line));
                }
                labelWidth = label->contentsRect().width();
                shownHeight = label->heightForWidth(label->width());
                // A negative height means that the label offers no height for a given width; its
                // size hint then says how tall the text is.
                if (shownHeight < 0) {
                    shownHeight = label->sizeHint().height();
                }
            }
        }
    });
    quorvix::platform::MessageRequest request;
    request.title = QStringLiteral("File Association");
    request.text = text;
    request.buttons = static_cast<quorvix::platform::MessageButtons>(buttons);
    request.icon = quorvix::platform::MessageIcon::Exclamation;
    (void)quorvix::platform::MakeMessageBoxes()->show(nullptr, request);

    QCOMPARE(shownText.split('\n'), lines);
    // As wide as the longest line, and every line on a line of its own: no more lines than the text has.
    QVERIFY2(labelWidth >= widestLine, qPrintable(QStringLiteral("%1 < %2").arg(labelWidth).arg(widestLine)));
    // The limit is one line spacing more than the text needs, which leaves room for small margins
    // but not for a wrapped line. The confirmation has 11 lines: with a spacing of 15 pixels the
    // label must stay under 180, the height that 12 lines would take.
    QVERIFY2(
        shownHeight < (lines.size() + 1) * lineSpacing,
        qPrintable(
            QStringLiteral("%1 pixels high for %2 lines of %3").arg(shownHeight).arg(lines.size()).arg(lineSpacing)));
}

void TestMessageBox::aLineWiderThanTheScreenWrapsAndIsAllShown() {
    const QString folder = QStringLiteral("/opt/Program Files (x86)/Sage Software Accounting Division/Sage 50 Accounts "
                                          "Professional Edition 2026/Installed Components/Accounts");
    const QString text = QStringLiteral("Do you want to associate file type .001 with this program ?\n\n"
                                        "Prog File: /usr/bin/quorvix\nIcon File: ") +
                         folder + QStringLiteral("/sage.ico\nThe next line is short.");
    // The folder alone has to exceed the screen, whatever stands before or after it on its line.
    // Otherwise the text might fit unbroken and the checks on wrapping would prove nothing.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(QFontMetrics(QApplication::font()).horizontalAdvance(folder) > screen.width(),
             "the line must be wider than the screen for this test");
    int boxWidth = 0;
    QString shownText;
    QStringList tooWide;
    int shownHeight = 0;
    int lineSpacing = 0;
    onBox([&](QMessageBox* box) {
        // The frame counts here, because the whole window has to fit the available part of the
        // screen.
        boxWidth = box->frameGeometry().width();
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (!label->text().startsWith(QLatin1String("Do you want"))) {
                continue;
            }
            shownText = label->text();
            const QFontMetrics metrics(label->font());
            lineSpacing = metrics.lineSpacing();
            for (const QString& line : shownText.split('\n')) {
                // A shown line wider than the label's contents would be cut or wrapped a second
                // time by the label, so such lines are collected and reported together.
                if (metrics.horizontalAdvance(line) > label->contentsRect().width()) {
                    tooWide << line;
                }
            }
            shownHeight = label->heightForWidth(label->width());
        }
    });
    quorvix::platform::MessageRequest request;
    request.title = QStringLiteral("File Association");
    request.text = text;
    request.buttons = quorvix::platform::MessageButtons::YesNo;
    request.icon = quorvix::platform::MessageIcon::Exclamation;
    (void)quorvix::platform::MakeMessageBoxes()->show(nullptr, request);

    // A width of zero means that the lambda did not run, so no box was seen.
    QVERIFY2(boxWidth > 0 && boxWidth <= screen.width(),
             qPrintable(QStringLiteral("%1 wide on a screen of %2").arg(boxWidth).arg(screen.width())));
    // Every character is shown, in order; lines were only broken, never cut.
    QCOMPARE(QString(shownText).remove('\n'), QString(text).remove('\n'));
    QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join(QLatin1String(" | "))));
    // The path broke at its separators, and the label wrapped nothing further on its own.
    const QStringList lines = shownText.split('\n');
    const auto iconLine =
        std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("Icon File"); });
    // Stepping past iconLine is valid only if the search found something, hence the order of the
    // two conditions.
    QVERIFY(iconLine != lines.end() && iconLine + 1 != lines.end());
    // Unbroken, this line would end in "sage.ico". An ending in a slash or a space therefore
    // proves that it was broken, and at an allowed place.
    QVERIFY2(iconLine->endsWith('/') || iconLine->endsWith(' '), qPrintable(*iconLine));
    QVERIFY2(shownHeight > 0 && shownHeight < (lines.size() + 1) * lineSpacing,
             qPrintable(QStringLiteral("%1 pixels for %2 lines").arg(shownHeight).arg(lines.size())));
}

// Run on the offscreen platform's own screen and, as a test of its own, on a wide one, where Qt's box stops well
// short of the screen's edge.
void TestMessageBox::aLineWiderThanTheBoxWrapsWithinIt() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const int limit = quorvix::platform::MessageBoxWidthLimit(screen.width());
    const QFontMetrics font(QApplication::font());
    QString line = QStringLiteral("The update server answered 404 Not Found for "
                                  "http://127.0.0.1:18765/updates/l50upd.asp?mode=check&region=44&ver=");
    // Digits are appended until the line just exceeds the limit, so the test adapts to the font
    // and the screen. They run 1, 2 and so on to 9, then 0 and 1 again, and offer no separator to
    // break at, which forces the break back into the address or the words before it.
    for (int version = 1; font.horizontalAdvance(line) <= limit; ++version) {
        line += QString::number(version % 10);
    }
    const QString text = line + QStringLiteral("\nThe next line is short.");
    int boxWidth = 0;
    int labelRight = 0;
    QString shownText;
    QStringList tooWide;
    onBox([&](QMessageBox* box) {
        // The limit applies to the box without its window frame, so width() is taken here and not
        // the frame geometry.
        boxWidth = box->width();
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (!label->text().startsWith(QLatin1String("The update server"))) {
                continue;
            }
            shownText = label->text();
            // right() is the left edge plus the width minus one. A label at 60 that is 700 wide
            // gives 759, which still lies within a box 760 wide, so the comparison below is
            // strict.
            labelRight = label->geometry().right();
            const QFontMetrics metrics(label->font());
            for (const QString& shown : shownText.split('\n')) {
                if (metrics.horizontalAdvance(shown) > label->contentsRect().width()) {
                    tooWide << shown;
                }
            }
        }
    });
    quorvix::platform::MessageRequest request;
    request.title = QStringLiteral("Check for Update");
    request.text = text;
    request.icon = quorvix::platform::MessageIcon::Critical;
    (void)quorvix::platform::MakeMessageBoxes()->show(nullptr, request);

    // Within the box, which kept within Qt's limit: every character shown, the address broken at a separator.
    QVERIFY2(boxWidth > 0 && boxWidth <= limit, qPrintable(QStringLiteral("%1 > %2").arg(boxWidth).arg(limit)));
    QVERIFY2(labelRight < boxWidth, qPrintable(QStringLiteral("%1 >= %2").arg(labelRight).arg(boxWidth)));
    // Removing the line feeds from both sides cancels the inserted breaks. A space or slash at a
    // break must therefore stay in the text, or the two would differ.
    QCOMPARE(QString(shownText).remove('\n'), QString(text).remove('\n'));
    QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join(QLatin1String(" | "))));
    const QString first = shownText.split('\n').constFirst();
    // The line as built ends in a digit, so this also fails if it was not broken at all.
    QVERIFY2(first.endsWith('/') || first.endsWith('?') || first.endsWith('&') || first.endsWith(' '),
             qPrintable(first));
}

void TestMessageBox::theWidthQtAllowsABox_data() {
    // On a wide screen the box stops well short of the screen's edge: its text must wrap within the box, not the
    // screen (an update server's address on a 1,280-pixel screen was cut at 800).
    QTest::addColumn<int>("screen");
    // The rows follow one rule: up to 1024 the box may take the full screen width, above that the
    // width less 480, capped at 1000. So 1025 gives 545, 1280 gives 800, 1480 just reaches 1000,
    // and 1920 would give 1440 but is held at 1000.
    QTest::addColumn<int>("box");
    QTest::newRow("the offscreen platform's") << 800 << 800;
    QTest::newRow("the widest small screen") << 1024 << 1024;
    QTest::newRow("one pixel wider") << 1025 << 545;
    QTest::newRow("1280") << 1280 << 800;
    QTest::newRow("1480") << 1480 << 1000;
    QTest::newRow("full HD") << 1920 << 1000;
}

void TestMessageBox::theWidthQtAllowsABox() {
    QFETCH(int, screen);
    QFETCH(int, box);
    QCOMPARE(quorvix::platform::MessageBoxWidthLimit(screen), box);
}

QUORVIX_GUI_TEST_MAIN(TestMessageBox)
#include "test_message_box.moc"
