// The listing's JSON is written by hand for speed: it must be the text the JSON library would write.

#include "cli_core.h"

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
    // results[2]: nothing listed at all
    for (const ContentsResult& r : results) {
        EXPECT_EQ(quorvix::cli::ToJsonText(r),
                  quorvix::cli::ToJson(r).dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

} // namespace
