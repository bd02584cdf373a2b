#pragma once

// What each backend of GetSageFolder supplies: the system's own lookup and its folder rules. The folder the
// environment configures is read once, for both, in sage_folder.cpp.

#include <string>

namespace quorvix::platform::sage_backend {

/// The Sage\Accounts folder where the system keeps its programs, ending with the folder separator; empty when
/// there is none.
std::string InstalledSageFolder();

/// Whether \p path (UTF-8) names an existing folder.
bool IsFolder(const std::string& path);

/// \p folder ending with a folder separator.
std::string WithSeparator(std::string folder);

} // namespace quorvix::platform::sage_backend
