/*
 * Tests how the data version is found: VersionKey turns two bytes into a key, VersionForKey looks
 * that key up, and GetDataVersion scans a file for the stored name and applies both to the bytes
 * behind it. Most cases build data in memory, write it as a backup into a temporary folder and
 * compare the returned text, where an empty string means no version was found. The later tests
 * move the name across reader blocks and across the parts of a set, since a match has to carry
 * over from one block or part to the next.
 */
#include "backup_builder.h"
#include "engine/data_version.h"
#include "engine/version_table.h"

#include <gtest/gtest.h>
#include <set>

namespace quorvix {
namespace {

using test::DataBuilder;
using test::HeaderFields;
using test::TempDir;
using test::WriteBackup;
using test::WriteFile;
using test::WritePartSet;

// The stored name \p name with the two version bytes at 249 and 250 bytes after its last character.
std::string nameWithVersion(std::string_view name, std::uint8_t firstVersionByte, std::uint8_t secondVersionByte) {
    std::string s(name);
    s.append(248, 'q');
    s += static_cast<char>(firstVersionByte);
    s += static_cast<char>(secondVersionByte);
    return s;
}

// The default name ends in .001, the only ending from which the tests below expect a walk on to
// further parts. The version is computed before dir goes out of scope, so the file is still there
// while it is read.
std::string versionOfData(const std::string& data, const std::string& file = "S.001") {
    TempDir dir;
    WriteBackup(dir.file(file), {}, data);
    return GetDataVersion(dir.file(file));
}

// Each byte is written in hex without padding and the two texts are joined, so different pairs can
// share a key: 04 18 gives "4" + "18" and 41 08 gives "41" + "8", both "418". A zero byte still
// gives one digit. A key without a row comes back with an "h" in front.
TEST(VersionKey, HexWithoutLeadingZerosAndTableLookUp) {
    EXPECT_EQ(VersionKey(0xAF, 0x12), "AF12");
    EXPECT_EQ(VersionKey(0x04, 0x18), "418");
    EXPECT_EQ(VersionKey(0x41, 0x08), "418");
    EXPECT_EQ(VersionKey(0x00, 0x06), "06");
    EXPECT_EQ(VersionKey(0x00, 0x00), "00");
    EXPECT_EQ(VersionForKey("418"), "9");
    EXPECT_EQ(VersionForKey("3681"), "31");
    EXPECT_EQ(VersionForKey("1234"), "h1234");

    // Two rows with the same key would collapse into one element and leave the set smaller than
    // the table.
    std::set<std::string_view> keys;
    for (const auto& row : kVersionTable) {
        keys.insert(row.key);
    }
    EXPECT_EQ(keys.size(), kVersionTable.size());
}

// Folding goes one way: the second argument must already be upper case, so 'A' against 'a' is no
// match.
TEST(ByteMatchesUpper, OnlyAsciiLowerCaseIsFolded) {
    EXPECT_TRUE(ByteMatchesUpper('a', 'A'));
    EXPECT_TRUE(ByteMatchesUpper('z', 'Z'));
    EXPECT_TRUE(ByteMatchesUpper('A', 'A'));
    EXPECT_FALSE(ByteMatchesUpper('A', 'a'));
    EXPECT_FALSE(ByteMatchesUpper(0xE1, 0xC1)); // accented letters are not folded
    EXPECT_FALSE(ByteMatchesUpper('|', '\\'));  // 0x7C is not a lower-case letter
}

TEST(GetDataVersion, FindsTheNameAndTranslatesItsBytes) {
    struct Case {
        const char* name;
        std::string data;
        std::string version;
    };
    // The restart cases fix what happens after a partial match. In ACCDATAACCDATA\SETUP.DTA the
    // eighth character is an A where a backslash is due, and that A begins a new match. For the
    // doubled folder an A stands where the S of SETUP is due, and the expected result is no
    // version.
    const Case cases[] = {
        {"entry record", DataBuilder().filler(1000).versionEntry(0x88, 0x29).filler(1000).str(), "12"},
        {"bytes 04 18", DataBuilder().versionEntry(0x04, 0x18).str(), "9"},
        {"bytes 41 08", DataBuilder().versionEntry(0x41, 0x08).str(), "9"},
        {"key not in the table", DataBuilder().versionEntry(0x12, 0x34).str(), "h1234"},
        {"mixed case", nameWithVersion("\\accdata\\Setup.dta", 0x3F, 0x18), "10"},
        {"no backslash before it", nameWithVersion("xxACCDATA\\SETUP.DTA", 0x06, 0x00), "h60"},
        {"doubled folder is not found", nameWithVersion("ACCDATA\\ACCDATA\\SETUP.DTA", 0x88, 0x29), ""},
        {"extra A restarts", nameWithVersion("AACCDATA\\SETUP.DTA", 0x88, 0x29), "12"},
        {"folder without slash restarts", nameWithVersion("ACCDATAACCDATA\\SETUP.DTA", 0x88, 0x29), "12"},
        {"first occurrence wins",
         nameWithVersion("ACCDATA\\SETUP.DTA", 0xDD, 0x82) + nameWithVersion("ACCDATA\\SETUP.DTA", 0x88, 0x29), "30"},
        {"version bytes past the end read as 0", "....ACCDATA\\SETUP.DTA" + std::string(100, 'q'), "h00"},
        {"only the first byte inside", "ACCDATA\\SETUP.DTA" + std::string(248, 'q') + "\x7F", "h7F0"},
        {"name absent", DataBuilder().filler(5000).entry("\\ACCDATA\\SETUP.DAT").str(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(versionOfData(c.data), c.version);
    }
}

TEST(GetDataVersion, NameSplitAcrossBlocks) {
    // The reader's blocks are 1 MiB: put the name across that boundary at every split point.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    // The header takes 273 bytes, so the name starts at kBlock - before. It is 17 characters long:
    // 0 puts all of it in the second block, 17 puts all of it at the end of the first, and the
    // version bytes lie in the second block each time.
    for (std::size_t before = 0; before <= 17; ++before) {
        SCOPED_TRACE(before);
        const std::string data =
            DataBuilder().filler(kBlock - 273 - before).bytes(nameWithVersion("ACCDATA\\SETUP.DTA", 0xE9, 0x53)).str();
        EXPECT_EQ(versionOfData(data), "23");
    }
}

TEST(GetDataVersion, NameSplitAcrossParts) {
    // Every part is scanned from its first byte, header included, so the name continues across a part
    // boundary only where the next part starts with it.
    TempDir dir;
    WriteBackup(dir.file("ACCOUNTS.001"), HeaderFields{.moreParts = 1}, DataBuilder().filler(700).bytes("ACCDA").str());
    // Written raw, without a header, so that "TA\SETUP.DTA" directly follows the "ACCDA" that ends
    // part 1.
    WriteFile(dir.file("ACCOUNTS.002"), nameWithVersion("TA\\SETUP.DTA", 0x42, 0x5C) + std::string(30, 'q'));
    EXPECT_EQ(GetDataVersion(dir.file("ACCOUNTS.001")), "27");
    // Opened at part 2, the name's head is not there.
    EXPECT_EQ(GetDataVersion(dir.file("ACCOUNTS.002")), "");
    // A regular part header in between breaks the name.
    WriteBackup(dir.file("ACCOUNTS.002"), HeaderFields{.partNumber = 2}, nameWithVersion("TA\\SETUP.DTA", 0x42, 0x5C));
    EXPECT_EQ(GetDataVersion(dir.file("ACCOUNTS.001")), "");
}

TEST(GetDataVersion, WalksTheSetOnlyFromA001) {
    TempDir dir;
    const std::string data = DataBuilder().filler(3000).versionEntry(0xA9, 0x55).str();
    // The entry starts after 3000 bytes of filler, which puts it whole into part 3.
    WritePartSet(dir.path(), "ACCOUNTS", {}, data, {1000, 2000});
    EXPECT_EQ(GetDataVersion(dir.file("ACCOUNTS.001")), "24");
    EXPECT_EQ(GetDataVersion("  " + dir.file("ACCOUNTS.001") + " "), "24");
    // Part 2 holds only filler, and a walk that starts there does not go on to part 3.
    EXPECT_EQ(GetDataVersion(dir.file("ACCOUNTS.002")), "");
    EXPECT_EQ(GetDataVersion(dir.file("ACCOUNTS.003")), "24");

    // Part 3 still holds the entry, but the walk from part 1 ends at a missing part 2, and
    // likewise at one of five bytes.
    std::remove(dir.file("ACCOUNTS.002").c_str());
    EXPECT_EQ(GetDataVersion(dir.file("ACCOUNTS.001")), "");
    WriteFile(dir.file("ACCOUNTS.002"), "short");
    EXPECT_EQ(GetDataVersion(dir.file("ACCOUNTS.001")), "");

    EXPECT_EQ(GetDataVersion("   "), "");
    EXPECT_EQ(GetDataVersion(dir.file("none.001")), "");
}

} // namespace
} // namespace quorvix
