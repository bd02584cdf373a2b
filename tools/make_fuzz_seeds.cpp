// Writes the fuzzers' seed corpus into fuzz/corpus/{validate,version,listing}: small backups from the
// builder, each behind the selector byte that tells the targets how many parts to make (0: one part).

#include "backup_builder.h"
#include "random_backup.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using quorvix::test::DataBuilder;
using quorvix::test::HeaderFields;
using quorvix::test::MakeHeader;

// Puts the selector byte in front of the data and creates the folder first, parents included. The
// count-and-character string constructor keeps a selector of 0 as a real byte, where a C string
// would end at it.
void seed(const std::string& folder, const std::string& name, char parts, const std::string& bytes) {
    std::filesystem::create_directories(folder);
    quorvix::test::WriteFile(folder + "/" + name, std::string(1, parts) + bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_FOLDER\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::string data = DataBuilder().entry("\\ACCDATA\\SALES.DTA").filler(40).versionEntry(0x88, 0x29).str();

    HeaderFields more;
    more.moreParts = 1;
    HeaderFields payroll;
    payroll.signature = "SAGEPAY";
    HeaderFields second;
    second.partNumber = 2;
    HeaderFields longName;
    longName.company = std::string(40, 'C');
    seed(root + "/validate", "single", 0, MakeHeader({}) + data);
    // Selector 1 asks for two parts, and the bytes hold two headers to match: the first says
    // another part follows, the second carries part number 2.
    seed(root + "/validate", "set-of-two", 1, MakeHeader(more) + data + MakeHeader(second) + data);
    seed(root + "/validate", "payroll", 0, MakeHeader(payroll));
    seed(root + "/validate", "wrong-part-number", 0, MakeHeader(second));
    seed(root + "/validate", "long-company", 0, MakeHeader(longName));
    seed(root + "/validate", "too-short", 0, MakeHeader({}).substr(0, 200));

    seed(root + "/version", "entry", 0, MakeHeader({}) + data);
    // The name is 17 bytes, so after 248 of filler the two last bytes lie at offsets 265 and 266
    // from its start.
    seed(root + "/version", "lower-case", 0, "accdata\\setup.dta" + std::string(248, 'q') + "\x41\x08");
    // The second ACCDATA starts the full name at byte 8. From there 17 + 250 gives 267 bytes, the
    // same reach as the seed above, but with filler at offsets 265 and 266.
    seed(root + "/version", "doubled-folder", 0, "ACCDATA\\ACCDATA\\SETUP.DTA" + std::string(250, 'q'));
    // The name fills bytes 300 to 316 of 617, so the midpoint, byte 308, falls inside it.
    seed(root + "/version", "split-over-parts", 1,
         std::string(300, 'x') + "ACCDATA\\SETUP.DTA" + std::string(300, 'q'));
    seed(root + "/version", "random", 2, quorvix::test::RandomBackupData(7, 3000));

    seed(root + "/listing", "entries", 0,
         MakeHeader({}) + DataBuilder().entry("\\A.DTA").zeros(266).filler(2).entry("\\ACCDATA\\B.DTA").str());
    // A single filler byte keeps the runs of 265 and 300 zeros apart; without it they would be one
    // run of 565.
    seed(root + "/listing", "run-edges", 0,
         MakeHeader({}) + DataBuilder().entry("\\ACCDATA\\C.DTA").zeros(265).filler(1).zeros(300).filler(1).str());
    seed(root + "/listing", "three-parts", 2,
         MakeHeader({}) +
             DataBuilder().entry("\\P1.DTA").filler(300).entry("\\P2.DTA").zeros(400).entry("\\P3.DTA").str());
    seed(root + "/listing", "random", 1, quorvix::test::RandomBackupData(11, 3000));
    return 0;
}
