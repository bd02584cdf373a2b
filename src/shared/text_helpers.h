#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvix {

/// \p text without leading and trailing spaces (the space character only).
std::string TrimSpaces(std::string_view text);

/// The \p index-th field (from 1) of \p text split at every \p delimiter; empty when there are fewer fields.
std::string DelimitedField(std::string_view text, std::int16_t index, std::string_view delimiter);

/// Single-byte Windows-1252 text as UTF-8, every byte its own character: the five bytes that code page leaves
/// undefined become the control characters U+0081, U+008D, U+008F, U+0090 and U+009D.
std::string Cp1252ToUtf8(std::string_view bytes);
/// The same, appended to \p out.
void AppendCp1252AsUtf8(std::string& out, std::string_view bytes);

/// Byte text of unknown encoding (a file name, say) as valid UTF-8: well-formed UTF-8 is kept, every other
/// byte is taken as Windows-1252.
std::string BytesToUtf8(std::string_view bytes);

} // namespace quorvix
