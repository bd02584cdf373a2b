/*
 * Copies a registry key into memory: its values first, then its subkeys, by recursion into those
 * that open.
 */
#include "registry_tree_win.h"

namespace quorvix::test {

KeyTree ReadKeyTree(HKEY key) {
    KeyTree tree;
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        DWORD size = 0;
        // Without a data buffer the call reports just the type and size, which the buffer below is
        // made to fit.
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            break;
        }
        std::vector<BYTE> data(size);
        // The first call left the name's length here, so it is set back to the whole buffer's
        // size.
        nameLength = sizeof name;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            data.resize(size);
            tree.values[name] = {type, std::move(data)};
        }
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            tree.children[name] = ReadKeyTree(sub);
            RegCloseKey(sub);
        }
    }
    return tree;
}

} // namespace quorvix::test
