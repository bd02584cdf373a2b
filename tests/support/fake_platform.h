#pragma once

// Scripted stand-ins for what a test cannot drive: the modal file dialog, message boxes and the beep. They record
// what the window asked of them.

#include "platform/beeper.h"
#include "platform/desktop.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <vector>

namespace quorvix::test {

class FakeFileDialog final : public platform::FileOpenDialog {
public:
    /// What the next uses of the dialog return, in order; the empty text is a cancel. A use beyond the
    /// script cancels.
    QStringList answers;
    /// Every request the window made.
    std::vector<platform::OpenFileRequest> requests;
    /// Called as the dialog is shown, before it answers (to let events run, as the real dialog does, say).
    std::function<void(const platform::OpenFileRequest&)> onShow;

    QString getOpenFileName(QWidget* /*parent*/, const platform::OpenFileRequest& request) override {
        requests.push_back(request);
        if (onShow) {
            onShow(request);
        }
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

class FakeMessageBoxes final : public platform::MessageBoxes {
public:
    /// The answers to the next Yes/No boxes, in order. A Yes/No box beyond the script answers No; an OK box
    /// always answers OK and takes nothing from the script.
    QList<platform::MessageAnswer> answers;
    /// Every box shown, in order.
    std::vector<platform::MessageRequest> shown;
    /// Called as each box is shown, before it answers (to look at the windows behind it, say).
    std::function<void(const platform::MessageRequest&)> onShow;

    platform::MessageAnswer show(QWidget* /*parent*/, const platform::MessageRequest& request) override {
        shown.push_back(request);
        if (onShow) {
            onShow(request);
        }
        if (request.buttons == platform::MessageButtons::Ok) {
            return platform::MessageAnswer::Ok;
        }
        return answers.isEmpty() ? platform::MessageAnswer::No : answers.takeFirst();
    }

    /// The texts of the boxes shown, in order.
    [[nodiscard]] QStringList texts() const {
        QStringList out;
        for (const platform::MessageRequest& request : shown) {
            out << request.text;
        }
        return out;
    }
};

class FakeBeeper final : public platform::Beeper {
public:
    int beeps = 0;
    void beep() override { ++beeps; }
};

class FakeDesktop final : public platform::Desktop {
public:
    /// Every address handed to the desktop, in order.
    QList<QUrl> opened;
    /// Every program started, with its arguments joined by spaces after it.
    QStringList started;

    bool openUrl(QWidget* /*owner*/, const QUrl& url) override {
        opened << url;
        return true;
    }
    bool startProcess(const QString& program, const QStringList& arguments) override {
        started << (QStringList{program} + arguments).join(QLatin1Char(' '));
        return true;
    }
};

} // namespace quorvix::test
