#include "platform/system_folder.h"

#include "platform/win/wide_text_win.h"

#include <windows.h>

namespace quorvix::platform {

std::string GetSystemFolder() {
    try {
        const UINT needed = GetSystemDirectoryW(nullptr, 0);
        if (needed == 0) {
            return {};
        }
        std::wstring folder(needed, L'\0');
        const UINT length = GetSystemDirectoryW(folder.data(), needed);
        folder.resize(length < needed ? length : 0);
        while (!folder.empty() && folder.back() == L'\\') {
            folder.pop_back();
        }
        std::string text;
        return ToUtf8(folder, text) ? text : std::string();
    } catch (...) {
        return {};
    }
}

} // namespace quorvix::platform
