// The report as a browser shows it: quorvix-cli writes the page, a headless Chromium draws it into a PNG, and the
// test looks at the pixels (one bar per part file, all in line, red where the listing found damage and nowhere
// else on the bars) and at the document Chromium parsed. Skipped, saying why, only where Chromium is missing.

#include "backup_builder.h"
#include "child_process.h"
#include "engine/contents_listing.h"
#include "overview_folder.h"

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using quorvix::test::DataBuilder;
using quorvix::test::HeaderFields;
using quorvix::test::RunChild;
using quorvix::test::TempDir;

constexpr int kWidth = 1000;
constexpr int kHeight = 1400;

// The page's colours (src/cli/report.cpp).
const QColor kBar(0xcf, 0xd9, 0xe4);
const QColor kDamage(0xd7, 0x19, 0x1c);
const QColor kNotice(0xff, 0xf4, 0xd6); // and the verdict on a set not read whole
const QColor kClean(0xe3, 0xf4, 0xe6);

std::string FindChromium() {
    if (const char* given = std::getenv("QUORVIX_CHROMIUM"); given != nullptr && *given != '\0') {
        return given;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        const std::string folder = folders.substr(at, end - at);
        for (const char* name : {"chromium", "chromium-browser"}) {
            const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate.string();
            }
        }
        at = end + 1;
    }
    return {};
}

std::string FileUrl(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : std::filesystem::absolute(path).string()) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += c;
        } else {
            url += '%';
            url += kHex[u >> 4];
            url += kHex[u & 15];
        }
    }
    return url;
}

class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        m_chromium = FindChromium();
        if (m_chromium.empty()) {
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap.sh installs Debian's package chromium)";
        }
    }

    std::vector<std::string> Command(const std::string& what, int width = kWidth, int height = kHeight) {
        // A profile of its own for every run; root needs --no-sandbox.
        return {m_chromium,
                "--headless",
                "--no-sandbox",
                "--disable-gpu",
                "--hide-scrollbars",
                "--force-device-scale-factor=1",
                "--no-first-run",
                "--user-data-dir=" + m_dir.file("profile-" + std::to_string(m_runs++)),
                "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                what};
    }

    /// Writes the report of \p backup with the real program.
    std::string Report(const std::string& backup, int exitCode) {
        std::string page = m_dir.file("report-" + std::to_string(m_runs++) + ".html");
        const auto run = RunChild({QUORVIX_CLI, "report", backup, "-o", page});
        EXPECT_EQ(run.exitCode, exitCode) << run.err;
        return page;
    }

    QImage Screenshot(const std::string& page, int width = kWidth, int height = kHeight,
                      const std::string& fragment = {}) {
        const std::string png = m_dir.file("shot-" + std::to_string(m_runs) + ".png");
        auto command = Command("--screenshot=" + png, width, height);
        command.push_back(FileUrl(page) + fragment);
        const auto run = RunChild(command);
        EXPECT_FALSE(run.timedOut);
        // QUORVIX_REPORT_SHOTS=folder keeps the pictures, to look at them.
        if (const char* keep = std::getenv("QUORVIX_REPORT_SHOTS"); keep != nullptr && *keep != '\0') {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            std::filesystem::copy_file(
                png, std::filesystem::path(keep) / (std::string(test->name()) + "-" + std::to_string(m_runs) + ".png"),
                std::filesystem::copy_options::overwrite_existing);
        }
        QImage image(QString::fromStdString(png));
        EXPECT_FALSE(image.isNull()) << run.err;
        return image.convertToFormat(QImage::Format_RGB32);
    }

    std::string Dom(const std::string& page) {
        auto command = Command("--dump-dom");
        command.push_back(FileUrl(page));
        const auto run = RunChild(command);
        EXPECT_FALSE(run.timedOut);
        return run.out;
    }

    std::string m_chromium;
    TempDir m_dir;
    int m_runs = 0;
};

// Solid fills come out in their exact colours; the tolerance only allows for colour management.
bool Near(QRgb pixel, const QColor& colour, int tolerance = 3) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

struct Band {
    int top = 0;
    int bottom = 0; // inclusive
    int left = 0;   // the bar's first and last columns, in its middle row
    int right = 0;
    std::vector<std::pair<int, int>> damage; // columns of each red stretch in the middle row, inclusive
};

// The bars of the map: stretches of rows of which more than half is bar or damage colour.
std::vector<Band> Bands(const QImage& image) {
    std::vector<Band> bands;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        int barLike = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            barLike += Near(p, kBar) || Near(p, kDamage) ? 1 : 0;
        }
        const bool bar = barLike > image.width() / 2;
        if (bar && !inBand) {
            bands.push_back({y, y, 0, 0, {}});
        } else if (bar) {
            bands.back().bottom = y;
        }
        inBand = bar;
    }
    for (Band& band : bands) {
        const int y = (band.top + band.bottom) / 2;
        band.left = image.width();
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (Near(p, kBar) || Near(p, kDamage)) {
                band.left = std::min(band.left, x);
                band.right = x;
            }
            if (Near(p, kDamage)) {
                if (!band.damage.empty() && band.damage.back().second >= x - 4) { // a tick may cut a stretch
                    band.damage.back().second = x;
                } else {
                    band.damage.emplace_back(x, x);
                }
            }
        }
    }
    return bands;
}

std::size_t CountPixels(const QImage& image, const std::function<bool(QRgb)>& test) {
    std::size_t n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += test(image.pixel(x, y)) ? std::size_t{1} : 0;
        }
    }
    return n;
}

bool Dark(QRgb p) {
    return qGray(p) < 90;
}

// Damage pixels anywhere but on the bars (and the rows of their edges, where the red meets the bar's outline):
// the legend's one swatch.
std::size_t DamageOutsideBars(const QImage& image, const std::vector<Band>& bands) {
    std::size_t n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const bool onBar =
            std::any_of(bands.begin(), bands.end(), [y](const Band& b) { return y >= b.top - 2 && y <= b.bottom + 2; });
        for (int x = 0; !onBar && x < image.width(); ++x) {
            n += Near(image.pixel(x, y), kDamage) ? std::size_t{1} : 0;
        }
    }
    return n;
}

// A stretch of a part expected in red, as fractions of the part's length.
struct Expected {
    std::size_t part;
    double from;
    double to;
};

// The bars are drawn one per part, in line, and red exactly where \p expected says.
void ExpectMap(const QImage& image, std::size_t parts, const std::vector<Expected>& expected) {
    ASSERT_FALSE(image.isNull());
    const std::vector<Band> bands = Bands(image);
    ASSERT_EQ(bands.size(), parts);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        SCOPED_TRACE("bar " + std::to_string(i + 1));
        const Band& band = bands[i];
        EXPECT_NEAR(band.bottom - band.top + 1, 28, 3); // 28 units of a drawing 960 wide, shown about as wide
        EXPECT_NEAR(band.left, bands[0].left, 1);
        EXPECT_NEAR(band.right, bands[0].right, 1);
        EXPECT_GT(band.right - band.left, kWidth * 8 / 10);
        if (i > 0) {
            EXPECT_GT(band.top, bands[i - 1].bottom + 40); // label and scale between them: nothing overlaps
        }
        std::vector<Expected> here;
        for (const Expected& e : expected) {
            if (e.part == i) {
                here.push_back(e);
            }
        }
        ASSERT_EQ(band.damage.size(), here.size());
        const double length = band.right - band.left;
        for (std::size_t k = 0; k < here.size(); ++k) {
            EXPECT_NEAR(band.damage[k].first, band.left + here[k].from * length, 3);
            EXPECT_NEAR(band.damage[k].second, band.left + here[k].to * length, 3);
        }
    }
    EXPECT_LT(DamageOutsideBars(image, bands), 600U); // the legend's swatch, no more
}

TEST_F(Browser, TheSamplesDamageIsRedOnItsPart) {
    const std::string sample = std::string(QUORVIX_SAMPLE_DIR) + "/SAGEBACK.001";
    quorvix::BackupInfo info;
    quorvix::ContentsMap map;
    ASSERT_TRUE(quorvix::ListBackupContents(sample, info, &map));
    std::vector<Expected> expected;
    for (const quorvix::DamageRun& run : map.runs) {
        const auto size = static_cast<double>(map.parts[run.part].size);
        ASSERT_LE(run.start - 1 + run.length, map.parts[run.part].size); // no run of the sample leaves its part
        expected.push_back({run.part, static_cast<double>(run.start - 1) / size,
                            static_cast<double>(run.start - 1 + run.length) / size});
    }
    ASSERT_EQ(expected.size(), 1U);

    const QImage image = Screenshot(Report(sample, 1)); // damaged on purpose
    ExpectMap(image, 3, expected);
    // Text all over, not a blank or broken page.
    EXPECT_GT(CountPixels(image, Dark), 15000U);
    EXPECT_GT(CountPixels(image, [](QRgb p) { return qGray(p) < 250; }), std::size_t{kWidth} * kHeight / 20);
}

TEST_F(Browser, ARunIntoTheNextPartIsRedOnBothBars) {
    // Part 2 lost its first 30,000 bytes, its header with them, to the zeros that end part 1.
    DataBuilder first;
    first.versionEntry(0x88, 0x29).filler(20000).entry("\\ACCDATA\\SALES.DTA").filler(30000);
    const auto runAt = static_cast<double>(273 + first.size());
    first.zeros(40000);
    DataBuilder second;
    second.zeros(30000).filler(2000).entry("\\ACCDATA\\STOCK.DTA").filler(50000);
    DataBuilder third;
    third.filler(10000).entry("\\ACCDATA\\NOMINAL.DTA").filler(10000);
    const auto thirdRunAt = static_cast<double>(273 + third.size());
    third.zeros(15000).filler(20000).entry("\\ACCDATA\\AUDIT.DTA").filler(5000);
    const std::string set = m_dir.file("DAMAGED.001");
    quorvix::test::WriteBackup(set, HeaderFields{.moreParts = 1}, first.str());
    quorvix::test::WriteFile(m_dir.file("DAMAGED.002"), second.str());
    quorvix::test::WriteFile(m_dir.file("DAMAGED.003"),
                             quorvix::test::MakeHeader(HeaderFields{.partNumber = 3}) + third.str());
    const double size1 = 273 + static_cast<double>(first.size());
    const auto size2 = static_cast<double>(second.size());
    const double size3 = 273 + static_cast<double>(third.size());

    const std::string page = Report(set, 1); // part 2 is no backup part any more
    ExpectMap(
        Screenshot(page), 3,
        {{0, runAt / size1, 1.0}, {1, 0.0, 30000 / size2}, {2, thirdRunAt / size3, (thirdRunAt + 15000) / size3}});

    // The document Chromium built: the drawing survived parsing whole, inside its section.
    const std::string dom = Dom(page);
    const std::size_t section = dom.find("<section id=\"damage\">");
    const std::size_t svg = dom.find("<svg class=\"damage-map\"", section);
    const std::size_t svgEnd = dom.find("</svg>", svg);
    ASSERT_NE(section, std::string::npos) << dom;
    ASSERT_NE(svg, std::string::npos);
    ASSERT_NE(svgEnd, std::string::npos);
    const std::string drawing = dom.substr(svg, svgEnd - svg);
    std::size_t damage = 0;
    for (std::size_t at = drawing.find("<rect class=\"damage\""); at != std::string::npos;
         at = drawing.find("<rect class=\"damage\"", at + 1)) {
        ++damage;
    }
    EXPECT_EQ(damage, 3U);
    EXPECT_NE(dom.find("A part of this set is not a Sage 50 Accounts backup"), std::string::npos);
}

// A set whose part 2 is missing: the part read is drawn, and the page gives no verdict of no damage but says what
// was not read; its policy leaves the page drawn whole.
TEST_F(Browser, AnIncompleteSetGetsNoVerdictOfNoDamage) {
    DataBuilder data;
    data.filler(20000).entry("\\ACCDATA\\SALES.DTA").filler(30000);
    const std::size_t cut = data.size();
    data.entry("\\ACCDATA\\STOCK.DTA").filler(30000).versionEntry(0x88, 0x29); // the record is in part 2
    const auto parts = quorvix::test::WritePartSet(m_dir.path(), "PARTIAL", {}, data.str(), {cut});
    std::filesystem::remove(parts.at(1));

    const std::string page = Report(parts.front(), 1);
    const QImage image = Screenshot(page);
    ExpectMap(image, 1, {});
    EXPECT_EQ(CountPixels(image, [](QRgb p) { return Near(p, kClean, 4); }), 0U);
    EXPECT_GT(CountPixels(image, [](QRgb p) { return Near(p, kNotice, 4); }), 20000U); // the notice and the verdict
    EXPECT_GT(CountPixels(image, Dark), 10000U);

    const std::string dom = Dom(page);
    EXPECT_NE(dom.find("<meta http-equiv=\"Content-Security-Policy\""), std::string::npos) << dom;
    EXPECT_NE(dom.find("<p class=\"verdict partial\" id=\"verdict\">No verdict on the whole backup"),
              std::string::npos);
    EXPECT_EQ(dom.find("verdict clean"), std::string::npos);
    EXPECT_EQ(dom.find("No damage found"), std::string::npos);
    EXPECT_NE(dom.find("<th>Part files not read</th><td>PARTIAL.002 and any parts after it: File "), std::string::npos);
    EXPECT_NE(dom.find("<th>Sage 50 version</th><td>not found in the parts read</td>"), std::string::npos);
    EXPECT_NE(dom.find("<p class=\"made\" id=\"made\">Made "), std::string::npos);
}

TEST_F(Browser, AFileThatIsNoBackupGetsAPageThatSaysSo) {
    quorvix::test::WriteFile(m_dir.file("notes.txt"), std::string(2000, 'n'));
    const QImage image = Screenshot(Report(m_dir.file("notes.txt"), 1));
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(Bands(image).empty());
    EXPECT_EQ(CountPixels(image, [](QRgb p) { return Near(p, kDamage); }), 0U);
    EXPECT_GT(CountPixels(image, [](QRgb p) { return Near(p, kNotice, 4); }), 5000U); // the notice's box
    EXPECT_GT(CountPixels(image, Dark), 3000U);                                       // and its words
}

// The overview of a folder of every kind, drawn as wide as a desktop's screen and tall enough for every section:
// a map for each problem read, the problems first, all in line and red only where the damaged backup's listing
// found damage; nothing drawn outside the page's column at 1400 and 900 pixels; a section opened by its anchor drawn
// at once; and in the document Chromium built, the verdict and the rows in their order, each linking to a section
// that is there.
TEST_F(Browser, AFolderOverviewHasEverySectionAndItsMap) {
    constexpr int kWide = 1400;
    constexpr int kTall = 7000;
    std::filesystem::create_directory(m_dir.file("backups"));
    const auto folder = quorvix::test::WriteEveryKindFolder(m_dir.file("backups"));
    const std::string page = m_dir.file("overview.html");
    const auto run = RunChild({QUORVIX_CLI, "report", folder.folder, "-o", page, "--stale-after", "30"});
    ASSERT_EQ(run.exitCode, 1) << run.err;

    // The problems' sections come first, in the order found: the damaged backup's map, then the incomplete set's;
    // a sound backup takes one line and no map.
    quorvix::BackupInfo info;
    quorvix::ContentsMap map;
    (void)quorvix::ListBackupContents(folder.folder + "/b-damaged.001", info, &map);
    ASSERT_EQ(map.runs.size(), 1U);
    const auto size = static_cast<double>(map.parts[0].size);
    const quorvix::DamageRun& run0 = map.runs[0];
    const QImage image = Screenshot(page, kWide, kTall);
    ExpectMap(
        image, 2,
        {{0, static_cast<double>(run0.start - 1) / size, static_cast<double>(run0.start - 1 + run0.length) / size}});
    EXPECT_GT(CountPixels(image, Dark), 40000U);
    // The page's column is 1,400 wide in the middle, and as wide as the window less its margins in a narrower one:
    // nothing of it spills over either side, the table's long paths and figures included.
    const auto spilt = [](const QImage& shot, int margin) {
        std::size_t outside = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if ((x < margin || x >= shot.width() - margin) && qGray(shot.pixel(x, y)) < 250) {
                    ++outside;
                }
            }
        }
        return outside;
    };
    EXPECT_EQ(spilt(Screenshot(page, 1500, kTall), 50), 0U);
    EXPECT_EQ(spilt(Screenshot(page, 900, 1400), 8), 0U);
    // Opened at the damaged backup's section (the second found), the section is drawn: its heading's badge is on the
    // screen, though the table's badge of the same colour is far above it.
    const QImage opened = Screenshot(page, kWidth, 900, "#backup-2");
    EXPECT_GT(CountPixels(opened, [](QRgb p) { return Near(p, QColor(0xa8, 0x30, 0x2c), 4); }), 400U);

    const std::string dom = Dom(page);
    EXPECT_NE(dom.find("<p class=\"verdict damaged\" id=\"verdict\">" + folder.verdict + "</p>"), std::string::npos)
        << dom;
    std::size_t at = dom.find("<tbody>");
    for (const std::string& name : folder.rowOrder) {
        SCOPED_TRACE(name);
        const std::size_t link = dom.find(R"(<td class="path"><a href="#)", at);
        ASSERT_NE(link, std::string::npos);
        const std::size_t id = link + 27;
        const std::string section = dom.substr(id, dom.find('"', id) - id);
        const std::size_t text = dom.find('>', id) + 1;
        EXPECT_EQ(dom.substr(text, dom.find("</a>", text) - text), "<span class=\"file\">" + name + "</span>");
        EXPECT_NE(dom.find(" id=\"" + section + "\">"), std::string::npos);
        at = text;
    }
    std::size_t sections = 0;
    for (std::size_t s = dom.find("<section class=\"backup"); s != std::string::npos;
         s = dom.find("<section class=\"backup", s + 1)) {
        ++sections;
    }
    EXPECT_EQ(sections, 8U);
}

// Printed, an overview of 40 clients gives its verdict and the first 25 rows on the first sheet, and a sound backup's
// section takes a line, not a page.
TEST_F(Browser, AnOverviewPrintedKeepsTheTableUpFront) {
    const std::string folder = m_dir.file("clients");
    std::filesystem::create_directory(folder);
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Client %02d Ltd", i);
        quorvix::test::WriteBackup(
            folder + "/" + std::string(name).substr(7, 2) + "-backup.001", HeaderFields{.company = name},
            DataBuilder().versionEntry(0x88, 0x29).entry("\\ACCDATA\\SALES.DTA").filler(3000).str());
    }
    const std::string page = m_dir.file("clients.html");
    const auto run = RunChild({QUORVIX_CLI, "report", folder, "-o", page});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string pdf = m_dir.file("clients.pdf");
    auto command = Command("--print-to-pdf=" + pdf);
    command.insert(command.end() - 1, "--no-pdf-header-footer");
    command.push_back(FileUrl(page));
    ASSERT_EQ(RunChild(command).exitCode, 0);
    if (const char* keep = std::getenv("QUORVIX_REPORT_SHOTS"); keep != nullptr && *keep != '\0') {
        std::filesystem::copy_file(pdf, std::filesystem::path(keep) / "printed-overview.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const auto firstPage = RunChild({"pdftotext", "-f", "1", "-l", "1", "-layout", pdf, "-"});
    if (firstPage.exitCode == 127) {
        GTEST_SKIP() << "pdftotext is not installed (scripts/bootstrap.sh installs Debian's package poppler-utils)";
    }
    ASSERT_EQ(firstPage.exitCode, 0) << firstPage.err;
    EXPECT_NE(firstPage.out.find("40 clients, 40 backups: 40 sound"), std::string::npos) << firstPage.out;
    // The clients are sound, so in the order found: the 25th is Client 24.
    EXPECT_NE(firstPage.out.find("Client 24 Ltd"), std::string::npos) << firstPage.out;
    const auto all = RunChild({"pdftotext", "-layout", pdf, "-"});
    EXPECT_LE(std::count(all.out.begin(), all.out.end(), '\f'), 4) << "pages";
}

} // namespace
