// The listing's JSON is written by hand for speed: it must be the text the JSON library would write.

#include "cli/cli_core.h"
#include "shared/text_helpers.h"

#include <gtest/gtest.h>

namespace {

using quorvix::cli::ContentsResult;

TEST(CliJson, HandWrittenListingIsTheLibrarysText) {
    std::vector<ContentsResult> results(3);
    results[0].path = "/b/S.001";
    results[0].info.ContentsLines = {"2 file names found - Max name size is 18",
                                     "\\ACCDATA\\SALES.DTA <== CORRUPT 1/300",
                                     std::string("\\A\"q\\\x01\t\r\n\x1F\x7F\x80\x81\xE9.DTA")};
    results[0].info.ContentsCount = 2;
    results[0].code = 1;
    results[0].listFile = "/b/S.txt";
    results[1].path = "/b/Caf\xE9.001"; // not UTF-8: read as Windows-1252
    results[1].info.ContentsLines = {"File /b/Caf\xE9.001 is not available"};
    results[1].info.ContentsDetail = "read-only";
    results[1].code = 11;
    results[1].info.StatusText = "File /b/Caf\xE9.001 is not available";
    results[1].info.StatusDetail = "read-only";
    results[1].listFileError = "File is not a Sage Backup";
    // results[2]: nothing listed at all; results[3]: a line far longer than the pieces it is written in,
    // with characters to escape and to decode on every side of their edges.
    ContentsResult& longLine = results.emplace_back();
    longLine.info.ContentsLines = {"1 file name found - Max name size is 6", "\\A.DTA <== CORRUPT"};
    for (int i = 0; i < 40000; ++i) {
        longLine.info.ContentsLines[1] += i % 7 == 0 ? "\"\x80\\" : " 1/300";
    }
    for (const ContentsResult& r : results) {
        EXPECT_EQ(quorvix::cli::ToJsonText(r),
                  quorvix::cli::ToJson(r).dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        std::string text;
        for (std::size_t i = 0; i < r.info.ContentsLines.size(); ++i) {
            // Text shows the control characters of a name escaped (ShownText has a table of its own).
            text += (i == 0 ? r.info.ContentsLines[i]
                            : quorvix::cli::ShownText(quorvix::Cp1252ToUtf8(r.info.ContentsLines[i]))) +
                    "\n";
        }
        if (r.listFile) {
            text += "This list has been written to " + *r.listFile + "\n";
        }
        if (r.path != results[1].path) { // plain ASCII element 0 and paths
            EXPECT_EQ(quorvix::cli::ToText(r), text);
        }
    }
}

// Plain text is passed over eight bytes at a time: each byte value, at each place of such a word and
// either side of it, must still be decoded and escaped as the library does.
TEST(CliJson, EveryByteAtEveryPlaceOfAWordIsTheLibrarysText) {
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at = 0; at < 18; ++at) {
            ContentsResult r;
            std::string line(24, 'x');
            line[at] = static_cast<char>(byte);
            r.info.ContentsLines = {"1 file name found - Max name size is 24", line};
            r.info.ContentsCount = 1;
            ASSERT_EQ(quorvix::cli::ToJsonText(r),
                      quorvix::cli::ToJson(r).dump(2, ' ', false, nlohmann::json::error_handler_t::replace))
                << "byte " << byte << " at " << at;
            const std::string utf8 = quorvix::Cp1252ToUtf8(line);
            ASSERT_EQ(utf8.substr(0, at), line.substr(0, at)) << "byte " << byte << " at " << at;
            ASSERT_EQ(utf8.substr(utf8.size() - (23 - at)), line.substr(at + 1)) << "byte " << byte << " at " << at;
        }
    }
}

} // namespace
