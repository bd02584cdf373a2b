// Presses Associate as whoever runs it, in the environment it is given: the icon chooser is confirmed with OK as
// soon as it shows, every Yes/No box is answered Yes. Prints one line per message box shown, its title, a tab and
// the first line of its text, then "beeps: N". The program registered is this program itself.

#include "association/association_command.h"
#include "fake_platform.h"
#include "icon/frm_icon.h"
#include "on_modal.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

// Clicks OK in the icon chooser once it is shown modally.
void confirmChooser() {
    quorvix::test::OnModal<quorvix::icon::frmIcon>(
        [](quorvix::icon::frmIcon* chooser) { chooser->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click(); },
        [](quorvix::icon::frmIcon* chooser) {
            chooser->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click(); // OK was disabled
        });
}

} // namespace

int main(int argc, char** argv) {
    const QApplication app(argc, argv);
    quorvix::test::FakeFileDialog dialog;
    quorvix::test::FakeMessageBoxes messages;
    quorvix::test::FakeBeeper beeper;
    messages.answers = {quorvix::platform::MessageAnswer::Yes};
    confirmChooser();
    quorvix::association::RunAssociationCommand(dialog, messages, beeper);
    for (const quorvix::platform::MessageRequest& box : messages.shown) {
        const QString firstLine = box.text.section(QStringLiteral("\r\n"), 0, 0);
        std::printf("%s\t%s\n", qPrintable(box.title), qPrintable(firstLine));
    }
    std::printf("beeps: %d\n", beeper.beeps);
    return 0;
}
