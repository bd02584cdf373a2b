#pragma once

// Scripted stand-ins for what a test cannot drive: the modal file dialog and the beep. They record what the
// window asked of them.

#include "platform/beeper.h"
#include "platform/file_dialog.h"

#include <QStringList>
#include <vector>

namespace quorvix::test {

class FakeFileDialog final : public platform::FileOpenDialog {
public:
    /// What the next uses of the dialog return, in order; the empty text is a cancel. A use beyond the
    /// script cancels.
    QStringList answers;
    /// Every request the window made.
    std::vector<platform::OpenFileRequest> requests;

    QString getOpenFileName(QWidget* /*parent*/, const platform::OpenFileRequest& request) override {
        requests.push_back(request);
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

class FakeBeeper final : public platform::Beeper {
public:
    int beeps = 0;
    void beep() override { ++beeps; }
};

} // namespace quorvix::test
