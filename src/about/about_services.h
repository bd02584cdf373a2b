#pragma once

// What the About command works with, apart from the window: the seams a caller gives it and the folders its update
// client keeps to.

#include "update/update_client.h"

namespace quorvix::platform {
class Desktop;
class MessageBoxes;
} // namespace quorvix::platform

namespace quorvix::about {

/// What the About window and its update client work with.
struct AboutServices {
    platform::MessageBoxes* messageBoxes = nullptr;
    /// The browser and mail program of the window's links, and what starts the updater service's program.
    platform::Desktop* desktop = nullptr;
    /// Where the update client works.
    update::UpdateClientConfig update;
};

/// The services of the running program: the system's message boxes and desktop given, the program's own folder.
AboutServices ProgramAboutServices(platform::MessageBoxes& messageBoxes, platform::Desktop& desktop);

} // namespace quorvix::about
