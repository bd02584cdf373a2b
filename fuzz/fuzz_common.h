#pragma once

// Turns a fuzzer's input into a backup on disk: the bytes after the first are written as one part file,
// or split evenly into a part set of up to three files, as the first byte says.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvix::fuzz {

/// Writes the backup for \p data into a fresh folder and returns the path of its first part. The folder
/// is emptied again at the next call.
std::string WriteInput(const std::uint8_t* data, std::size_t size);

} // namespace quorvix::fuzz
