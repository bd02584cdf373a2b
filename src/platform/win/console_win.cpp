#include "platform/console.h"

#include "fs/win/wide_text_win.h"

#include <algorithm>
#include <cstdio>
#include <io.h>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <streambuf>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace quorvix::platform {

using fs::kNotUnicodeReason;
using fs::ToUtf8;
using fs::ToWide;

namespace {

// The system handle behind a C stream, or INVALID_HANDLE_VALUE.
HANDLE HandleOf(FILE* stream) {
    const int descriptor = _fileno(stream);
    return descriptor < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// Only a console has a console mode: a pipe, a file and the NUL device (which the run-time library calls a
// terminal) have none.
bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// How many of the first \p size bytes of \p text end on a whole UTF-8 sequence: a sequence cut short at the end
// waits for the rest of it, which the next write brings.
std::size_t WholeSequences(const char* text, std::size_t size) {
    std::size_t start = size;
    // A sequence is at most four bytes long: its lead byte is among the last four.
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0U) != 0x80U) {
            start = size - back;
            break;
        }
    }
    if (start == size) {
        return size; // continuation bytes without a lead: the conversion refuses them
    }
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = lead < 0x80U ? 1 : (lead & 0xE0U) == 0xC0U ? 2 : (lead & 0xF0U) == 0xE0U ? 3 : 4;
    return size - start < length && (lead & 0xC0U) == 0xC0U ? start : size;
}

// A stream buffer that shows UTF-8 text on a console through WriteConsoleW, whatever the console's code page.
// It has no put area of its own, so every write comes through the calls below, which take turns: the progress
// line's thread and the results' writes may share a stream. Text that is not UTF-8 is refused: the stream fails,
// as it would on a full disk.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : m_console(console) {}
    ~ConsoleBuffer() override {
        const std::lock_guard lock(m_mutex);
        (void)send(true);
    }
    ConsoleBuffer(const ConsoleBuffer&) = delete;
    ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) {
            return sync() == 0 ? traits_type::not_eof(ch) : traits_type::eof();
        }
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::lock_guard lock(m_mutex);
        m_pending.append(text, static_cast<std::size_t>(count));
        return m_pending.size() < kSendAt || send(false) ? count : 0;
    }

    int sync() override {
        const std::lock_guard lock(m_mutex);
        return send(false) ? 0 : -1;
    }

private:
    // What is held goes to the console once it is this long, or at a flush.
    static constexpr std::size_t kSendAt = 4096;

    // Writes what is held, with m_mutex held; a sequence cut short at its end waits for the rest, unless \p all.
    bool send(bool all) {
        const std::size_t whole = all ? m_pending.size() : WholeSequences(m_pending.data(), m_pending.size());
        std::wstring wide;
        if (!ToWide(std::string_view(m_pending.data(), whole), wide)) {
            m_pending.clear();
            return false;
        }
        std::size_t done = 0;
        while (done < wide.size()) {
            // The console takes a write of at most some thousands of characters at a time.
            const auto piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            DWORD written = 0;
            if (WriteConsoleW(m_console, wide.data() + done, piece, &written, nullptr) == 0 || written == 0) {
                m_pending.clear();
                return false;
            }
            done += written;
        }
        m_pending.erase(0, whole);
        return true;
    }

    HANDLE m_console;
    std::mutex m_mutex;
    std::string m_pending;
};

// A console buffer in place of a stream's own for as long as the program runs; the stream gets its own back,
// flushed, before the buffer goes.
class ConsoleStream {
public:
    ConsoleStream(std::ostream& stream, HANDLE console)
        : m_stream(stream), m_buffer(console), m_previous(stream.rdbuf(&m_buffer)) {}
    ~ConsoleStream() {
        m_stream.flush();
        m_stream.rdbuf(m_previous);
    }
    ConsoleStream(const ConsoleStream&) = delete;
    ConsoleStream& operator=(const ConsoleStream&) = delete;

private:
    std::ostream& m_stream;
    ConsoleBuffer m_buffer;
    std::streambuf* m_previous;
};

} // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide != nullptr && count == argc) {
        for (int i = 0; i < count; ++i) {
            std::string argument;
            if (!ToUtf8(wide[i], argument)) {
                LocalFree(wide);
                throw std::runtime_error("argument " + std::to_string(i) + " is " + kNotUnicodeReason +
                                         " and names no file this program can reach");
            }
            arguments.push_back(std::move(argument));
        }
    } else {
        // The run-time library split the line otherwise than the shell's rules: keep its reading.
        for (int i = 0; i < argc; ++i) {
            arguments.emplace_back(argv[i]);
        }
    }
    if (wide != nullptr) {
        LocalFree(wide);
    }
    return arguments;
}

bool StandardErrorIsTerminal() noexcept {
    return IsConsole(HandleOf(stderr));
}

void WriteTextToConsoles() {
    const HANDLE out = HandleOf(stdout);
    const HANDLE err = HandleOf(stderr);
    if (IsConsole(out)) {
        static ConsoleStream shownOut(std::cout, out);
    }
    if (IsConsole(err)) {
        static ConsoleStream shownErr(std::cerr, err);
    }
    // The progress line clears what is left of it with a terminal's control sequence, which a console of Windows 10
    // or later follows when asked to; an older one shows it as it did before.
    DWORD mode = 0;
    if (IsConsole(err) && GetConsoleMode(err, &mode) != 0) {
        (void)SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

} // namespace quorvix::platform
