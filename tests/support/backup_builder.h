#pragma once

// Builds Sage backup files for tests: headers, entry records, zero runs and filler, written as one file
// or as a part set into a temporary folder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::test {

/// The fields of a part header. The description goes where a reader looks for it: offset 49, or the
/// byte after the company name's NUL when that lies further on.
struct HeaderFields {
    std::string signature = "SAGEBACKUP";
    std::uint8_t partNumber = 1;
    std::uint8_t moreParts = 0;
    std::string company = "Harbour Lights Trading Ltd";
    std::string description = "Month end backup";
};

/// The 273 header bytes for \p fields.
std::string MakeHeader(const HeaderFields& fields);

/// The data that follows the header: entries, zero runs and filler.
class DataBuilder {
public:
    /// An entry record for \p name (which starts with "\"): the name, its NUL, zeros up to offset 263,
    /// then the non-zero byte at 264 and one more byte: 266 bytes in all.
    DataBuilder& entry(std::string_view name);
    /// The entry \ACCDATA\SETUP.DTA with the version bytes \p firstVersionByte, \p secondVersionByte right after its
    /// record.
    DataBuilder& versionEntry(std::uint8_t firstVersionByte, std::uint8_t secondVersionByte);
    DataBuilder& zeros(std::size_t count);
    /// Non-zero bytes without a backslash or a letter of the version name: never an entry, never a run.
    DataBuilder& filler(std::size_t count);
    DataBuilder& bytes(std::string_view raw);

    [[nodiscard]] const std::string& str() const { return m_data; }
    [[nodiscard]] std::size_t size() const { return m_data.size(); }

private:
    std::string m_data;
};

/// \p name inside \p folder, joined and with every "/" in \p name turned into the platform's folder separator, so
/// that it reads as the engine writes the paths it builds.
std::string JoinPath(const std::string& folder, std::string_view name);

/// Writes \p bytes to \p path, replacing any file there.
void WriteFile(const std::string& path, std::string_view bytes);

/// Writes a single-part backup (header for part 1, flagged last, then \p data) and returns its path.
std::string WriteBackup(const std::string& path, const HeaderFields& fields, std::string_view data);

/// Writes the part set \p folder/\p stem.001, .002 ...: \p data is cut at the data offsets \p cuts, each
/// piece behind its own header (part k, flagged last only on the final part). Returns the part paths.
std::vector<std::string> WritePartSet(const std::string& folder, const std::string& stem, const HeaderFields& fields,
                                      std::string_view data, const std::vector<std::size_t>& cuts);

/// A folder that exists for the life of the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }
    /// \p name inside the folder.
    [[nodiscard]] std::string file(std::string_view name) const;

private:
    std::string m_path;
};

} // namespace quorvix::test
