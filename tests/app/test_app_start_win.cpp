// Starts the real window program on Windows as a user does, with a backup on its command line: the desktop is
// always there, so the window comes up with no display or platform named anywhere, at its designed size, and
// closes as a person closes it.

#include "app_identity.h"
#include "backup_builder.h"
#include "child_process.h"
#include "registry_sandbox.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <windows.h>

namespace {

using quorvix::test::TempDir;

std::wstring Wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
    return text;
}

struct Found {
    DWORD process;
    std::wstring title;
    HWND window = nullptr;
};

// The visible top-level window of \p process titled \p title; null when there is none (yet).
HWND TopLevelWindow(DWORD process, const std::wstring& title) {
    Found found{process, title};
    EnumWindows(
        [](HWND window, LPARAM data) {
            auto* wanted = reinterpret_cast<Found*>(data); // NOLINT(performance-no-int-to-ptr)
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t text[256] = {};
            GetWindowTextW(window, text, 256);
            if (owner == wanted->process && IsWindowVisible(window) != FALSE &&
                GetWindow(window, GW_OWNER) == nullptr && wanted->title == text) {
                wanted->window = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// Saves what \p window shows as a 24-bit bitmap file at \p path, for a person to look at; returns how many
// different colours it holds (0 when it could not be taken).
std::size_t SaveWindowPicture(HWND window, const std::string& path) {
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const HDC shown = GetDC(window);
    const HDC memory = CreateCompatibleDC(shown);
    const HBITMAP bitmap = CreateCompatibleBitmap(shown, width, height);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    const bool copied = BitBlt(memory, 0, 0, width, height, shown, 0, 0, SRCCOPY) != FALSE;
    SelectObject(memory, previous);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height; // bottom-up, as bitmap files store their rows
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::string pixels(stride * static_cast<std::size_t>(height), '\0');
    const bool read = copied && GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                                          reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == height;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, shown);
    if (!read) {
        return 0;
    }

    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42; // "BM"
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = static_cast<DWORD>(header.bfOffBits + pixels.size());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));

    std::set<std::uint32_t> colours;
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(pixels.data() + row * stride + x * 3);
            colours.insert(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16);
        }
    }
    return out ? colours.size() : 0;
}

TEST(AppStartWin, TheWindowComesUpWithTheBackupAndClosesCleanly) {
    const TempDir home;
    const quorvix::test::RegistrySandbox registry;
    const std::string backup = quorvix::test::WriteBackup(home.file("SAGEBACK.001"), {}, "");
    // Nothing names a platform or a display: the program finds the desktop by itself.
    for (const wchar_t* name : {L"QT_QPA_PLATFORM", L"DISPLAY", L"WAYLAND_DISPLAY"}) {
        SetEnvironmentVariableW(name, nullptr);
    }

    // Its output and errors are collected, shown when something fails.
    const std::wstring title = Wide(std::string(quorvix::identity::kAppTitle));
    HWND window = nullptr;
    bool ended = false;
    const auto whileShown = [&](const quorvix::test::RunningChild& child) {
        RECT client{};
        ASSERT_NE(GetClientRect(window, &client), 0);
        EXPECT_EQ(client.right - client.left, 491);
        EXPECT_EQ(client.bottom - client.top, 301);

        // Once it has analysed the backup and drawn itself: a picture of it beside the test, named in the log.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        const std::string picture = std::string(folder) + "\\quorvix-window.bmp";
        const std::size_t colours = SaveWindowPicture(window, picture);
        std::cout << "the window as shown: " << picture << "\n";
        EXPECT_GT(colours, 8U) << "the window shows hardly anything";

        // Closed as a person closes it.
        PostMessageW(window, WM_CLOSE, 0, 0);
        ended = WaitForSingleObject(child.handle, 30'000) == WAIT_OBJECT_0;
    };
    quorvix::test::ChildOptions options;
    options.whileRunning = [&](const quorvix::test::RunningChild& child) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (window == nullptr && std::chrono::steady_clock::now() < deadline &&
               WaitForSingleObject(child.handle, 0) == WAIT_TIMEOUT) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            window = TopLevelWindow(static_cast<DWORD>(child.id), title);
        }
        if (window == nullptr) {
            return false;
        }
        whileShown(child);
        return ended;
    };
    const quorvix::test::ChildRun run = quorvix::test::RunChild({QUORVIX_APP, backup}, options);
    const std::string log = run.out + run.err;
    if (window == nullptr) {
        FAIL() << "no window titled as the program came up: " << log;
    }
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(ended) << "still running 30 seconds after its window was closed";
    EXPECT_EQ(run.exitCode, 0) << log;
}

} // namespace
