#include "platform/system_folder.h"

#include "fs/win/wide_text_win.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

namespace quorvix::platform {

using fs::ToUtf8;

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

std::vector<std::string> UserOwnFolders() {
    std::vector<std::string> folders;
    try {
        for (const KNOWNFOLDERID& id :
             {FOLDERID_Profile, FOLDERID_LocalAppData, FOLDERID_RoamingAppData, FOLDERID_UserProgramFiles}) {
            wchar_t* path = nullptr;
            // The folder need not exist yet (a user's program files before the first program is installed there).
            if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr) {
                std::wstring folder(path);
                while (!folder.empty() && folder.back() == L'\\') {
                    folder.pop_back();
                }
                std::string text;
                if (!folder.empty() && ToUtf8(folder, text)) {
                    folders.push_back(std::move(text));
                }
            }
            CoTaskMemFree(path);
        }
    } catch (...) {
        return {};
    }
    return folders;
}

} // namespace quorvix::platform
