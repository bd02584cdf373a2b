/*
 * Shows a request as a modal system message box, turning its buttons and icon into style flags and
 * the pressed button back into an answer.
 */
#include "platform/message_box.h"

#include <QApplication>
#include <QWidget>
#include <string>
#include <windows.h>

namespace quorvix::platform {
namespace {

class SystemMessageBoxes final : public MessageBoxes {
public:
    MessageAnswer show(QWidget* parent, const MessageRequest& request) override {
        // Without a parent, the application's active window owns the box and is blocked while it
        // is open; with neither, the box has no owner.
        QWidget* owner = parent != nullptr ? parent : QApplication::activeWindow();
        const HWND hwnd = owner != nullptr ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
        UINT style = request.buttons == MessageButtons::YesNo ? (MB_YESNO | MB_DEFBUTTON1) : MB_OK;
        switch (request.icon) {
        case MessageIcon::None:
            break;
        case MessageIcon::Exclamation:
            style |= MB_ICONEXCLAMATION;
            break;
        case MessageIcon::Critical:
            style |= MB_ICONHAND;
            break;
        }
        const std::wstring title = request.title.toStdWString();
        const std::wstring text = request.text.toStdWString();
        const int pressed = MessageBoxW(hwnd, text.c_str(), title.c_str(), style);
        if (request.buttons == MessageButtons::YesNo) {
            // MessageBoxW returns 0 when it fails, so a box that never appeared counts as No.
            return pressed == IDYES ? MessageAnswer::Yes : MessageAnswer::No;
        }
        return MessageAnswer::Ok;
    }
};

} // namespace

std::unique_ptr<MessageBoxes> MakeMessageBoxes() {
    return std::make_unique<SystemMessageBoxes>();
}

} // namespace quorvix::platform
