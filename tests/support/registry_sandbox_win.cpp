// The Windows registry's sandbox: a key of its own under HKEY_CURRENT_USER\Software, named after the sandbox's
// temporary folder, which the registry layer uses for every root while QUORVIX_REGISTRY_KEY names it; removed
// with everything in it at the end.

#include "registry_sandbox.h"

#include "platform/environment.h"
#include "registry_tree_win.h"

#include <filesystem>
#include <windows.h>

namespace quorvix::test {

namespace {

constexpr const char* kParent = "Software\\Quorvix test registries";

std::string keyOf(const TempDir& dir) {
    return std::string(kParent) + "\\" + std::filesystem::path(dir.path()).filename().string();
}

// Every value and key of \p tree, as "path" entries: keys as folders, values as files holding their type and
// data.
void flatten(const KeyTree& tree, const std::string& path, std::map<std::string, EntrySnapshot>& out) {
    for (const auto& [name, value] : tree.values) {
        const auto& [type, data] = value;
        out[path + "=" + name] = {"file", std::to_string(type) + ":" + std::string(data.begin(), data.end()), 0};
    }
    for (const auto& [name, child] : tree.children) {
        out[path + "\\" + name] = {"folder", {}, 0};
        flatten(child, path + "\\" + name, out);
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
        flatten(ReadKeyTree(key), {}, out);
        RegCloseKey(key);
    }
    return out;
}

} // namespace quorvix::test
