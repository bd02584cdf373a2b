// The SQLite store's sandbox: its databases in the sandbox's temporary folder.

#include "registry_sandbox.h"

#include "platform/environment.h"

namespace quorvix::test {

RegistrySandbox::RegistrySandbox()
    : m_savedLocation(platform::EnvironmentText("QUORVIX_REGISTRY_DIR")),
      m_savedReadOnly(platform::EnvironmentText("QUORVIX_REGISTRY_READ_ONLY")) {
    // Both old values are saved by now, and m_dir exists, since members are initialised before
    // this body runs.
    platform::SetEnvironmentText("QUORVIX_REGISTRY_DIR", m_dir.path());
    setReadOnly({});
}

// This body runs before m_dir is destroyed, so the variable stops naming the folder before the
// folder goes.
RegistrySandbox::~RegistrySandbox() {
    platform::SetEnvironmentText("QUORVIX_REGISTRY_DIR", m_savedLocation);
    setReadOnly(m_savedReadOnly);
}

std::map<std::string, EntrySnapshot> RegistrySandbox::snapshot() const {
    return SnapshotFolder(m_dir.path());
}

} // namespace quorvix::test
