// A program that runs until its standard input closes (or a minute passes): the running program a test replaces.

#include <windows.h>

int main() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // Reading blocks until the test closes its end of the pipe; the wait ends it anyway if the test died.
    if (input != nullptr && input != INVALID_HANDLE_VALUE && GetFileType(input) == FILE_TYPE_PIPE) {
        char received = 0;
        DWORD read = 0;
        while (ReadFile(input, &received, 1, &read, nullptr) != 0 && read > 0) {
        }
        return 0;
    }
    Sleep(60'000);
    return 0;
}
