#pragma once

#include <cstdint>
#include <string>

namespace quorvix {

/// Every part file starts with a header of this many bytes; a shorter part is rejected.
inline constexpr std::int64_t kHeaderLength = 273;
/// Part numbers run from 1 to this.
inline constexpr int kLastPartNumber = 999;

/// The naming rule of a part set: only a chosen file with the extension "001" has further parts, named
/// after it with the extensions 002, 003 ... 999.
class PartSet {
public:
    /// \p chosenPath must already be trimmed.
    explicit PartSet(std::string chosenPath);

    [[nodiscard]] bool hasBase() const { return m_hasBase; }
    /// Path of part \p k (1 gives the chosen path itself).
    [[nodiscard]] std::string partPath(int k) const;
    /// Whether the walk may go on from part \p k to part k + 1.
    [[nodiscard]] bool hasPartAfter(int k) const { return m_hasBase && k < kLastPartNumber; }

private:
    std::string m_chosen;
    std::string m_base;
    bool m_hasBase = false;
};

/// Outcome of the tests every part file passes before it is read.
enum class PartCheck { Ok, NotFound, NotAvailable, TooShort };

/// Tests a part in order: exists, is available, is at least a header long.
PartCheck CheckPart(const std::string& path);

/// "File <path> not found" / "is not available" / "is too short"; empty for Ok.
std::string PartCheckText(PartCheck check, const std::string& path);

/// What a scan of a backup reads when nothing stops it early.
struct BackupSetSize {
    int parts = 0;          ///< the chosen file and, for a .001 file, each further part while one is there
    std::int64_t bytes = 0; ///< their sizes added up
};

/// The parts a scan of the backup at \p chosen (trimmed) reads when nothing stops it early, and their bytes.
/// Looks at the parts' sizes only.
BackupSetSize MeasureBackupSet(const std::string& chosen);

/// The bytes of MeasureBackupSet.
inline std::int64_t BackupSetBytes(const std::string& chosen) {
    return MeasureBackupSet(chosen).bytes;
}

} // namespace quorvix
