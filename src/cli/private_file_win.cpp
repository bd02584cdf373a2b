/*
 * Creates an empty file under the permissions its folder passes on, and turns a failure into UTF-8
 * text. An existing file counts as success and is not opened.
 */
#include "cli/private_file.h"

#include "fs/win/wide_text_win.h"

#include <windows.h>

namespace quorvix::cli {
namespace {

// FormatMessageW allocates the buffer itself, so LocalFree must release it after the copy into
// message. A code with no system text becomes its number, such as "error 1234".
std::string SystemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    LocalFree(text);
    // System messages end in a full stop and a line break, which would break up the caller's
    // sentence.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
        message.pop_back();
    }
    std::string utf8;
    return fs::ToUtf8(message, utf8) ? utf8 : "error " + std::to_string(error);
}

} // namespace

std::optional<std::string> CreatePrivateFile(const std::string& path) {
    std::wstring wide;
    if (!fs::ToWide(path, wide)) {
        return std::string("a file name that is ") + fs::kNotUnicodeReason;
    }
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            return std::nullopt;
        }
        return SystemText(error);
    }
    CloseHandle(file);
    return std::nullopt;
}

} // namespace quorvix::cli
