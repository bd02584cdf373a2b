/*
 * Builds backup files for the tests byte by byte, and the temporary folders that hold them.
 * MakeHeader lays out a fixed-size header, and DataBuilder appends records and plain bytes to one
 * buffer, each call returning the builder so that calls can be chained. WriteBackup and
 * WritePartSet put a header before the data and store both through WriteFile, which throws when
 * the write fails. TempDir removes its folder and the contents when it is destroyed.
 */
#include "backup_builder.h"

#include "fs/file_system.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace quorvix::test {
namespace {

constexpr std::size_t kHeaderSize = 273;

// Overwrites bytes in place and never lengthens the buffer; text past its end is dropped. No zero
// is written after the text, so a field ends at zeros already there.
void put(std::string& buffer, std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size() && offset + i < buffer.size(); ++i) {
        buffer[offset + i] = text[i];
    }
}

} // namespace

std::string MakeHeader(const HeaderFields& fields) {
    std::string h(kHeaderSize, '\0');
    put(h, 0, fields.signature.substr(0, 11));
    h[13] = static_cast<char>(fields.partNumber);
    h[15] = static_cast<char>(fields.moreParts);
    put(h, 17, fields.company.substr(0, 60));
    const std::size_t companyEnd = 17 + std::min<std::size_t>(fields.company.size(), 60);
    // The description normally starts at 49, but a company name running into that position moves
    // it. A name of 20 characters ends at 37 and leaves it at 49; one of 40 ends at 57, so the
    // description goes to 58 and the zero at 57 still separates the two.
    const std::size_t descriptionStart = companyEnd >= 49 && companyEnd <= 76 ? companyEnd + 1 : 49;
    if (descriptionStart < kHeaderSize) {
        put(h, descriptionStart, fields.description.substr(0, kHeaderSize - descriptionStart));
    }
    return h;
}

DataBuilder& DataBuilder::entry(std::string_view name) {
    std::string record(266, '\0');
    put(record, 0, name.substr(0, 264)); // an over-long name leaves no NUL where one must be
    record[264] = '\x01';
    record[265] = '\x07';
    m_data += record;
    return *this;
}

DataBuilder& DataBuilder::versionEntry(std::uint8_t firstVersionByte, std::uint8_t secondVersionByte) {
    entry("\\ACCDATA\\SETUP.DTA");
    m_data += static_cast<char>(firstVersionByte);
    m_data += static_cast<char>(secondVersionByte);
    return *this;
}

DataBuilder& DataBuilder::zeros(std::size_t count) {
    m_data.append(count, '\0');
    return *this;
}

DataBuilder& DataBuilder::filler(std::size_t count) {
    static constexpr std::string_view kPattern = "xyz0123456789bfghjkmnoqrvw#$%&*+-=!?";
    for (std::size_t i = 0; i < count; ++i) {
        // The pattern has no zero byte and no backslash, and the position depends only on the
        // buffer's length and the loop count, so every run gives the same bytes: an empty builder
        // gets "x5h" first.
        m_data += kPattern[(m_data.size() * 7 + i) % kPattern.size()];
    }
    return *this;
}

DataBuilder& DataBuilder::bytes(std::string_view raw) {
    m_data += raw;
    return *this;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    // Through the file layer's own reading of the name: UTF-8 on every system, never the ANSI code page.
    std::ofstream out(fs::ToNativePath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string WriteBackup(const std::string& path, const HeaderFields& fields, std::string_view data) {
    WriteFile(path, MakeHeader(fields) + std::string(data));
    return path;
}

std::vector<std::string> WritePartSet(const std::string& folder, const std::string& stem, const HeaderFields& fields,
                                      std::string_view data, const std::vector<std::size_t>& cuts) {
    std::vector<std::string> paths;
    std::size_t from = 0;
    const std::size_t parts = cuts.size() + 1;
    // The offsets in cuts must ascend, for to - from is unsigned. With 100 bytes and cuts at 30
    // and 70, .001 gets bytes 0 to 29, .002 gets 30 to 69 and .003 the rest, with moreParts 1, 1
    // and 0.
    for (std::size_t k = 1; k <= parts; ++k) {
        const std::size_t to = k < parts ? cuts[k - 1] : data.size();
        HeaderFields part = fields;
        part.partNumber = static_cast<std::uint8_t>(k);
        part.moreParts = k < parts ? 1 : 0;
        char extension[8];
        std::snprintf(extension, sizeof extension, ".%03zu", k);
        paths.push_back(JoinPath(folder, stem + extension));
        WriteFile(paths.back(), MakeHeader(part) + std::string(data.substr(from, to - from)));
        from = to;
    }
    return paths;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    path += fs::PreferredSeparator();
    for (const char c : name) {
        path += c == '/' ? fs::PreferredSeparator() : c;
    }
    return path;
}

TempDir::TempDir() {
    // The system's temporary folder ($TMPDIR, %TEMP%); a fresh random name, made only when nobody has it.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device rd;
    for (int attempt = 0; attempt < 64; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "quorvix-test-%08x%08x", rd(), rd());
        const std::filesystem::path candidate = base / name;
        std::error_code error;
        // True only when this call made the folder, so a name already taken leads to another try
        // and no two tests share a folder.
        if (std::filesystem::create_directory(candidate, error)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            m_path = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Restore write bits taken away by tests so the folder can be removed.
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_path, ec)) {
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    }
    // The error code form is used because an exception leaving a destructor would end the program.
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(std::string_view name) const {
    return JoinPath(m_path, name);
}

} // namespace quorvix::test
