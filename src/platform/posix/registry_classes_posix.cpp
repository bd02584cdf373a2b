#include "platform/posix/registry_classes_posix.h"

#include "platform/posix/registry_store_posix.h"

namespace quorvix::platform::sqlite {
namespace {

// The machine's classes are the database of HKEY_CLASSES_ROOT; the user's are a key of HKEY_CURRENT_USER.
constexpr RegistryRoot kMachineClasses = RegistryRoot::ClassesRoot;
constexpr RegistryRoot kUserClassesRoot = RegistryRoot::CurrentUser;
const std::vector<std::string_view> kUserClassesPrefix = {"Software", "Classes"};

std::vector<std::string_view> UserClassesPath(const std::vector<std::string_view>& names) {
    std::vector<std::string_view> path = kUserClassesPrefix;
    path.insert(path.end(), names.begin(), names.end());
    return path;
}

// \p key, or nothing when the open found no such key; any other failure is passed on.
RegStatus OptionalKey(RegStatus opened, RegistryKeyPtr& key) {
    if (opened == kErrorFileNotFound) {
        key.reset();
        return kErrorSuccess;
    }
    return opened;
}

// A key of HKEY_CLASSES_ROOT: the user's key over the machine's, either of which may be missing. A value the
// user's key holds hides the machine's value of the same name; every other value shows through. Writes go to
// the one key chosen for them when the key was opened.
class ClassesKey final : public RegistryKey {
public:
    ClassesKey(RegistryKeyPtr user, RegistryKeyPtr machine, bool writesToUser)
        : m_user(std::move(user)), m_machine(std::move(machine)),
          m_writer(writesToUser ? m_user.get() : m_machine.get()) {}

    RegStatus queryValue(const std::string& name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* size) override {
        for (RegistryKey* key : {m_user.get(), m_machine.get()}) {
            if (key == nullptr) {
                continue;
            }
            if (const RegStatus status = key->queryValue(name, type, data, size); status != kErrorFileNotFound) {
                return status;
            }
        }
        return kErrorFileNotFound;
    }

    RegStatus setValue(const std::string& name, std::uint32_t type, const std::uint8_t* data,
                       std::uint32_t size) override {
        return m_writer != nullptr ? m_writer->setValue(name, type, data, size) : kErrorAccessDenied;
    }

private:
    RegistryKeyPtr m_user;
    RegistryKeyPtr m_machine;
    RegistryKey* m_writer;
};

// Whether the user's classes hold the key \p names.
bool UserClassesHold(const std::vector<std::string_view>& names) {
    RegistryKeyPtr probe;
    return OpenIn(kUserClassesRoot, UserClassesPath(names), kKeyQueryValue, probe) == kErrorSuccess;
}

// A key of HKEY_CLASSES_ROOT whose writes go to \p writer, a key of the user's classes when \p writerIsUser,
// else of the machine's; the other store's key of the same path, if there is one, is read beside it.
RegStatus ClassesKeyAround(RegistryKeyPtr writer, bool writerIsUser, const std::vector<std::string_view>& names,
                           std::uint32_t access, RegistryKeyPtr& key) {
    const std::uint32_t readAccess = access & ~kKeyWriteRights;
    RegistryKeyPtr other;
    const RegStatus opened = writerIsUser ? OpenIn(kMachineClasses, names, readAccess, other)
                                          : OpenIn(kUserClassesRoot, UserClassesPath(names), readAccess, other);
    if (const RegStatus status = OptionalKey(opened, other); status != kErrorSuccess) {
        return status;
    }
    key = writerIsUser ? std::make_unique<ClassesKey>(std::move(writer), std::move(other), true)
                       : std::make_unique<ClassesKey>(std::move(other), std::move(writer), false);
    return kErrorSuccess;
}

// A transaction of HKEY_CLASSES_ROOT writes to one store, which it chooses by the first key made through it:
// the user's classes when they hold that key, else the machine's classes unless they refuse with access
// denied, else the user's classes. One of the user's classes alone writes to them whatever they hold.
class ClassesTransaction final : public RegistryTransaction {
public:
    explicit ClassesTransaction(bool userOnly) : m_userOnly(userOnly) {}

    RegStatus createKey(const std::string& subKey, std::uint32_t access, RegistryKeyPtr& key) override {
        std::vector<std::string_view> names;
        if (const RegStatus status = SplitPath(subKey, names); status != kErrorSuccess) {
            return status;
        }
        if (!m_store) {
            choose(names);
        }
        RegistryKeyPtr writer;
        if (const RegStatus status = m_store->createNames(names, access, writer); status != kErrorSuccess) {
            return status;
        }
        return ClassesKeyAround(std::move(writer), m_user, names, access, key);
    }

    RegStatus commit() override {
        if (!m_store) {
            choose({});
        }
        return m_store->commit();
    }

private:
    void choose(const std::vector<std::string_view>& first) {
        if (!m_userOnly && (first.empty() || !UserClassesHold(first))) {
            m_store = std::make_unique<SqliteTransaction>(kMachineClasses);
            if (m_store->startStatus() != kErrorAccessDenied) {
                return;
            }
        }
        m_store = std::make_unique<SqliteTransaction>(kUserClassesRoot, kUserClassesPrefix);
        m_user = true;
    }

    std::unique_ptr<SqliteTransaction> m_store;
    bool m_userOnly;
    bool m_user = false;
};

} // namespace

RegStatus CreateClassesKey(const std::vector<std::string_view>& names, std::uint32_t access, RegistryKeyPtr& key) {
    RegistryKeyPtr writer;
    bool writerIsUser = UserClassesHold(names);
    RegStatus status = kErrorAccessDenied;
    if (!writerIsUser) {
        status = CreateIn(kMachineClasses, names, access, writer);
        writerIsUser = status == kErrorAccessDenied;
    }
    if (writerIsUser) {
        status = CreateIn(kUserClassesRoot, UserClassesPath(names), access, writer);
    }
    if (status != kErrorSuccess) {
        return status;
    }
    return ClassesKeyAround(std::move(writer), writerIsUser, names, access, key);
}

RegStatus OpenClassesKey(const std::vector<std::string_view>& names, std::uint32_t access, RegistryKeyPtr& key) {
    const std::uint32_t readAccess = access & ~kKeyWriteRights;
    RegistryKeyPtr user;
    RegistryKeyPtr machine;
    if (const RegStatus status = OptionalKey(OpenIn(kUserClassesRoot, UserClassesPath(names), readAccess, user), user);
        status != kErrorSuccess) {
        return status;
    }
    if (const RegStatus status = OptionalKey(OpenIn(kMachineClasses, names, readAccess, machine), machine);
        status != kErrorSuccess) {
        return status;
    }
    if (!user && !machine) {
        return kErrorFileNotFound;
    }
    if ((access & kKeyWriteRights) == 0) {
        key = std::make_unique<ClassesKey>(std::move(user), std::move(machine), false);
        return kErrorSuccess;
    }
    // Opened for writing: the user's key when there is one, else the machine's, else a user's key of the same
    // path made to take the writes.
    RegistryKeyPtr writer;
    if (user) {
        if (const RegStatus status = OpenIn(kUserClassesRoot, UserClassesPath(names), access, writer);
            status != kErrorSuccess) {
            return status;
        }
        return ClassesKeyAround(std::move(writer), true, names, access, key);
    }
    const RegStatus opened = OpenIn(kMachineClasses, names, access, writer);
    if (opened != kErrorAccessDenied) {
        return opened == kErrorSuccess ? ClassesKeyAround(std::move(writer), false, names, access, key) : opened;
    }
    if (const RegStatus status = CreateIn(kUserClassesRoot, UserClassesPath(names), access, writer);
        status != kErrorSuccess) {
        return status;
    }
    return ClassesKeyAround(std::move(writer), true, names, access, key);
}

std::unique_ptr<RegistryTransaction> BeginClassesTransaction(ClassesScope scope) {
    return std::make_unique<ClassesTransaction>(scope == ClassesScope::User);
}

} // namespace quorvix::platform::sqlite
