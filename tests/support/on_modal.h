#pragma once

// Acting on a modal dialog from a test: the dialog's exec() holds the test's own code until it closes, so the
// action is queued to run in the dialog's event loop once the dialog is the active modal widget.

#include <QApplication>
#include <QByteArray>
#include <QTimer>
#include <chrono>
#include <functional>
#include <typeinfo>

namespace quorvix::test {

/// Runs \p act on the modal widget of type \p Dialog as soon as one is shown, then \p close on it when \p act left it
/// open, so a failed check cannot leave it waiting. When none is shown within \p limit the test ends there and says
/// so, rather than waiting for CTest's time-out.
template <typename Dialog>
void OnModal(std::function<void(Dialog*)> act, std::function<void(Dialog*)> close,
             std::chrono::milliseconds limit = std::chrono::seconds{60}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    struct Turn {
        static void Next(std::function<void(Dialog*)> act, std::function<void(Dialog*)> close,
                         std::chrono::steady_clock::time_point deadline) {
            QTimer::singleShot(0, [act = std::move(act), close = std::move(close), deadline]() mutable {
                auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        qFatal("no %s was shown in time", typeid(Dialog).name());
                    }
                    Next(std::move(act), std::move(close), deadline); // not shown yet
                    return;
                }
                act(dialog);
                if (dialog->isVisible()) {
                    close(dialog);
                }
            });
        }
    };
    Turn::Next(std::move(act), std::move(close), deadline);
}

} // namespace quorvix::test
