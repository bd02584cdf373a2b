#pragma once

// The Associate command: find the Sage program for the icon, let the user confirm it in the icon chooser, ask,
// and register the .001 file type for this program.

#include "association/file_commands.h"

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace quorvix::platform {
class Beeper;
class FileOpenDialog;
class MessageBoxes;
} // namespace quorvix::platform

namespace quorvix::association {

/// The full path of this program's own executable.
QString ProgFile();

/// The Sage program file nearest to \p sageFolder: from the folder that holds its last element (or the folder
/// itself when it ends with a separator) upwards, "sage.exe" before "sfw.exe" in each folder. Empty when there is
/// none or \p sageFolder has no separator.
std::string FindSageProgram(const std::string& sageFolder);

/// WriteFileAssociation's problems shown in \p messages: text only, OK button, no icon, the application title.
ShowMessage MessageBoxShower(platform::MessageBoxes& messages);

/// The confirmation question, lines separated by CR LF, none after the last.
QString ConfirmationText(const QString& progFile, const QString& iconFile);

/// Runs the command. The icon chooser is shown modally without an owner. \p programEnded tells whether the
/// program's window has closed meanwhile (which closes whatever the command has open): the command then stops
/// at once, and writes nothing.
void RunAssociationCommand(platform::FileOpenDialog& fileDialog, platform::MessageBoxes& messages,
                           platform::Beeper& beeper, const std::function<bool()>& programEnded = {});

} // namespace quorvix::association
