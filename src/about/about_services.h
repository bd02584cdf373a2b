#pragma once

// What the About command works with, apart from the window: the seams a caller gives it and the folders its update
// client keeps to.

#include <QString>
#include <optional>

namespace quorvix::platform {
class Desktop;
class MessageBoxes;
} // namespace quorvix::platform

namespace quorvix::about {

/// What the About window and its update client work with.
struct AboutServices {
    platform::MessageBoxes* messageBoxes = nullptr;
    platform::Desktop* desktop = nullptr;
    /// The folder the program's files are installed in, and the running program's executable.
    QString programFolder;
    QString runningExecutable;
    /// Where the update component keeps its state; empty for its default (in the program folder).
    QString updateStateFolder;
    /// The user's own record of the release accepted, for a program folder the user may not write.
    QString updateUserStateFolder;
    /// The user's rights as the update component sees them; unset for the real user's.
    std::optional<bool> adminUser;
};

/// The services of the running program: the system's message boxes and desktop given, the program's own folder.
AboutServices ProgramAboutServices(platform::MessageBoxes& messageBoxes, platform::Desktop& desktop);

} // namespace quorvix::about
