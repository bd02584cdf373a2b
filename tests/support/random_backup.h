#pragma once

// Random backups for differential tests and fuzz seeds: entries valid and nearly valid, zero runs of every
// length near the damage limit, dense and sparse backslashes, dense "A"s and name letters, the version
// name in its tricky spellings, and part sets whose later parts may continue the data without a header.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvix::test {

/// Random data of about \p size bytes drawn from the ingredients above.
std::string RandomBackupData(std::uint32_t seed, std::size_t size);

/// Writes a random backup of about \p size bytes into \p folder as RAND.001 (and further parts) and
/// returns the paths of the parts written.
std::vector<std::string> WriteRandomBackup(const std::string& folder, std::uint32_t seed, std::size_t size);

} // namespace quorvix::test
