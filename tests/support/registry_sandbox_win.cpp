// The Windows registry's sandbox: a key of its own under HKEY_CURRENT_USER\Software, named after the sandbox's
// temporary folder, which the registry layer uses for every root while QUORVIX_REGISTRY_KEY names it; removed
// with everything in it at the end.

#include "registry_sandbox.h"

#include "platform/environment.h"

#include <filesystem>
#include <vector>
#include <windows.h>

namespace quorvix::test {

namespace {

constexpr const char* kParent = "Software\\Quorvix test registries";

std::string keyOf(const TempDir& dir) {
    return std::string(kParent) + "\\" + std::filesystem::path(dir.path()).filename().string();
}

// Every value and key under \p key, as "path" entries: keys as folders, values as files holding their type and
// data.
void walk(HKEY key, const std::string& path, std::map<std::string, EntrySnapshot>& out) {
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            break;
        }
        std::vector<BYTE> data(size);
        nameLength = sizeof name;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
            break;
        }
        data.resize(size);
        out[path + "=" + name] = {"file", std::to_string(type) + ":" + std::string(data.begin(), data.end()), 0};
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        const std::string child = path + "\\" + name;
        out[child] = {"folder", {}, 0};
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            walk(sub, child, out);
            RegCloseKey(sub);
        }
    }
}

} // namespace

RegistrySandbox::RegistrySandbox()
    : m_savedLocation(platform::EnvironmentText("QUORVIX_REGISTRY_KEY")),
      m_savedReadOnly(platform::EnvironmentText("QUORVIX_REGISTRY_READ_ONLY")) {
    platform::SetEnvironmentText("QUORVIX_REGISTRY_KEY", keyOf(m_dir));
    setReadOnly({});
}

RegistrySandbox::~RegistrySandbox() {
    platform::SetEnvironmentText("QUORVIX_REGISTRY_KEY", m_savedLocation);
    setReadOnly(m_savedReadOnly);
    (void)RegDeleteTreeA(HKEY_CURRENT_USER, keyOf(m_dir).c_str());
    (void)RegDeleteKeyA(HKEY_CURRENT_USER, kParent); // only when no other sandbox is left in it
}

std::map<std::string, EntrySnapshot> RegistrySandbox::snapshot() const {
    std::map<std::string, EntrySnapshot> out;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyOf(m_dir).c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        walk(key, {}, out);
        RegCloseKey(key);
    }
    return out;
}

} // namespace quorvix::test
