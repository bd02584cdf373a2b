#pragma once

#include <string>

namespace quorvix::platform {
class MessageBoxes;
}

namespace quorvix::association {

/// Registers a file type with the desktop shell: under HKEY_CLASSES_ROOT, \p extension names \p fileType, which
/// holds \p description, DefaultIcon (\p iconPath), and shell\open\command ("\p programPath" "%1"). Every text is
/// stored as the key's unnamed value. Problems are shown in plain message boxes titled with the application
/// title ("Error: Creating Key!", "Error Setting String Value!"). The keys are written all or nothing: a failed
/// value write leaves every earlier value as it was before the call. True exactly when everything was written
/// and no message was shown.
bool WriteFileAssociation(platform::MessageBoxes& messages, const std::string& extension,
                          const std::string& programPath, const std::string& fileType, const std::string& description,
                          const std::string& iconPath);

} // namespace quorvix::association
