#pragma once

// HKEY_CLASSES_ROOT on this side: the user's classes (HKEY_CURRENT_USER\Software\Classes) over the machine's (a
// database of their own), seen as one. A key is read from the user's classes first, value by value, then from the
// machine's. A write goes to the user's classes when they already hold the key, else to the machine's classes, or
// to the user's classes when the machine's refuse it with access denied.

#include "platform/registry.h"

#include <memory>
#include <string_view>
#include <vector>

namespace quorvix::platform::sqlite {

/// Creates or opens the classes' key \p names.
RegStatus CreateClassesKey(const std::vector<std::string_view>& names, std::uint32_t access, RegistryKeyPtr& key);

/// Opens the existing classes' key \p names.
RegStatus OpenClassesKey(const std::vector<std::string_view>& names, std::uint32_t access, RegistryKeyPtr& key);

/// A transaction of the classes: it writes to one store, chosen by \p scope and the first key made through it as
/// Registry::beginClassesTransaction says.
std::unique_ptr<RegistryTransaction> BeginClassesTransaction(ClassesScope scope);

} // namespace quorvix::platform::sqlite
