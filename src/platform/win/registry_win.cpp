// The registry through the wide calls of advapi32. Key and value names, and the text of string values, are UTF-8
// on this side of the interface and UTF-16 in the system's calls, so that any name a user has reads back the same
// whatever the system's ANSI code page. The system has no transactions that this program may rely on, so a
// transaction remembers what its writes replaced and puts it back when it is not committed.
//
// HKEY_CLASSES_ROOT is the system's own view of the user's classes over the machine's. A new key there goes to the
// machine's classes, which refuse a user who is not an administrator; the writes of such a user then go to the
// user's own classes (HKEY_CURRENT_USER\Software\Classes), which the same view shows, as a standard user's
// association on Windows must. A transaction of the classes chooses one of the two before its first write, so the
// keys of one association never part and it stays all or nothing.
//
// For tests, QUORVIX_REGISTRY_KEY names a key under HKEY_CURRENT_USER that stands in for the three roots (its
// subkeys HKCR, HKCU and HKLM), so that the tests and the programs they start leave the user's own settings alone;
// QUORVIX_REGISTRY_READ_ONLY refuses writes to the roots it lists.

#include "fs/win/wide_text_win.h"
#include "platform/environment.h"
#include "platform/registry.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>
#include <windows.h>

namespace quorvix::platform {

using fs::kErrorNotUnicode;
using fs::ToUtf8;
using fs::ToWide;

// The access rights of the interface go to advapi32 as they are.
static_assert(kKeyQueryValue == KEY_QUERY_VALUE && kKeySetValue == KEY_SET_VALUE &&
              kKeyCreateSubKey == KEY_CREATE_SUB_KEY && kKeyEnumerateSubKeys == KEY_ENUMERATE_SUB_KEYS &&
              kKeyNotify == KEY_NOTIFY && kKeyCreateLink == KEY_CREATE_LINK && kDelete == DELETE &&
              kReadControl == READ_CONTROL && kWriteDac == WRITE_DAC && kWriteOwner == WRITE_OWNER &&
              kKeyRead == KEY_READ && kKeyAllAccess == KEY_ALL_ACCESS);

namespace {

HKEY SystemRoot(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    case RegistryRoot::CurrentUser:
        return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    }
    return HKEY_CURRENT_USER;
}

// The root's key: the system's, or the stand-in a test named, opened once per process and kept open.
HKEY RootHandle(RegistryRoot root) {
    const std::string standIn = EnvironmentText("QUORVIX_REGISTRY_KEY");
    if (standIn.empty()) {
        return SystemRoot(root);
    }
    static std::mutex mutex;
    static std::map<std::string, HKEY> opened;
    const std::string path = standIn + "\\" + std::string(RootShortName(root));
    const std::lock_guard lock(mutex);
    if (const auto found = opened.find(path); found != opened.end()) {
        return found->second;
    }
    HKEY handle = nullptr;
    std::wstring widePath;
    if (!ToWide(path, widePath) ||
        RegCreateKeyExW(HKEY_CURRENT_USER, widePath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &handle, nullptr) != ERROR_SUCCESS) {
        return nullptr; // every call on it then fails with ERROR_INVALID_HANDLE
    }
    opened.emplace(path, handle);
    return handle;
}

// The user's own classes, which HKEY_CLASSES_ROOT shows over the machine's: opened (and made, where missing)
// once per process and kept open. Null when they cannot be opened.
HKEY UserClassesHandle() {
    static std::mutex mutex;
    static std::map<HKEY, HKEY> opened;
    const HKEY user = RootHandle(RegistryRoot::CurrentUser);
    const std::lock_guard lock(mutex);
    if (const auto found = opened.find(user); found != opened.end()) {
        return found->second;
    }
    HKEY handle = nullptr;
    if (RegCreateKeyExW(user, L"Software\\Classes", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS) {
        return nullptr;
    }
    opened.emplace(user, handle);
    return handle;
}

// Whether \p access asks for more than reading.
bool Writes(std::uint32_t access) {
    return (access & ~static_cast<std::uint32_t>(KEY_READ | KEY_WOW64_64KEY | KEY_WOW64_32KEY)) != 0;
}

bool IsText(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The raw data of value \p name of \p key as the wide calls give it; false when there is no such value.
bool ReadRaw(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            return false;
        }
        data.resize(size);
        DWORD fetched = size;
        const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &fetched);
        if (rc == ERROR_SUCCESS) {
            data.resize(fetched);
            return true;
        }
        if (rc != ERROR_MORE_DATA) {
            return false; // a value changed by another writer meanwhile is read again
        }
    }
    return false;
}

// The text of a string value's wide data as UTF-8 in \p text, its terminating zeros included as stored; false when
// it is not Unicode text.
bool TextOf(const std::vector<BYTE>& data, std::string& text) {
    std::wstring wide(data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
    return ToUtf8(wide, text);
}

// What a transaction must undo: values as they were before its first write to them, and keys it made.
struct Journal {
    struct OldValue {
        std::wstring keyPath;
        std::wstring name;
        bool existed = false;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };
    HKEY root = nullptr;
    std::vector<OldValue> values;
    std::vector<std::wstring> createdKeys; // in the order they were made

    void rememberValue(HKEY key, const std::wstring& keyPath, const std::wstring& name) {
        for (const OldValue& old : values) {
            // Value names ignore letter case as the registry compares them.
            if (old.keyPath == keyPath &&
                CompareStringOrdinal(old.name.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) {
                return; // the first write's predecessor is the one to restore
            }
        }
        OldValue old;
        old.keyPath = keyPath;
        old.name = name;
        old.existed = ReadRaw(key, name, old.type, old.data);
        values.push_back(std::move(old));
    }

    // Newest first: a key made under one made earlier goes before it, as RegDeleteKeyW deletes no key with subkeys.
    // The loops keep reverse iterators: the libstdc++ <ranges> a reversed range-for needs is past what clang-tidy
    // parses.
    void undo() {
        for (auto it = values.rbegin(); it != values.rend(); ++it) { // NOLINT(modernize-loop-convert)
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, it->keyPath.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
                continue;
            }
            if (it->existed) {
                (void)RegSetValueExW(key, it->name.c_str(), 0, it->type, it->data.data(),
                                     static_cast<DWORD>(it->data.size()));
            } else {
                (void)RegDeleteValueW(key, it->name.c_str());
            }
            RegCloseKey(key);
        }
        for (auto it = createdKeys.rbegin(); it != createdKeys.rend(); ++it) { // NOLINT(modernize-loop-convert)
            (void)RegDeleteKeyW(root, it->c_str());
        }
        values.clear();
        createdKeys.clear();
    }
};

class WinKey final : public RegistryKey {
public:
    WinKey(HKEY key, std::wstring path, Journal* journal) : m_key(key), m_path(std::move(path)), m_journal(journal) {}
    ~WinKey() override { RegCloseKey(m_key); }

    // Sizes and data are those of the value as this side sees it: a string value's UTF-8 text, with the
    // terminating zeros it was stored with.
    RegStatus queryValue(const std::string& name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* size) override {
        std::wstring wideName;
        if (!ToWide(name, wideName)) {
            return static_cast<RegStatus>(kErrorNotUnicode);
        }
        DWORD valueType = REG_NONE;
        std::vector<BYTE> raw;
        if (!ReadRaw(m_key, wideName, valueType, raw)) {
            // Whatever the system says of the value itself: not found, access denied ...
            DWORD ignored = 0;
            return static_cast<RegStatus>(
                RegQueryValueExW(m_key, wideName.c_str(), nullptr, nullptr, nullptr, &ignored));
        }
        std::string bytes;
        if (!IsText(valueType)) {
            bytes.assign(raw.begin(), raw.end());
        } else if (!TextOf(raw, bytes)) {
            return static_cast<RegStatus>(kErrorNotUnicode);
        }
        if (type != nullptr) {
            *type = valueType;
        }
        if (size == nullptr) {
            return data == nullptr ? kErrorSuccess : kErrorInvalidParameter;
        }
        const auto needed = static_cast<std::uint32_t>(bytes.size());
        const bool fits = *size >= needed;
        if (data != nullptr && fits) {
            // The value as stored, with whatever terminating zeros it has: nothing is to be added to it.
            std::memcpy(data, bytes.data(), bytes.size()); // NOLINT(bugprone-not-null-terminated-result)
        }
        *size = needed;
        return data != nullptr && !fits ? kErrorMoreData : kErrorSuccess;
    }

    RegStatus setValue(const std::string& name, std::uint32_t type, const std::uint8_t* data,
                       std::uint32_t size) override {
        std::wstring wideName;
        std::wstring text;
        if (!ToWide(name, wideName) ||
            (IsText(type) && !ToWide(std::string_view(reinterpret_cast<const char*>(data), size), text))) {
            return static_cast<RegStatus>(kErrorNotUnicode);
        }
        if (m_journal != nullptr) {
            m_journal->rememberValue(m_key, m_path, wideName);
        }
        if (!IsText(type)) {
            return static_cast<RegStatus>(RegSetValueExW(m_key, wideName.c_str(), 0, type, data, size));
        }
        return static_cast<RegStatus>(RegSetValueExW(m_key, wideName.c_str(), 0, type,
                                                     reinterpret_cast<const BYTE*>(text.data()),
                                                     static_cast<DWORD>(text.size() * sizeof(wchar_t))));
    }

private:
    HKEY m_key;
    std::wstring m_path;
    Journal* m_journal;
};

RegStatus CreateWinKey(HKEY root, const std::string& path, std::uint32_t access, Journal* journal,
                       RegistryKeyPtr& key) {
    std::wstring subKey;
    if (!ToWide(path, subKey)) {
        return static_cast<RegStatus>(kErrorNotUnicode);
    }
    // Which keys of the path are new, so that an undo can remove them again.
    std::vector<std::wstring> missing;
    if (journal != nullptr) {
        std::size_t end = 0;
        while (end != std::string::npos) {
            end = subKey.find(L'\\', end + 1);
            const std::wstring prefix = subKey.substr(0, end);
            if (prefix.empty()) {
                continue;
            }
            HKEY probe = nullptr;
            const LONG rc = RegOpenKeyExW(root, prefix.c_str(), 0, KEY_READ, &probe);
            if (rc == ERROR_SUCCESS) {
                RegCloseKey(probe);
            } else if (rc == ERROR_FILE_NOT_FOUND) {
                missing.push_back(prefix);
            }
        }
    }
    HKEY handle = nullptr;
    const LONG rc =
        RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &handle, nullptr);
    if (rc != ERROR_SUCCESS) {
        return static_cast<RegStatus>(rc);
    }
    if (journal != nullptr) {
        journal->createdKeys.insert(journal->createdKeys.end(), missing.begin(), missing.end());
    }
    key = std::make_unique<WinKey>(handle, subKey, journal);
    return kErrorSuccess;
}

class WinTransaction final : public RegistryTransaction {
public:
    explicit WinTransaction(RegistryRoot root) : m_refused(RootRefusedByEnvironment(root)) {
        m_journal.root = RootHandle(root);
    }
    ~WinTransaction() override {
        if (!m_committed) {
            m_journal.undo();
        }
    }
    WinTransaction(const WinTransaction&) = delete;
    WinTransaction& operator=(const WinTransaction&) = delete;

    RegStatus createKey(const std::string& subKey, std::uint32_t access, RegistryKeyPtr& key) override {
        if (m_committed) {
            return kErrorInvalidParameter;
        }
        return m_refused ? kErrorAccessDenied : CreateWinKey(m_journal.root, subKey, access, &m_journal, key);
    }

    RegStatus commit() override {
        if (m_committed) {
            return kErrorInvalidParameter;
        }
        m_committed = true;
        return kErrorSuccess;
    }

private:
    Journal m_journal;
    bool m_refused;
    bool m_committed = false;
};

// The machine's classes opened to be written, in \p handle, which the caller closes when \p owned: the stand-in's
// classes a test named, or HKEY_LOCAL_MACHINE\Software\Classes, which a user who is not an administrator may not
// open so (access denied).
RegStatus MachineClassesForWriting(HKEY& handle, bool& owned) {
    handle = nullptr;
    owned = false;
    if (RootRefusedByEnvironment(RegistryRoot::ClassesRoot) || RootRefusedByEnvironment(RegistryRoot::LocalMachine)) {
        return kErrorAccessDenied;
    }
    if (!EnvironmentText("QUORVIX_REGISTRY_KEY").empty()) {
        handle = RootHandle(RegistryRoot::ClassesRoot);
        return handle != nullptr ? kErrorSuccess : kErrorInvalidParameter;
    }
    const LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    owned = rc == ERROR_SUCCESS;
    return static_cast<RegStatus>(rc);
}

// Whether the classes \p classes hold the key \p subKey.
bool ClassesHold(HKEY classes, const std::string& subKey) {
    std::wstring path;
    HKEY probe = nullptr;
    if (classes == nullptr || !ToWide(subKey, path) ||
        RegOpenKeyExW(classes, path.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(probe);
    return true;
}

// Writes to the file classes that all go to one place, chosen before the first of them (registry.h): the keys of
// one association never part between the user's classes and the machine's, as writes through the merged view of
// HKEY_CLASSES_ROOT would, each to wherever its own key happens to be.
class WinClassesTransaction final : public RegistryTransaction {
public:
    explicit WinClassesTransaction(ClassesScope scope) : m_scope(scope) {}
    ~WinClassesTransaction() override {
        if (!m_committed) {
            m_journal.undo();
        }
        if (m_ownsRoot) {
            RegCloseKey(m_journal.root);
        }
    }
    WinClassesTransaction(const WinClassesTransaction&) = delete;
    WinClassesTransaction& operator=(const WinClassesTransaction&) = delete;

    RegStatus createKey(const std::string& subKey, std::uint32_t access, RegistryKeyPtr& key) override {
        if (m_committed) {
            return kErrorInvalidParameter;
        }
        if (!m_chosen) {
            choose(subKey);
        }
        if (m_journal.root == nullptr) {
            return m_status;
        }
        return CreateWinKey(m_journal.root, subKey, access, &m_journal, key);
    }

    RegStatus commit() override {
        if (m_committed) {
            return kErrorInvalidParameter;
        }
        m_committed = true;
        return kErrorSuccess;
    }

private:
    void choose(const std::string& first) {
        m_chosen = true;
        const HKEY user = RootRefusedByEnvironment(RegistryRoot::CurrentUser) ? nullptr : UserClassesHandle();
        if (m_scope == ClassesScope::Machine && !ClassesHold(user, first)) {
            HKEY machine = nullptr;
            m_status = MachineClassesForWriting(machine, m_ownsRoot);
            if (m_status != kErrorAccessDenied) {
                m_journal.root = machine;
                return;
            }
        }
        m_journal.root = user;
        m_status = user != nullptr ? kErrorSuccess : kErrorAccessDenied;
    }

    ClassesScope m_scope;
    Journal m_journal;
    RegStatus m_status = kErrorSuccess;
    bool m_chosen = false;
    bool m_ownsRoot = false;
    bool m_committed = false;
};

class WinRegistry final : public Registry {
public:
    RegStatus createKey(RegistryRoot root, const std::string& subKey, std::uint32_t access,
                        RegistryKeyPtr& key) override {
        RegStatus status = RootRefusedByEnvironment(root)
                               ? kErrorAccessDenied
                               : CreateWinKey(RootHandle(root), subKey, access, nullptr, key);
        if (status == kErrorAccessDenied && root == RegistryRoot::ClassesRoot &&
            !RootRefusedByEnvironment(RegistryRoot::CurrentUser)) {
            if (const HKEY user = UserClassesHandle(); user != nullptr) {
                status = CreateWinKey(user, subKey, access, nullptr, key);
            }
        }
        return status;
    }

    RegStatus openKey(RegistryRoot root, const std::string& subKey, std::uint32_t access,
                      RegistryKeyPtr& key) override {
        if (Writes(access) && RootRefusedByEnvironment(root)) {
            return kErrorAccessDenied;
        }
        HKEY handle = nullptr;
        std::wstring path;
        if (!ToWide(subKey, path)) {
            return static_cast<RegStatus>(kErrorNotUnicode);
        }
        const LONG rc = RegOpenKeyExW(RootHandle(root), path.c_str(), 0, access, &handle);
        if (rc != ERROR_SUCCESS) {
            return static_cast<RegStatus>(rc);
        }
        key = std::make_unique<WinKey>(handle, std::move(path), nullptr);
        return kErrorSuccess;
    }

    std::unique_ptr<RegistryTransaction> beginTransaction(RegistryRoot root) override {
        if (root == RegistryRoot::ClassesRoot) {
            return beginClassesTransaction(ClassesScope::Machine);
        }
        return std::make_unique<WinTransaction>(root);
    }

    std::unique_ptr<RegistryTransaction> beginClassesTransaction(ClassesScope scope) override {
        return std::make_unique<WinClassesTransaction>(scope);
    }
};

} // namespace

std::unique_ptr<Registry> MakeRegistry() {
    return std::make_unique<WinRegistry>();
}

} // namespace quorvix::platform
