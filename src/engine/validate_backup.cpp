/*
 * Reads the header of the chosen backup file and turns it into a status code, a status text and
 * the fields of BackupInfo. When the name has a base, it walks the set part by part, checking that
 * each part can be read, carries the right signature and holds the number of its place, until a
 * header says that no more follow. The first failing step ends the walk, and what earlier parts
 * filled in stays in info. Company, description and part number come from the first header alone.
 */
#include "engine/validate_backup.h"

#include "engine/file_availability.h"
#include "engine/part_set.h"
#include "fs/file_system.h"
#include "shared/text_helpers.h"

#include <array>
#include <cstdint>

namespace quorvix {
namespace {

using Header = std::array<std::uint8_t, kHeaderLength>;

// One byte more than the ten letters of SAGEBACKUP, so a longer word that starts with them does
// not compare equal.
constexpr std::size_t kSignatureWidth = 11;
constexpr std::size_t kPartNumberOffset = 13;
constexpr std::size_t kMorePartsOffset = 15;
constexpr std::size_t kCompanyOffset = 17;
constexpr std::size_t kCompanyLastOffset = 76;
constexpr std::size_t kDescriptionOffset = 49;
static_assert(kCompanyNameMaxLength == kCompanyLastOffset - kCompanyOffset + 1);
static_assert(kDescriptionMaxLength == static_cast<std::size_t>(kHeaderLength) - kDescriptionOffset);

// Bytes from \p from up to the first NUL, looking no further than \p last.
std::string TextUpToNul(const Header& h, std::size_t from, std::size_t last) {
    std::string text;
    // The limit is tested before the byte is read, so a field without a NUL ends at last, which is
    // included.
    for (std::size_t i = from; i <= last && h[i] != 0; ++i) {
        text += static_cast<char>(h[i]);
    }
    return text;
}

std::string SignatureOf(const Header& h) {
    return TextUpToNul(h, 0, kSignatureWidth - 1);
}

std::string CompanyOf(const Header& h) {
    return TextUpToNul(h, kCompanyOffset, kCompanyLastOffset);
}

std::string DescriptionOf(const Header& h) {
    std::size_t start = kDescriptionOffset;
    for (std::size_t i = kCompanyOffset; i <= kCompanyLastOffset; ++i) {
        if (h[i] == 0) {
            // A company name that runs past offset 48 pushes the description to the byte after its NUL.
            if (i >= kDescriptionOffset) {
                // With the NUL at 60 the description starts at 61; with the NUL at 30 it stays at
                // 49.
                start = i + 1;
            }
            break;
        }
    }
    return TextUpToNul(h, start, kHeaderLength - 1);
}

StatusCode Finish(BackupInfo& info, StatusCode code, std::string text) {
    info.StatusText = std::move(text);
    return code;
}

} // namespace

StatusCode ValidateBackup(const std::string& path, BackupInfo& info) {
    // Cleared before the first return, so that no early exit leaves values from a previous call.
    info.CompanyName.clear();
    info.Description.clear();
    info.PartLabel.clear();
    info.PartNumber = 0;
    info.StatusText.clear();
    info.StatusDetail.clear();

    const std::string chosen = TrimSpaces(path);
    if (chosen.empty()) {
        return Finish(info, status::kBlankName, "File Name is Blank");
    }
    const PartSet parts(chosen);
    for (int k = 1;; ++k) {
        const std::string current = parts.partPath(k);
        // The same failure has one code for the chosen file and another for a later part.
        const bool first = k == 1;
        const PartCheck check = CheckPart(current);
        switch (check) {
        case PartCheck::Ok:
            break;
        case PartCheck::NotFound:
            return Finish(info, first ? status::kNotFound : status::kLaterPartNotFound, PartCheckText(check, current));
        case PartCheck::NotAvailable:
            info.StatusDetail = UnavailableReason(current);
            if (info.StatusDetail.empty()) {
                info.StatusDetail = "it could not be read";
            }
            return Finish(info, first ? status::kNotAvailable : status::kLaterPartNotAvailable,
                          PartCheckText(check, current));
        case PartCheck::TooShort:
            return Finish(info, first ? status::kTooShort : status::kLaterPartTooShort, PartCheckText(check, current));
        }

        Header header{};
        fs::InputFile file;
        if (!file.open(current) || !file.readExactAt(header.data(), header.size(), 0)) {
            // The part vanished or became unreadable after it passed the tests above.
            info.StatusDetail = "it could not be read";
            return Finish(info, first ? status::kNotAvailable : status::kLaterPartNotAvailable,
                          PartCheckText(PartCheck::NotAvailable, current));
        }
        file.close();

        const std::string signature = SignatureOf(header);
        if (signature != "SAGEBACKUP") {
            if (signature == "SAGEPAY") {
                return Finish(info, status::kPayrollBackup, "File is a Payroll Backup");
            }
            return Finish(info, status::kNotSageBackup, "File is not a Sage Backup");
        }

        const int partNumber = header[kPartNumberOffset];
        // In a set of three the label reads "Part 1 of ?" after the first two headers and "Part 1
        // of 3" after the last; a walk that ends at a missing part keeps the question mark.
        const bool lastPart = header[kMorePartsOffset] == 0;
        if (first) {
            info.CompanyName = CompanyOf(header);
            info.PartNumber = static_cast<std::int16_t>(partNumber);
            info.Description = DescriptionOf(header);
        }
        // The label keeps the chosen file's number; its total comes from the part read last.
        info.PartLabel = "Part " + std::to_string(info.PartNumber) + " of " +
                         (lastPart ? std::to_string(partNumber) : std::string("?"));

        // Without a base there is no next part to look for, so this one header decides and the
        // loop ends in its first pass.
        if (!parts.hasBase()) {
            return partNumber == 1 && lastPart
                       ? Finish(info, status::kSinglePartOther, "File is a single part backup but not a .001")
                       : Finish(info, status::kPartOfSetOther, "File is part of a multi part backup but not a .001");
        }
        // Tested before lastPart: at k = 3 a header that says 2 ends the walk here, even if it
        // also claims to be the last.
        if (partNumber != k) {
            return Finish(info, status::kPartNumberMismatch, "Internal part number does not match extension");
        }
        if (lastPart) {
            return first ? Finish(info, status::kSinglePart001, "File is a single part .001 backup")
                         : Finish(info, status::kMultiPart001, "File is a multi part .001 backup - other parts found");
        }
        // The part number is one byte, so the walk meets a mismatch before it could pass part 255.
    }
}

} // namespace quorvix
