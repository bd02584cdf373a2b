#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace quorvix::platform {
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
