// quorvix: the window program. Opens the main window, analysing a backup path given on the command line.

#include "fs/file_transaction.h"
#include "mainwindow/frm_main.h"
#include "platform/beeper.h"
#include "platform/command_line.h"
#include "platform/display.h"
#include "platform/file_dialog.h"
#include "platform/file_names.h"
#include "platform/message_box.h"

#include <QApplication>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    // Without a display Qt would end the process with advice about reinstalling; the command line still works.
    if (const std::string why = quorvix::platform::WhyNoDisplay(argc, argv); !why.empty()) {
        std::fprintf(stderr, "quorvix: %s; on the command line: %s\n", why.c_str(),
                     quorvix::platform::CommandLineInstead(argc, argv).c_str());
        return 1;
    }
    QApplication app(argc, argv);
    // An online update that replaced this program, or a library of it, while it ran could only move the old file
    // aside (Windows); it goes now that nothing runs it.
    quorvix::fs::RemoveReplacedLeftovers(quorvix::platform::ToFileLayer(QCoreApplication::applicationDirPath()));
    const std::unique_ptr<quorvix::platform::FileOpenDialog> fileDialog = quorvix::platform::MakeFileOpenDialog();
    const std::unique_ptr<quorvix::platform::MessageBoxes> messageBoxes = quorvix::platform::MakeMessageBoxes();
    const std::unique_ptr<quorvix::platform::Beeper> beeper = quorvix::platform::MakeBeeper();
    quorvix::mainwindow::frmMain window(*fileDialog, *messageBoxes, *beeper);
    QApplication::setWindowIcon(window.windowIcon());
    window.load(quorvix::platform::FromFileLayer(quorvix::platform::CommandLineText()));
    if (window.isClosed()) {
        return 0; // the companion program closed it during start-up
    }
    window.show();
    return QApplication::exec();
}
