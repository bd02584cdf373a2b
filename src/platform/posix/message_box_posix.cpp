#include "platform/message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <algorithm>

namespace quorvix::platform {
namespace {

// Qt's box wraps text wider than half the screen (500 pixels at most) and leaves its lines hard to follow; the
// system's box is as wide as its longest line. The label is given that width, which the box keeps, up to the
// width of the screen.
void fitLongestLine(QMessageBox& box, const QString& text) {
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() != text) {
            continue;
        }
        const QFontMetrics metrics(label->font());
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        const QMargins margins = label->contentsMargins();
        label->setMinimumWidth(widest + margins.left() + margins.right() + 2 * label->margin() + 1);
    }
}

class QtMessageBoxes final : public MessageBoxes {
public:
    MessageAnswer show(QWidget* parent, const MessageRequest& request) override {
        QMessageBox box(parent != nullptr ? parent : QApplication::activeWindow());
        box.setWindowTitle(request.title);
        QString text = request.text;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        box.setText(text);
        box.setTextFormat(Qt::PlainText);
        fitLongestLine(box, text);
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
            return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        (void)box.exec();
        return MessageAnswer::Ok;
    }
};

} // namespace

std::unique_ptr<MessageBoxes> MakeMessageBoxes() {
    return std::make_unique<QtMessageBoxes>();
}

} // namespace quorvix::platform
