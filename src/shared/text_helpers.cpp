#include "shared/text_helpers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvix {
namespace {

// Code points of 0x80..0x9F in Windows-1252. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the control characters of the same number, as Windows and the WHATWG encoding do,
// so that every byte keeps a character of its own.
constexpr std::array<char32_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t Cp1252CodePoint(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) {
        return kCp1252High[b - 0x80];
    }
    return b;
}

// Length of the well-formed UTF-8 sequence at \p i, or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto leadByte = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t min = 0;
    if (leadByte >= 0xC2 && leadByte <= 0xDF) {
        len = 2;
        min = 0x80;
    } else if (leadByte >= 0xE0 && leadByte <= 0xEF) {
        len = 3;
        min = 0x800;
    } else if (leadByte >= 0xF0 && leadByte <= 0xF4) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) {
        return 0;
    }
    char32_t cp = leadByte & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto continuationByte = static_cast<unsigned char>(s[i + k]);
        if ((continuationByte & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (continuationByte & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

template <typename Char> std::basic_string_view<Char> WithoutOuterSpaces(std::basic_string_view<Char> text) {
    const std::size_t first = text.find_first_not_of(Char(' '));
    if (first == std::basic_string_view<Char>::npos) {
        return text.substr(text.size());
    }
    const std::size_t last = text.find_last_not_of(Char(' '));
    return text.substr(first, last - first + 1);
}

} // namespace

std::string TrimSpaces(std::string_view text) {
    return std::string(WithoutOuterSpaces(text));
}

std::u16string_view TrimSpaces(std::u16string_view text) {
    return WithoutOuterSpaces(text);
}

std::string DelimitedField(std::string_view text, std::int16_t index, std::string_view delimiter) {
    if (index < 1 || delimiter.empty()) {
        return index == 1 ? std::string(text) : std::string();
    }
    std::size_t start = 0;
    for (std::int16_t field = 1; field < index; ++field) {
        const std::size_t next = text.find(delimiter, start);
        if (next == std::string_view::npos) {
            return {};
        }
        start = next + delimiter.size();
    }
    const std::size_t end = text.find(delimiter, start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

namespace {

/// The digits of the number at the start of \p field, without leading zeros ("" for 0).
std::string_view LeadingNumber(std::string_view field) {
    std::size_t pos = field.find_first_not_of(' ');
    if (pos == std::string_view::npos) {
        return {};
    }
    while (pos < field.size() && field[pos] == '0') {
        ++pos;
    }
    std::size_t end = pos;
    while (end < field.size() && field[end] >= '0' && field[end] <= '9') {
        ++end;
    }
    return field.substr(pos, end - pos);
}

/// The field of \p text before the next '.' from \p start; \p start moves past it (to npos after the last).
std::string_view NextField(std::string_view text, std::size_t& start) {
    if (start == std::string_view::npos || start > text.size()) {
        start = std::string_view::npos;
        return {};
    }
    const std::size_t dot = text.find('.', start);
    const std::string_view field = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    start = dot == std::string_view::npos ? dot : dot + 1;
    return field;
}

} // namespace

int CompareVersions(std::string_view a, std::string_view b, int fields) {
    std::size_t left = 0;
    std::size_t right = 0;
    for (int field = 1; fields <= 0 || field <= fields; ++field) {
        if (left == std::string_view::npos && right == std::string_view::npos) {
            break;
        }
        // Numbers without leading zeros: the longer is the larger, and equal lengths compare digit by digit.
        const std::string_view x = LeadingNumber(NextField(a, left));
        const std::string_view y = LeadingNumber(NextField(b, right));
        if (x.size() != y.size()) {
            return x.size() < y.size() ? -1 : 1;
        }
        if (const int order = x.compare(y); order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    return 0;
}

void AppendCp1252AsUtf8(std::string& out, std::string_view bytes) {
    constexpr std::uint64_t kTopBits = 0x8080808080808080;
    std::size_t plain = 0; // ASCII bytes not yet copied
    for (std::size_t i = 0; i < bytes.size();) {
        // Text from a backup is nearly all ASCII: pass over it eight bytes at a time.
        std::uint64_t word = 0;
        if (i + sizeof word <= bytes.size()) {
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & kTopBits) == 0) {
                i += sizeof word;
                continue;
            }
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80) {
            out.append(bytes.substr(plain, i - plain));
            AppendUtf8(out, Cp1252CodePoint(b));
            plain = i + 1;
        }
        ++i;
    }
    out.append(bytes.substr(plain));
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    AppendCp1252AsUtf8(out, bytes);
    return out;
}

std::string BytesToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else if (const std::size_t len = Utf8SequenceLength(bytes, i); len > 0) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            AppendUtf8(out, Cp1252CodePoint(b));
            ++i;
        }
    }
    return out;
}

namespace {

bool ShellSafe(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-./:,+@%").find(c) != std::string_view::npos;
}

/// The length of the character at \p i when it may be shown as it is: 1 for printable ASCII, the sequence's
/// length for well-formed UTF-8 other than a C1 control; 0 for a control character or a byte that is not UTF-8.
std::size_t PrintableLength(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        return b >= 0x20 && b != 0x7F ? 1 : 0;
    }
    const std::size_t len = Utf8SequenceLength(s, i);
    const bool c1 = len == 2 && b == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
    return c1 ? 0 : len;
}

} // namespace

void AppendHexByte(std::string& out, unsigned char byte) {
    constexpr std::string_view kHex = "0123456789abcdef";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string ShellWord(std::string_view text) {
    if (!text.empty() && std::all_of(text.begin(), text.end(), ShellSafe)) {
        return std::string(text);
    }
    bool printable = true;
    for (std::size_t i = 0; i < text.size() && printable;) {
        const std::size_t len = PrintableLength(text, i);
        printable = len != 0;
        i += len;
    }
    std::string word;
    if (printable) {
        word = "'";
        for (const char c : text) {
            word += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
        }
        return word + "'";
    }
    word = "$'";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = PrintableLength(text, i);
        if (len == 0) {
            const auto b = static_cast<unsigned char>(text[i]);
            word += "\\x";
            AppendHexByte(word, b);
            ++i;
            continue;
        }
        if (text[i] == '\\' || text[i] == '\'') {
            word += '\\';
        }
        word.append(text.substr(i, len));
        i += len;
    }
    return word + "'";
}

} // namespace quorvix
