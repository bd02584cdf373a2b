/*
 * Runs the path, text and file helpers and the file layer's creation of new files through sample
 * inputs with expected results. The path and text tests call functions that need nothing on disk.
 * The file tests each make their own TempDir, plant files in it with WriteFile and then call the
 * helper. Those that write files also read the contents back and count the folder's entries, so
 * that a lost file or a leftover temporary shows.
 */
#include "backup_builder.h"
#include "fs/file_system.h"
#include "shared/file_helpers.h"
#include "shared/path_helpers.h"
#include "shared/text_helpers.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace quorvix {
namespace {

using test::TempDir;
using test::WriteFile;

struct PathPartCase {
    std::string path;
    std::string folder, base, extension;
};

TEST(PathPart, SplitsFolderBaseAndExtension) {
    // The last separator ends the folder and the last dot after it starts the extension, so the
    // dot in "/data.d/README" gives none. A file in the root and a name without a folder both have
    // an empty folder part.
    const PathPartCase cases[] = {
        {"/data/ACCOUNTS.001", "/data", "ACCOUNTS", "001"},
        {"/data/my.backup.001", "/data", "my.backup", "001"},
        {"WODUPDS2.EXE", "", "WODUPDS2", "EXE"},
        {"/data/README", "/data", "README", ""},
        {"/data.d/README", "/data.d", "README", ""},
        {"/ACCOUNTS.001", "", "ACCOUNTS", "001"},
        {"/data/", "/data", "", ""},
        {"", "", "", ""},
        {"/a/b/c/name.", "/a/b/c", "name", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathPart(c.path, PathComponent::Folder), c.folder);
        EXPECT_EQ(PathPart(c.path, PathComponent::BaseName), c.base);
        EXPECT_EQ(PathPart(c.path, PathComponent::Extension), c.extension);
    }
    // The part can also be given as a plain number, and 3 is the extension.
    EXPECT_EQ(PathPart("/data/ACCOUNTS.001", 3), "001");
}

// The separator the helpers put between folder and name ("/" is one on every platform, "\\" too on Windows).
const std::string kSep(1, fs::PreferredSeparator());

// A file in the root must get its separator back although PathPart gives it an empty folder;
// otherwise "/ACCOUNTS.001" would turn into a relative name.
TEST(PathPart, SiblingKeepsTheFolderOrStaysRelative) {
    EXPECT_EQ(SiblingPath("/data/ACCOUNTS.001", "ACCOUNTS.txt"), "/data" + kSep + "ACCOUNTS.txt");
    EXPECT_EQ(SiblingPath("/ACCOUNTS.001", "ACCOUNTS.002"), kSep + "ACCOUNTS.002");
    EXPECT_EQ(SiblingPath("ACCOUNTS.001", "ACCOUNTS.002"), "ACCOUNTS.002");
}

// For "/" the result is 0, a real position, so a caller has to compare with npos and not with
// zero.
TEST(PathPart, LastSeparatorFindsTheFolderEnd) {
    EXPECT_EQ(LastSeparator("/data/ACCOUNTS.001"), 5U);
    EXPECT_EQ(LastSeparator("/data/"), 5U);
    EXPECT_EQ(LastSeparator("/"), 0U);
    EXPECT_EQ(LastSeparator("ACCOUNTS.001"), std::string_view::npos);
    EXPECT_EQ(LastSeparator(""), std::string_view::npos);
}

TEST(TextHelpers, PadNumberTrimAndFields) {
    EXPECT_EQ(PadNumber(2, 3), "002");
    EXPECT_EQ(PadNumber(5, 3), "005");
    EXPECT_EQ(PadNumber(10, 3), "010");
    EXPECT_EQ(PadNumber(999, 3), "999");
    EXPECT_EQ(PadNumber(1234, 3), "1234");

    EXPECT_EQ(TrimSpaces("  a b  "), "a b");
    EXPECT_EQ(TrimSpaces("   "), "");
    EXPECT_EQ(TrimSpaces("\ta\t"), "\ta\t"); // only spaces are trimmed

    // Fields are counted from 1. A field past the end and an empty field both give "", so the
    // result does not tell them apart: field 2 of "a..b" looks like field 3 of "12".
    EXPECT_EQ(DelimitedField("12.3.4", 2, "."), "3");
    EXPECT_EQ(DelimitedField("12.3.4", 1, "."), "12");
    EXPECT_EQ(DelimitedField("12.3.4", 3, "."), "4");
    EXPECT_EQ(DelimitedField("12", 3, "."), "");
    EXPECT_EQ(DelimitedField("1.5.2", 4, "."), "");
    EXPECT_EQ(DelimitedField("a..b", 2, "."), "");
    EXPECT_EQ(DelimitedField("a..b", 3, "."), "b");

    // Despite the name, what is added is the platform's preferred separator, and only where the
    // path does not already end in one.
    EXPECT_EQ(AddTrailingBackslash("/prog"), "/prog" + kSep);
    EXPECT_EQ(AddTrailingBackslash("/prog/"), "/prog/");
}

TEST(TextHelpers, AsciiLowerLeavesEveryOtherByte) {
    // The punctuation sits right beside the two letter ranges, such as @ before A and [ after Z,
    // where a bound that is off by one would show.
    EXPECT_EQ(AsciiLower("AZaz09 [@`{"), "azaz09 [@`{");
    EXPECT_EQ(AsciiLower("(Default)"), "(default)");
    EXPECT_EQ(AsciiLower("\xC0\xC9 \xC3\x89"), "\xC0\xC9 \xC3\x89"); // Windows-1252 and UTF-8 capitals stay
    EXPECT_EQ(AsciiLower(""), "");
}

TEST(TextHelpers, CompareVersionsNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int fields;
        int expected;
    };
    // A field limit of 0 compares every field and 4 only the first four, so "1.2.3.4.9" and
    // "1.2.3.4.1" are equal under 4 and differ under 0. Each field counts by its leading digits,
    // and a missing field or one without digits is 0. The 30-digit pair differs only in its last
    // digit, which a conversion to a 64-bit integer could not hold.
    const Case cases[] = {
        {"1.10", "1.9", 0, 1},
        {"100000.0", "99999.0", 0, 1},
        {"99999.0", "100000.0", 4, -1},
        {"1.0", "1", 0, 0},
        {"007.2", "7.2", 0, 0},
        {" 2.1abc", "2.1", 0, 0},
        {"", "0.0.0", 0, 0},
        {"x", "0", 0, 0},
        {"1.0.0", "0.9.0", 0, 1},
        {"1.0.0", "1.0.0.1", 0, -1},
        {"1.2.3.4.9", "1.2.3.4.1", 4, 0},
        {"1.2.3.4.9", "1.2.3.4.1", 0, 1},
        {"123456789012345678901234567890", "123456789012345678901234567891", 0, -1},
        {"2.10.0", "2.9.0", 4, 1},
        {" 4.x.7b", "4.0.7", 4, 0},
        {"1.2.3.4.5", "1.2.3.4", 4, 0},
        {"123456", "99999.9", 4, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareVersions(c.a, c.b, c.fields), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(CompareVersions(c.b, c.a, c.fields), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(TextHelpers, DecodesWindows1252) {
    // The literals are split before the 5 because a hex escape takes in every hex digit that
    // follows, and the 5 would become part of it.
    EXPECT_EQ(Cp1252ToUtf8("Caf\xE9 \x80"
                           "5 \x93q\x94"),
              "Caf\xC3\xA9 \xE2\x82\xAC"
              "5 \xE2\x80\x9Cq\xE2\x80\x9D");
    // 0x80..0x9F as the WHATWG windows-1252 index gives them: the five undefined bytes are C1 controls.
    const char32_t expected[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                   0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
    for (int b = 0x80; b <= 0x9F; ++b) {
        const std::string utf8 = Cp1252ToUtf8(std::string(1, static_cast<char>(b)));
        char32_t cp = 0;
        // Decoded by hand, so the check does not depend on another converter: 0x80 comes out as E2
        // 82 AC, and 0x2000 + 0x80 + 0x2C is 0x20AC. A result of any other length leaves 0, which
        // no table entry equals.
        if (utf8.size() == 2) {
            cp = static_cast<char32_t>(((utf8[0] & 0x1F) << 6) | (utf8[1] & 0x3F));
        } else if (utf8.size() == 3) {
            cp = static_cast<char32_t>(((utf8[0] & 0x0F) << 12) | ((utf8[1] & 0x3F) << 6) | (utf8[2] & 0x3F));
        }
        EXPECT_EQ(cp, expected[b - 0x80]) << "byte " << b;
        EXPECT_EQ(BytesToUtf8(std::string(1, static_cast<char>(b))), utf8) << "byte " << b;
    }
    // Valid UTF-8 is kept; stray high bytes are read as Windows-1252.
    EXPECT_EQ(BytesToUtf8("/d/Caf\xC3\xA9"), "/d/Caf\xC3\xA9");
    EXPECT_EQ(BytesToUtf8("/d/Caf\xE9"), "/d/Caf\xC3\xA9");
    // Once the text fails as UTF-8, its bytes are converted one by one: ED to C3 AD, A0 to C2 A0
    // and 80 to E2 82 AC.
    EXPECT_EQ(BytesToUtf8("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xE2\x82\xAC"); // surrogate is not UTF-8
}

TEST(TextHelpers, ShellWordQuotesOnlyWhatTheShellWouldRead) {
    // Three forms are expected. Text of characters the shell leaves alone stays bare; other
    // printable text goes in single quotes, where a quote is written as '\''; control characters
    // or bytes that are not UTF-8 call for the $'...' form, which escapes them in hex. That form
    // reads at most two hex digits, so "ab" after \x01 needs no separation.
    const struct {
        const char* name;
        std::string text;
        std::string word;
    } cases[] = {
        {"plain path", "/backups/SAGEBACK.001", "/backups/SAGEBACK.001"},
        {"every character no shell reads", "a-Z_0.9/:,+@%", "a-Z_0.9/:,+@%"},
        {"empty", "", "''"},
        {"space", "/my backups/SAGEBACK.001", "'/my backups/SAGEBACK.001'"},
        {"quote", "Bob's.001", "'Bob'\\''s.001'"},
        {"the shell's own characters", "$HOME/*.001;`x`|&<>(){}[]!#~=\"\\^", "'$HOME/*.001;`x`|&<>(){}[]!#~=\"\\^'"},
        {"UTF-8 letters", "/Zo\xC3\xAB/\xE2\x82\xAC.001", "'/Zo\xC3\xAB/\xE2\x82\xAC.001'"},
        {"newline and escape", "a\nb\x1b]0;x\x07.001", R"($'a\x0ab\x1b]0;x\x07.001')"},
        {"DEL, a C1 control and a quote", "\x7f'\xC2\x9B\\", R"($'\x7f\'\xc2\x9b\\')"},
        {"a byte that is not UTF-8 beside a letter that is", "Caf\xE9 \xC3\xA9", "$'Caf\\xe9 \xC3\xA9'"},
        {"hex digits after an escaped byte stay themselves",
         "\x01"
         "ab",
         "$'\\x01ab'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShellWord(c.text), c.word) << c.name;
    }
}

TEST(FileHelpers, FileExistsOnlyForFiles) {
    TempDir dir;
    WriteFile(dir.file("a.001"), "x");
    EXPECT_TRUE(FileExists(dir.file("a.001")));
    EXPECT_FALSE(FileExists(dir.file("a.00")));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(""));
    // A C-style call would stop at the zero and find a.001, so such a name has to be refused.
    EXPECT_FALSE(FileExists(dir.file("a.001") + std::string(1, '\0')));
    EXPECT_FALSE(FileExists(dir.file("a.001/b")));
}

TEST(FileHelpers, WriteTextFileReplacesWholeOrNotAtAll) {
    TempDir dir;
    const std::string list = dir.file("SAGEBACK.txt");
    ASSERT_TRUE(WriteTextFile(list, "first\r\nsecond"));
    EXPECT_EQ(ReadTextFile(list), "first\r\nsecond");
    ASSERT_TRUE(WriteTextFile(list, "third"));
    EXPECT_EQ(ReadTextFile(list), "third");

    // A folder in the way, or a missing folder: nothing written, nothing lost, no temporary left behind.
    std::filesystem::create_directory(dir.file("busy.txt"));
    EXPECT_FALSE(WriteTextFile(dir.file("busy.txt"), "x"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("busy.txt")));
    EXPECT_FALSE(WriteTextFile(dir.file("missing/list.txt"), "x"));
    EXPECT_FALSE(WriteTextFile("", "x"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    // SAGEBACK.txt and the folder busy.txt are all that may be there; a third entry would be a
    // leftover temporary.
    EXPECT_EQ(files, 2U);
    EXPECT_EQ(ReadTextFile(list), "third");

    // A missing file and a folder both read as "", with no error raised.
    EXPECT_EQ(ReadTextFile(dir.file("none.txt")), "");
    EXPECT_EQ(ReadTextFile(dir.path()), "");
}

TEST(FileLayer, CreateFileAtomicallyNeverReplacesAnything) {
    TempDir dir;
    WriteFile(dir.file("kept.html"), "the user's page");
    std::filesystem::create_directory(dir.file("folder.html"));
    struct Case {
        std::string path;
        bool created;
        const char* why; // the reason given when not created; empty when any system text will do
    };
    const Case cases[] = {
        {dir.file("new.html"), true, ""},     {dir.file("kept.html"), false, "the file exists"},
        {dir.file("folder.html"), false, ""}, {dir.file("missing/new.html"), false, ""},
        {"", false, "not a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string whyNot;
        EXPECT_EQ(fs::CreateFileAtomically(c.path, "<p>report</p>", &whyNot), c.created);
        // The reason is filled in exactly when nothing was created. System texts differ between
        // platforms, so only the fixed reasons are compared word for word.
        EXPECT_EQ(whyNot.empty(), c.created);
        if (*c.why != '\0') {
            EXPECT_EQ(whyNot, c.why);
        }
    }
    EXPECT_EQ(ReadTextFile(dir.file("new.html")), "<p>report</p>");
    EXPECT_EQ(ReadTextFile(dir.file("kept.html")), "the user's page");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.html")));
    // Only what was there and the one new file: no temporary left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 3U);
}

// A file written in pieces, read back by its own name once finished, and then given its target's name only where
// no file has it.
TEST(FileLayer, AnOutputFileIsReadBackAndCreatedWithoutReplacing) {
    TempDir dir;
    WriteFile(dir.file("kept.html"), "the user's page");
    std::filesystem::create_directory(dir.file("folder.html"));
    struct Case {
        std::string target;
        bool created;
        const char* why; // the reason given when not created; empty when any system text will do
    };
    const Case cases[] = {
        {dir.file("new.html"), true, ""},
        {dir.file("kept.html"), false, "the file exists"},
        {dir.file("folder.html"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        fs::OutputFile file;
        // The steps depend on each other in this order: create, write, finish, then createTarget.
        // ASSERT ends the test at the first that fails, since the rest would mean nothing without
        // it.
        ASSERT_TRUE(file.createBeside(c.target));
        ASSERT_TRUE(file.write("<p>", 3));
        ASSERT_TRUE(file.write("report</p>", 10));
        ASSERT_TRUE(file.finish(fs::FileStamp{}));
        // Kept now, because writtenPath() is empty after the rename and the check below needs the
        // old name.
        const std::string written = file.writtenPath();
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(ReadTextFile(written), "<p>report</p>");
        std::string whyNot;
        EXPECT_EQ(file.createTarget(&whyNot), c.created);
        EXPECT_EQ(whyNot.empty(), c.created);
        if (*c.why != '\0') {
            EXPECT_EQ(whyNot, c.why);
        }
        // Renamed, the file has no name of its own any more; refused, it keeps it until it is discarded.
        EXPECT_EQ(file.writtenPath().empty(), c.created);
        // Called after a successful rename too, where it must leave the new file alone; the read
        // of new.html after the loop shows that it does.
        file.discard();
        EXPECT_EQ(fs::QueryEntry(written).kind, fs::EntryKind::Missing);
    }
    EXPECT_EQ(ReadTextFile(dir.file("new.html")), "<p>report</p>");
    EXPECT_EQ(ReadTextFile(dir.file("kept.html")), "the user's page");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.html")));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 3U);
}

} // namespace
} // namespace quorvix
