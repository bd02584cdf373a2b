// The registry of this side: a SQLite-backed store, one database per root. Keys form a tree of rows; values
// belong to a key. Names keep the letter case they were created with and are found by a folded form, so lookups
// ignore ASCII letter case as the Windows registry does for the names this program uses.
//
// HKEY_CLASSES_ROOT is two stores seen as one (registry_classes_posix.h); every other root is one database's key
// store (registry_store_posix.h) over the SQLite plumbing (registry_sqlite_posix.h).

#include "platform/posix/registry_classes_posix.h"
#include "platform/posix/registry_store_posix.h"
#include "platform/registry.h"

namespace quorvix::platform {
namespace {

class SqliteRegistry final : public Registry {
public:
    RegStatus createKey(RegistryRoot root, const std::string& subKey, std::uint32_t access,
                        RegistryKeyPtr& key) override {
        std::vector<std::string_view> names;
        if (const RegStatus status = sqlite::SplitPath(subKey, names); status != kErrorSuccess) {
            return status;
        }
        return root == RegistryRoot::ClassesRoot ? sqlite::CreateClassesKey(names, access, key)
                                                 : sqlite::CreateIn(root, names, access, key);
    }

    RegStatus openKey(RegistryRoot root, const std::string& subKey, std::uint32_t access,
                      RegistryKeyPtr& key) override {
        std::vector<std::string_view> names;
        if (const RegStatus status = sqlite::SplitPath(subKey, names); status != kErrorSuccess) {
            return status;
        }
        return root == RegistryRoot::ClassesRoot ? sqlite::OpenClassesKey(names, access, key)
                                                 : sqlite::OpenIn(root, names, access, key);
    }

    std::unique_ptr<RegistryTransaction> beginTransaction(RegistryRoot root) override {
        if (root == RegistryRoot::ClassesRoot) {
            return sqlite::BeginClassesTransaction(ClassesScope::Machine);
        }
        return std::make_unique<sqlite::SqliteTransaction>(root);
    }

    std::unique_ptr<RegistryTransaction> beginClassesTransaction(ClassesScope scope) override {
        return sqlite::BeginClassesTransaction(scope);
    }
};

} // namespace

std::unique_ptr<Registry> MakeRegistry() {
    return std::make_unique<SqliteRegistry>();
}

} // namespace quorvix::platform
