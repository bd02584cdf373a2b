// Writes the sample backup SAGEBACK.001 to .003 into the folder given: a three-part accounts backup of a
// made-up company with 40 stored files, the version record of Sage 50 version 26, and one damaged file.

#include "backup_builder.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// Builds all the stored data in one buffer, noting where the parts divide, and hands both to
// WritePartSet at the end. Exit code 2 means wrong usage and 1 a failed write.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample FOLDER\n");
        return 2;
    }
    using quorvix::test::DataBuilder;
    const std::vector<std::string> names = {
        "\\ACCDATA\\HEADER.DTA",   "\\ACCDATA\\NOMINAL.DTA",  "\\ACCDATA\\NOMINAL.IDX",  "\\ACCDATA\\SALES.DTA",
        "\\ACCDATA\\SALES.IDX",    "\\ACCDATA\\PURCHASE.DTA", "\\ACCDATA\\PURCHASE.IDX", "\\ACCDATA\\STOCK.DTA",
        "\\ACCDATA\\STOCK.IDX",    "\\ACCDATA\\INVOICE.DTA",  "\\ACCDATA\\INVITEM.DTA",  "\\ACCDATA\\POP.DTA",
        "\\ACCDATA\\POPITEM.DTA",  "\\ACCDATA\\SOP.DTA",      "\\ACCDATA\\SOPITEM.DTA",  "\\ACCDATA\\HEADER.IDX",
        "\\ACCDATA\\SPLITS.DTA",   "\\ACCDATA\\AUDIT.DTA",    "\\ACCDATA\\BANK.DTA",     "\\ACCDATA\\BUDGET.DTA",
        "\\ACCDATA\\CURRENCY.DTA", "\\ACCDATA\\DEPT.DTA",     "\\ACCDATA\\FIXASSET.DTA", "\\ACCDATA\\PROJECT.DTA",
        "\\ACCDATA\\QUEUE.DTA",    "\\ACCDATA\\REMIT.DTA",    "\\ACCDATA\\TAXCODE.DTA",  "\\ACCDATA\\VATRET.DTA",
        "\\ACCDATA\\CONTACT.DTA",  "\\ACCDATA\\DIARY.DTA",    "\\ACCDATA\\PRICE.DTA",    "\\ACCDATA\\RECUR.DTA",
        "\\ACCDATA\\SETUP.DTA",    "\\ACCDATA\\COUNTRY.DTA",  "\\ACCDATA\\ACCDATA.INI",  "\\LAYOUTS\\INVOICE.LYT",
        "\\LAYOUTS\\STATEMNT.LYT", "\\REPORTS\\AGEDDEBT.REP", "\\REPORTS\\TRIALBAL.REP", "\\MEMO\\NOTES.TXT",
    };
    DataBuilder data;
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // This name, at index 32, takes a version entry in place of a plain one, so the loop adds
        // a single record for it; the filler below follows either kind.
        if (names[i] == "\\ACCDATA\\SETUP.DTA") {
            data.versionEntry(0x34, 0x59); // Sage 50 version 26
        } else {
            data.entry(names[i]);
        }
        // Sizes vary but repeat from run to run, between 300 and 2799 bytes: index 0 gets 300,
        // index 6 gets 300 + 2382 = 2682 and index 7 wraps round to 579.
        data.filler(300 + (i * 397) % 2500);
        if (i % 7 == 3) {
            data.zeros(120).filler(40); // short runs are ordinary data
        }
        // Index 16 misses the short-run test above (16 % 7 is 2), so this is its one run of zeros.
        // The 64 bytes of filler close the run before the next entry begins.
        if (names[i] == "\\ACCDATA\\SPLITS.DTA") {
            data.zeros(612).filler(64); // damage
        }
        // Taken after the file's last filler, so a cut falls between two entries and splits no
        // file. The parts get indexes 0 to 13, 14 to 27 and 28 to 39, which puts the damaged file
        // in the second and the version record in the third.
        if (i == 13 || i == 27) {
            cuts.push_back(data.size());
        }
    }
    quorvix::test::HeaderFields header;
    header.company = "Harbour Lights Trading Ltd";
    header.description = "Month end backup - November 2026";
    try {
        for (const std::string& path : quorvix::test::WritePartSet(argv[1], "SAGEBACK", header, data.str(), cuts)) {
            std::printf("%s\n", path.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
