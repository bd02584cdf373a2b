#pragma once

// The Windows registry as the program uses it: create-or-open a key, open a key, query and set values, keys
// closed by RAII, Win32 error codes. Standard C++ interface; exactly one backend is compiled: the advapi32
// wide calls on Windows (names and text UTF-8 on this side; what is not Unicode text is refused with
// ERROR_NO_UNICODE_TRANSLATION), a persistent SQLite store elsewhere.
//
// The SQLite store keeps one database per root. HKEY_CURRENT_USER lives in the user's configuration folder
// ($XDG_CONFIG_HOME/quorvix/registry, else ~/.config/quorvix/registry); HKEY_LOCAL_MACHINE and the machine's
// classes live in /var/lib/quorvix/registry, which only the administrator can write, so an ordinary user's
// writes there fail with access denied.
//
// HKEY_CLASSES_ROOT is, as on Windows, the user's classes (HKEY_CURRENT_USER\Software\Classes) over the
// machine's. A key is read from the user's classes first and value by value: a value the user's key holds
// hides the machine's value of the same name, every other value of the machine's key shows through. A write
// goes to the user's classes when they already hold the key, else to the machine's classes, or, where those
// refuse it with access denied (an ordinary user), to the user's classes. A transaction writes to one of the
// two, chosen so by its first key, so it stays all or nothing.
//
// Two environment variables serve tests and portable use:
//   QUORVIX_REGISTRY_DIR        keeps every root's database in this folder instead;
//   QUORVIX_REGISTRY_READ_ONLY  a comma-separated list of roots (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
//                               HKEY_LOCAL_MACHINE, or HKCR, HKCU, HKLM) whose writes are refused with access
//                               denied, for everyone, root included. HKCR refuses the machine's classes, so
//                               writes through HKEY_CLASSES_ROOT go to the user's classes, as an ordinary user's
//                               do; HKCU refuses the user's whole registry, the user's classes with it; with both
//                               listed, nothing can be written through HKEY_CLASSES_ROOT.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorvix::platform {

/// A Win32 error code: 0 is success.
using RegStatus = std::int32_t;

inline constexpr RegStatus kErrorSuccess = 0;
inline constexpr RegStatus kErrorFileNotFound = 2;
inline constexpr RegStatus kErrorAccessDenied = 5;
inline constexpr RegStatus kErrorInvalidParameter = 87;
inline constexpr RegStatus kErrorDiskFull = 112;
inline constexpr RegStatus kErrorBadPathname = 161;
inline constexpr RegStatus kErrorBusy = 170;
inline constexpr RegStatus kErrorMoreData = 234;
inline constexpr RegStatus kErrorRegistryCorrupt = 1015;
inline constexpr RegStatus kErrorRegistryIoFailed = 1016;
inline constexpr RegStatus kErrorUnsupportedType = 1630;

/// Value types.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

/// Access rights asked for when a key is opened, with the values and names of the Windows access rights.
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;       ///< KEY_QUERY_VALUE
inline constexpr std::uint32_t kKeySetValue = 0x0002;         ///< KEY_SET_VALUE
inline constexpr std::uint32_t kKeyCreateSubKey = 0x0004;     ///< KEY_CREATE_SUB_KEY
inline constexpr std::uint32_t kKeyEnumerateSubKeys = 0x0008; ///< KEY_ENUMERATE_SUB_KEYS
inline constexpr std::uint32_t kKeyNotify = 0x0010;           ///< KEY_NOTIFY
inline constexpr std::uint32_t kKeyCreateLink = 0x0020;       ///< KEY_CREATE_LINK
inline constexpr std::uint32_t kDelete = 0x10000;             ///< DELETE
inline constexpr std::uint32_t kReadControl = 0x20000;        ///< READ_CONTROL
inline constexpr std::uint32_t kWriteDac = 0x40000;           ///< WRITE_DAC
inline constexpr std::uint32_t kWriteOwner = 0x80000;         ///< WRITE_OWNER
/// KEY_READ: the values, the sub-keys, change notices and the key's security description.
inline constexpr std::uint32_t kKeyRead = kReadControl | kKeyQueryValue | kKeyEnumerateSubKeys | kKeyNotify;
/// KEY_ALL_ACCESS.
inline constexpr std::uint32_t kKeyAllAccess = kDelete | kReadControl | kWriteDac | kWriteOwner | kKeyQueryValue |
                                               kKeySetValue | kKeyCreateSubKey | kKeyEnumerateSubKeys | kKeyNotify |
                                               kKeyCreateLink;
/// The rights that let a key be changed: its values, its sub-keys, the key itself or its security.
inline constexpr std::uint32_t kKeyWriteRights = kKeySetValue | kKeyCreateSubKey | kDelete | kWriteDac | kWriteOwner;

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine };

/// An open key. Destroying it closes it.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    /// The value \p name ("" is the key's unnamed default value), as RegQueryValueExA gives it. \p type, when
    /// given, receives the value's type. Without \p data, \p size receives the data length. With \p data,
    /// \p size holds the buffer's length on entry: the data is copied and \p size receives its length, or, when
    /// the buffer is too small, kErrorMoreData is returned with the length needed. kErrorFileNotFound when there
    /// is no such value.
    virtual RegStatus queryValue(const std::string& name, std::uint32_t* type, std::uint8_t* data,
                                 std::uint32_t* size) = 0;

    /// Stores \p size bytes of \p data under \p name with \p type, replacing any value of that name (its name
    /// keeps the letter case it was created with). A REG_SZ value's \p size counts its terminating zero.
    virtual RegStatus setValue(const std::string& name, std::uint32_t type, const std::uint8_t* data,
                               std::uint32_t size) = 0;
};

using RegistryKeyPtr = std::unique_ptr<RegistryKey>;

/// Writes to one root that take effect together or not at all. Keys created through it must be closed
/// before it ends. Destroyed without a successful commit(), it undoes everything written through it.
class RegistryTransaction {
public:
    virtual ~RegistryTransaction() = default;
    RegistryTransaction() = default;
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;

    /// As Registry::createKey, within the transaction.
    virtual RegStatus createKey(const std::string& subKey, std::uint32_t access, RegistryKeyPtr& key) = 0;
    /// Makes every write through the transaction last; on failure nothing of it remains.
    virtual RegStatus commit() = 0;
};

/// Whose file classes an association is written to: the machine's (every user's) or the user's own.
enum class ClassesScope { Machine, User };

class Registry {
public:
    virtual ~Registry() = default;

    /// Opens \p subKey of \p root ("A\B\C", backslash-separated, names compared without regard to letter case),
    /// creating it and every missing key above it first, as RegCreateKeyExA does with REG_OPTION_NON_VOLATILE.
    /// On success \p key holds the open key.
    virtual RegStatus createKey(RegistryRoot root, const std::string& subKey, std::uint32_t access,
                                RegistryKeyPtr& key) = 0;

    /// Opens an existing key, as RegOpenKeyExA does: kErrorFileNotFound when it does not exist.
    virtual RegStatus openKey(RegistryRoot root, const std::string& subKey, std::uint32_t access,
                              RegistryKeyPtr& key) = 0;

    /// Starts a set of writes to \p root that succeed or fail together. Never fails itself: a root that cannot
    /// be written makes the transaction's operations fail.
    virtual std::unique_ptr<RegistryTransaction> beginTransaction(RegistryRoot root) = 0;

    /// Starts a set of writes to the file classes that all go to one place, chosen once, before the first write,
    /// from \p scope and the first key made through it: for User the user's classes
    /// (HKEY_CURRENT_USER\Software\Classes) always; for Machine the user's classes when they already hold that
    /// key (an association of the user's own is renewed where HKEY_CLASSES_ROOT shows it), else the machine's
    /// (HKEY_LOCAL_MACHINE\Software\Classes) when the user may make keys there, else the user's. Never fails itself.
    virtual std::unique_ptr<RegistryTransaction> beginClassesTransaction(ClassesScope scope) = 0;
};

/// The system's registry.
std::unique_ptr<Registry> MakeRegistry();

/// The process's one registry, made on first use.
Registry& SystemRegistry();

/// The root's full name ("HKEY_CURRENT_USER") and its short one ("HKCU").
std::string_view RootName(RegistryRoot root);
std::string_view RootShortName(RegistryRoot root);

/// Whether QUORVIX_REGISTRY_READ_ONLY, a comma-separated list of root names full or short, names \p root: its
/// writes are then refused with kErrorAccessDenied, as a user without the right would be (for tests).
bool RootRefusedByEnvironment(RegistryRoot root);

/// Stores \p text under \p name as a REG_SZ value: its bytes and one terminating zero, the length counting both.
RegStatus SetStringValue(RegistryKey& key, const std::string& name, const std::string& text);

/// The value \p name of \p key read in two steps, as RegQueryValueExA is called: its length, then exactly that many
/// bytes (a value that grew in between does not fit, and gives kErrorMoreData). On success \p data holds the bytes
/// as stored, a REG_SZ value's terminating zero included; otherwise the failed query's status, and \p data is empty.
/// \p type, when given, receives the value's type.
RegStatus QueryValueBytes(RegistryKey& key, const std::string& name, std::string& data, std::uint32_t* type = nullptr);

/// The REG_SZ value \p name of \p key, read as QueryValueBytes does, without its terminating zero: SetStringValue's
/// counterpart. kErrorUnsupportedType when the value has another type (\p type, when given, receives it).
RegStatus GetStringValue(RegistryKey& key, const std::string& name, std::string& text, std::uint32_t* type = nullptr);

} // namespace quorvix::platform
