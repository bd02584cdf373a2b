/*
 * Turns raw text, counts and times into the strings the report pages show. The two HtmlOf
 * functions first convert their input to UTF-8 and then pass it through HtmlEscape, which works on
 * bytes and expects UTF-8. The three date functions share DateText, which builds the date from the
 * clock's own calendar arithmetic in UTC. Nothing is kept between calls.
 */
#include "cli/html_text.h"

#include "shared/path_helpers.h"
#include "shared/text_helpers.h"

#include <cstdio>

namespace quorvix::cli {

std::string HtmlEscape(std::string_view text) {
    std::string html;
    html.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&':
            html += "&amp;";
            continue;
        case '<':
            html += "&lt;";
            continue;
        case '>':
            html += "&gt;";
            continue;
        case '"':
            html += "&quot;";
            continue;
        case '\'':
            html += "&#39;";
            continue;
        default:
            break;
        }
        // Control characters are not allowed as text in HTML: U+0000-U+001F (but tab, line feed and carriage
        // return), U+007F, and U+0080-U+009F, which UTF-8 writes as C2 80 to C2 9F.
        const bool c0 = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c0 || c1) {
            html += "\xEF\xBF\xBD";
            // A character from U+0080 to U+009F takes two bytes, so its second is skipped: C2 85
            // gives one U+FFFD. C2 A3, the pound sign, lies above that range and is copied byte by
            // byte.
            i += c1 ? 1 : 0;
            continue;
        }
        html += static_cast<char>(c);
    }
    return html;
}

std::string HtmlOfBytes(std::string_view bytes) {
    return HtmlEscape(BytesToUtf8(bytes));
}

std::string HtmlOfBackupText(std::string_view cp1252) {
    return HtmlEscape(Cp1252ToUtf8(cp1252));
}

std::string Grouped(std::int64_t value) {
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: 1234567 gets one before the
        // 2 (6 left) and one before the 5 (3 left). The test of i keeps 123 from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return value < 0 ? "-" + text : text;
}

std::string Plural(std::int64_t count, std::string_view one, std::string_view many) {
    return Grouped(count) + " " + std::string(count == 1 ? one : many);
}

std::string FileNameOf(const std::string& path) {
    const std::string extension = PathPart(path, PathComponent::Extension);
    // The dot is added only with an extension, so a name without one does not end in a dot.
    return PathPart(path, PathComponent::BaseName) + (extension.empty() ? "" : "." + extension);
}

namespace {

// \p when as "YYYY-MM-DD", \p between, "HH:MM" and, with \p seconds, ":SS" (UTC).
std::string DateText(std::chrono::sys_time<std::chrono::nanoseconds> when, char between, bool seconds) {
    using namespace std::chrono;
    // floor rounds down also before 1970: one nanosecond before the epoch gives 1969-12-31 and
    // 23:59:59, where truncation would give 1970-01-01 and a negative time.
    const auto day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss time{floor<std::chrono::seconds>(when - day)};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02lld:%02lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), between,
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()));
    std::string out = text;
    if (seconds) {
        std::snprintf(text, sizeof text, ":%02lld", static_cast<long long>(time.seconds().count()));
        out += text;
    }
    return out;
}

} // namespace

std::string MadeAtText(std::chrono::system_clock::time_point made) {
    return DateText(std::chrono::time_point_cast<std::chrono::nanoseconds>(made), ' ', true) + " UTC";
}

std::string FileDateText(std::int64_t modifiedNs) {
    return DateText(std::chrono::sys_time<std::chrono::nanoseconds>{std::chrono::nanoseconds{modifiedNs}}, ' ', false);
}

std::string IsoDateText(std::int64_t modifiedNs) {
    return DateText(std::chrono::sys_time<std::chrono::nanoseconds>{std::chrono::nanoseconds{modifiedNs}}, 'T', true) +
           "Z";
}

} // namespace quorvix::cli
