#pragma once

// The system's message box behind a small interface, so windows can be driven by tests with a scripted
// stand-in that records what was shown. Exactly one backend (posix/ or win/) is compiled.

#include <QString>
#include <memory>

class QWidget;

namespace quorvix::platform {

enum class MessageButtons {
    Ok,
    YesNo, ///< Yes is the default button
};

enum class MessageIcon { None, Exclamation, Critical };

enum class MessageAnswer { Ok, Yes, No };

/// What a message box shows.
struct MessageRequest {
    QString title;
    /// Lines separated by "\r\n" or "\n".
    QString text;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    /// Shows a message box modally over \p parent (over the active window when null) and returns the button
    /// pressed. A Yes/No box closed without a choice answers No.
    virtual MessageAnswer show(QWidget* parent, const MessageRequest& request) = 0;
};

/// The system's message boxes.
std::unique_ptr<MessageBoxes> MakeMessageBoxes();

} // namespace quorvix::platform
