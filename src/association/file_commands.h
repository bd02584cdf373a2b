#pragma once

// The registry writer of the file association: standard C++ over the registry layer, no window of its own.

#include "platform/registry.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvix::association {

/// Shows one problem of WriteFileAssociation to the user: a plain message box, text only, OK button, no icon,
/// titled with the application title.
using ShowMessage = std::function<void(const std::string& text)>;

/// Whose file classes the association of \p programPath goes to: the user's when the program lies inside one of
/// \p userFolders (installed for that user alone, so no other user could run it), else the machine's. Separators
/// either way and ASCII letter case do not count.
platform::ClassesScope AssociationScope(const std::string& programPath, const std::vector<std::string>& userFolders);

/// Registers a file type with the desktop shell: under HKEY_CLASSES_ROOT, \p extension names \p fileType, which
/// holds \p description, DefaultIcon (\p iconPath), and shell\open\command ("\p programPath" "%1"). Every text is
/// stored as the key's unnamed value. Problems are shown through \p showMessage ("Error: Creating Key!",
/// "Error Setting String Value!"). The keys are written all or nothing: a failed value write leaves every earlier
/// value as it was before the call. Where the keys go is decided once for all of them
/// (Registry::beginClassesTransaction), from AssociationScope of \p programPath and the user's own folders. True
/// exactly when everything was written and no message was shown.
bool WriteFileAssociation(const ShowMessage& showMessage, const std::string& extension, const std::string& programPath,
                          const std::string& fileType, const std::string& description, const std::string& iconPath);

} // namespace quorvix::association
