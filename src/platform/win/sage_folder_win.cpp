#include "platform/sage_folder.h"
#include "platform/system_folder.h"

#include <windows.h>

namespace quorvix::platform {
namespace {

// Text crosses here as UTF-8, as the file layer takes paths, whatever the system's ANSI code page.
std::string toUtf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0) {
        (void)WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), needed, nullptr, nullptr);
    }
    return result;
}

std::wstring envText(const wchar_t* name) {
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        return {};
    }
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
    value.resize(length < needed ? length : 0);
    return value;
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring withSeparator(std::wstring folder) {
    if (folder.empty() || (folder.back() != L'\\' && folder.back() != L'/')) {
        folder += L'\\';
    }
    return folder;
}

} // namespace

std::string GetSageFolder() {
    try {
        if (const std::wstring configured = envText(L"QUORVIX_SAGE_FOLDER"); !configured.empty()) {
            // A folder is searched from inside; a file's path is searched from its folder.
            return toUtf8(isFolder(configured) ? withSeparator(configured) : configured);
        }
        for (const wchar_t* variable : {L"ProgramFiles(x86)", L"ProgramFiles"}) {
            const std::wstring programFiles = envText(variable);
            if (!programFiles.empty() && isFolder(programFiles + L"\\Sage\\Accounts")) {
                return toUtf8(programFiles + L"\\Sage\\Accounts\\");
            }
        }
        return {};
    } catch (...) {
        return {};
    }
}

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
        return toUtf8(folder);
    } catch (...) {
        return {};
    }
}

} // namespace quorvix::platform
