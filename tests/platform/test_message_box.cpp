// The message boxes of this side: Qt's box, shown for real under the offscreen platform.

#include "gui_test_main.h"
#include "platform/message_box.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace {

// Runs \p act on the message box as soon as it is shown, then closes it if \p act left it open.
void onBox(const std::function<void(QMessageBox*)>& act) {
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            onBox(act); // not shown yet
            return;
        }
        act(box);
        if (box->isVisible()) {
            box->done(QMessageBox::No);
        }
    });
}

} // namespace

class TestMessageBox : public QObject {
    Q_OBJECT

private slots:
    void linesAreNotWrapped();
    void linesAreNotWrapped_data();
};

void TestMessageBox::linesAreNotWrapped_data() {
    QTest::addColumn<QString>("text");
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
    const QStringList lines = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split('\n');
    QString shownText;
    int shownHeight = 0;
    int lineSpacing = 0;
    int widestLine = 0;
    int labelWidth = 0;
    onBox([&](QMessageBox* box) {
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().contains(lines.constFirst())) {
                shownText = label->text();
                const QFontMetrics metrics(label->font());
                lineSpacing = metrics.lineSpacing();
                for (const QString& line : lines) {
                    widestLine = std::max(widestLine, metrics.horizontalAdvance(line));
                }
                labelWidth = label->contentsRect().width();
                shownHeight = label->heightForWidth(label->width());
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
    QVERIFY2(
        shownHeight < (lines.size() + 1) * lineSpacing,
        qPrintable(
            QStringLiteral("%1 pixels high for %2 lines of %3").arg(shownHeight).arg(lines.size()).arg(lineSpacing)));
}

QUORVIX_GUI_TEST_MAIN(TestMessageBox)
#include "test_message_box.moc"
