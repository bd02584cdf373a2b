#include "platform/posix/message_box_posix.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

namespace quorvix::platform {
namespace {

// \p line cut into pieces no wider than \p width, each as long as fits: after a space, a folder separator or a
// separator of a web address's query where there is one (a path or an address breaks at its separators), anywhere
// else where there is none. Nothing is left out.
QStringList WrapLine(const QString& line, const QFontMetrics& metrics, int width) {
    QStringList pieces;
    QString rest = line;
    while (metrics.horizontalAdvance(rest) > width && rest.size() > 1) {
        qsizetype fits = 1;
        while (fits < rest.size() && metrics.horizontalAdvance(rest.left(fits + 1)) <= width) {
            ++fits;
        }
        qsizetype cut = fits;
        for (qsizetype i = fits; i > 0; --i) {
            const QChar c = rest.at(i - 1);
            if (c == QLatin1Char(' ') || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('?') ||
                c == QLatin1Char('&')) {
                cut = i;
                break;
            }
        }
        pieces << rest.left(cut);
        rest = rest.mid(cut);
    }
    pieces << rest;
    return pieces;
}

// \p text with every line wider than \p width wrapped.
QString WrapText(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        lines << WrapLine(line, metrics, width);
    }
    return lines.join(QLatin1Char('\n'));
}

// Qt's box wraps text wider than half the screen (500 pixels at most) and leaves its lines hard to follow; the
// system's box is as wide as its longest line. The label is given that width, which the box keeps, as long as the
// box stays within the width Qt allows it and the screen's; longer lines are wrapped to fit, so every word can be
// read.
void FitLongestLine(QMessageBox& box, const QString& text) {
    QLabel* label = nullptr;
    for (QLabel* candidate : box.findChildren<QLabel*>()) {
        if (candidate->text() == text) {
            label = candidate;
        }
    }
    if (label == nullptr) {
        return;
    }
    const QFontMetrics metrics(label->font());
    const QMargins margins = label->contentsMargins();
    // The metrics round each line's width to whole pixels, while the label lays its text out at fractions of one:
    // a character's width to spare keeps a line that fits from being wrapped again at its last space.
    const int chrome = margins.left() + margins.right() + 2 * label->margin() + metrics.averageCharWidth();
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    label->setMinimumWidth(widest + chrome);

    const QScreen* screen = box.parentWidget() != nullptr ? box.parentWidget()->screen() : box.screen();
    if (screen == nullptr) {
        return;
    }
    // A window frame of the system's, which the box's own measure leaves out, on each side.
    constexpr int kFrame = 16;
    const int screenWidth = screen->availableGeometry().width();
    const int available = std::min(screenWidth - 2 * kFrame, MessageBoxWidthLimit(screenWidth));
    // What the box adds around its label: icon, spacing and margins.
    const int around = box.sizeHint().width() - label->minimumWidth();
    if (widest + chrome + around <= available) {
        return;
    }
    const int widestAllowed = std::max(metrics.averageCharWidth() * 10, available - around - chrome);
    const QString shown = WrapText(text, metrics, widestAllowed);
    label->setText(shown);
    widest = 0;
    for (const QString& line : shown.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    label->setMinimumWidth(widest + chrome);
}

} // namespace

int MessageBoxWidthLimit(int screenWidth) {
    constexpr int kSmallScreen = 1024;
    constexpr int kKeptFree = 480;
    constexpr int kWidest = 1000;
    return screenWidth <= kSmallScreen ? screenWidth : std::min(screenWidth - kKeptFree, kWidest);
}

namespace {

class QtMessageBoxes final : public MessageBoxes {
public:
    MessageAnswer show(QWidget* parent, const MessageRequest& request) override {
        QMessageBox box(parent != nullptr ? parent : QApplication::activeWindow());
        box.setWindowTitle(request.title);
        QString text = request.text;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        box.setText(text);
        box.setTextFormat(Qt::PlainText);
        switch (request.icon) {
        case MessageIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MessageIcon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        }
        if (request.buttons == MessageButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
            FitLongestLine(box, text);
            return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        FitLongestLine(box, text);
        (void)box.exec();
        return MessageAnswer::Ok;
    }
};

} // namespace

std::unique_ptr<MessageBoxes> MakeMessageBoxes() {
    return std::make_unique<QtMessageBoxes>();
}

} // namespace quorvix::platform
