#pragma once

// Checks every report page must pass, whatever it is about.

#include "cli/report.h"

#include <gtest/gtest.h>
#include <string>

namespace quorvix::test {

inline std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) {
        ++n;
    }
    return n;
}

// A page must never reach outside itself or run anything.
inline void ExpectSelfContained(const std::string& html) {
    for (const char* banned : {"<script", "http:", "https:", "src=", "<link", "url(", "@import", "<iframe"}) {
        EXPECT_EQ(html.find(banned), std::string::npos) << banned;
    }
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0U);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("</html>\n"), std::string::npos);
    // And a browser is told so, before the style it allows.
    const std::size_t policy = html.find(R"(<meta http-equiv="Content-Security-Policy" content=")" +
                                         std::string(cli::kContentSecurityPolicy) + "\">");
    EXPECT_NE(policy, std::string::npos);
    EXPECT_LT(policy, html.find("<style>"));
    EXPECT_EQ(cli::kContentSecurityPolicy.rfind("default-src 'none'; ", 0), 0U);
}

} // namespace quorvix::test
