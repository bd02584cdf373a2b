/*
 * Shows the Windows common open dialog for one request and returns the chosen path, or an empty
 * string on cancel or failure. The filter, file name and folder stay in locals until
 * GetOpenFileNameW returns, because the OPENFILENAMEW only points at them.
 */
#include "platform/file_dialog.h"

#include <QWidget>
#include <array>
#include <string>
#include <windows.h>

#include <commdlg.h> // needs windows.h first

namespace quorvix::platform {
namespace {

class CommonFileOpenDialog final : public FileOpenDialog {
public:
    QString getOpenFileName(QWidget* parent, const OpenFileRequest& request) override {
        // The common dialog takes its filter as NUL-separated parts ending with two NULs.
        std::wstring filter = request.filter.toStdWString();
        // For example, Text|*.txt becomes the parts Text and *.txt, and the two NULs pushed below
        // end the list.
        for (wchar_t& c : filter) {
            if (c == L'|') {
                c = L'\0';
            }
        }
        filter.push_back(L'\0');
        filter.push_back(L'\0');

        std::array<wchar_t, 32768> file{};
        const std::wstring start = request.fileName.toStdWString();
        // The strict comparison keeps one zero as terminator: a name of up to 32767 characters is
        // copied, a longer one is left out and the name field starts empty.
        if (start.size() < file.size()) {
            start.copy(file.data(), start.size());
        }

        const std::wstring initialFolder = request.initialFolder.toStdWString();

        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = parent != nullptr ? reinterpret_cast<HWND>(parent->window()->winId()) : nullptr;
        ofn.lpstrFilter = filter.c_str();
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
        ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (request.fileMustExist ? OFN_FILEMUSTEXIST : 0);
        if (GetOpenFileNameW(&ofn) == FALSE) {
            return {};
        }
        return QString::fromWCharArray(file.data());
    }
};

} // namespace

std::unique_ptr<FileOpenDialog> MakeFileOpenDialog() {
    return std::make_unique<CommonFileOpenDialog>();
}

} // namespace quorvix::platform
