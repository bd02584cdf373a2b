#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvix {

/// \p text without leading and trailing spaces (the space character only).
std::string TrimSpaces(std::string_view text);
/// The same rule over UTF-16 text: the part of \p text left between its leading and trailing spaces (when
/// nothing is left, the empty part at its end).
std::u16string_view TrimSpaces(std::u16string_view text);

/// The \p index-th field (from 1) of \p text split at every \p delimiter; empty when there are fewer fields.
std::string DelimitedField(std::string_view text, std::int16_t index, std::string_view delimiter);

/// Compares two dotted version texts number by number: each field is the number at its start (leading spaces
/// ignored, none gives 0, any length of digits), a missing field counts as 0, and only the first \p fields count
/// (all of them when 0). Negative, zero or positive as \p a is older than, the same as or newer than \p b, so
/// 1.10 comes after 1.9 and 100000.0 after 99999.0.
int CompareVersions(std::string_view a, std::string_view b, int fields = 0);

/// Single-byte Windows-1252 text as UTF-8, every byte its own character: the five bytes that code page leaves
/// undefined become the control characters U+0081, U+008D, U+008F, U+0090 and U+009D.
std::string Cp1252ToUtf8(std::string_view bytes);
/// The same, appended to \p out.
void AppendCp1252AsUtf8(std::string& out, std::string_view bytes);

/// Byte text of unknown encoding (a file name, say) as valid UTF-8: well-formed UTF-8 is kept, every other
/// byte is taken as Windows-1252.
std::string BytesToUtf8(std::string_view bytes);

/// \p text as one word of a POSIX shell's command line, to be copied and pasted: as it is when it holds only
/// letters, digits and `_-./:,+@%`; else in single quotes (a quote inside as `'\''`); and when it holds a control
/// character (U+0000 to U+001F, U+007F, U+0080 to U+009F) or bytes that are not UTF-8, as bash's `$'...'` with
/// each such byte as `\x` and two hex digits, so that printing the word never drives the terminal.
std::string ShellWord(std::string_view text);

/// Appends \p byte to \p out as two lower-case hex digits, as the escapes of a shell word, a terminal line and JSON
/// write it.
void AppendHexByte(std::string& out, unsigned char byte);

/// \p text with the ASCII capitals A to Z made small, whatever the locale; every other byte as it is.
std::string AsciiLower(std::string_view text);

} // namespace quorvix
