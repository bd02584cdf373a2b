#pragma once

// A registry key with everything under it, read with advapi32, to compare or to put back afterwards.

#include <map>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace quorvix::test {

struct KeyTree {
    /// Each value's type and bytes, by name ("" for the default value).
    std::map<std::string, std::pair<DWORD, std::vector<BYTE>>> values;
    std::map<std::string, KeyTree> children;
};

/// Everything under \p key that can be read.
KeyTree ReadKeyTree(HKEY key);

} // namespace quorvix::test
