/*
 * Hands the read-only roots on through the environment, where started programs find them too.
 */
#include "registry_sandbox.h"

#include "platform/environment.h"

namespace quorvix::test {

void RegistrySandbox::setReadOnly(const std::string& roots) {
    platform::SetEnvironmentText("QUORVIX_REGISTRY_READ_ONLY", roots);
}

} // namespace quorvix::test
