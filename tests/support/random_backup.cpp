#include "random_backup.h"

#include "backup_builder.h"

#include <cstdio>
#include <random>

namespace quorvix::test {
namespace {

class Random {
public:
    explicit Random(std::uint32_t seed) : m_gen(seed) {}
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_gen); }
    bool chance(unsigned percent) { return below(100) < percent; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(below(256)); }
    template <typename T> const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }

private:
    std::mt19937 m_gen;
};

const std::vector<std::string>& spellings() {
    static const std::vector<std::string> all = {
        "ACCDATA\\SETUP.DTA",
        "accdata\\setup.dta",
        "AcCdAtA\\sEtUp.DtA",
        "ACCDATA\\ACCDATA\\SETUP.DTA",
        "AACCDATA\\SETUP.DTA",
        "ACCDATAACCDATA\\SETUP.DTA",
        "ACCDATA\\SETUP.DT",
        "ACCDATA\\SETUPADTA",
        "\\ACCDATA\\SETUP.DTA",
        "ACCDATA\\A",
        "ACCDATA\\",
        "ACCD",
    };
    return all;
}

void appendPiece(Random& rnd, std::string& data) {
    static const std::string kNameLetters = "ACCDATA\\SETUP.DTAaccdatasetup.dta\\";
    switch (rnd.below(10)) {
    case 0: // random bytes
        for (std::size_t i = rnd.below(600); i > 0; --i) {
            data += static_cast<char>(rnd.byte());
        }
        break;
    case 1: // letters of the name, densely
        for (std::size_t i = rnd.below(300); i > 0; --i) {
            data += kNameLetters[rnd.below(kNameLetters.size())];
        }
        break;
    case 2: { // a zero run, often right at the damage limit
        static const std::vector<std::size_t> edges = {264, 265, 266, 267};
        data.append(rnd.chance(50) ? rnd.pick(edges) : 1 + rnd.below(400), '\0');
        break;
    }
    case 3: { // a valid entry
        DataBuilder d;
        std::string name = "\\DIR" + std::to_string(rnd.below(100)) + "\\F" + std::to_string(rnd.below(1000)) + ".DTA";
        d.entry(name);
        data += d.str();
        break;
    }
    case 4: { // a nearly valid entry: one rule broken
        DataBuilder d;
        d.entry(rnd.chance(50) ? "\\ABCD" : "\\.ABCDE");
        std::string e = d.str();
        if (rnd.chance(50)) {
            e[259 + rnd.below(6)] ^= 1; // a non-zero in 259..263, or a zero at 264
        }
        data += e;
        break;
    }
    case 5: // the version name in one of its spellings, with version bytes 249 bytes on
        data += rnd.pick(spellings());
        for (std::size_t i = 0; i < 248; ++i) {
            data += static_cast<char>(rnd.chance(20) ? 0 : 'q');
        }
        data += static_cast<char>(rnd.byte());
        data += static_cast<char>(rnd.byte());
        break;
    case 6: // dense backslashes
        for (std::size_t i = rnd.below(200); i > 0; --i) {
            data += rnd.chance(40) ? '\\' : static_cast<char>(rnd.byte());
        }
        break;
    case 7: // dense "A"s
        for (std::size_t i = rnd.below(200); i > 0; --i) {
            data += rnd.chance(50) ? 'A' : (rnd.chance(50) ? 'a' : 'C');
        }
        break;
    default: // plain filler
        data.append(rnd.below(500), 'x');
        break;
    }
}

} // namespace

std::string RandomBackupData(std::uint32_t seed, std::size_t size) {
    Random rnd(seed);
    std::string data;
    while (data.size() < size) {
        appendPiece(rnd, data);
    }
    return data;
}

std::vector<std::string> WriteRandomBackup(const std::string& folder, std::uint32_t seed, std::size_t size) {
    Random rnd(seed ^ 0x9E3779B9U);
    const std::string data = RandomBackupData(seed, size);
    const std::size_t parts = 1 + rnd.below(4);
    std::vector<std::string> paths;
    std::size_t from = 0;
    for (std::size_t k = 1; k <= parts; ++k) {
        std::size_t to = k == parts ? data.size() : std::min(data.size(), from + rnd.below(data.size() / parts + 1));
        // Now and then cut inside the version name, so that it continues in the next part.
        if (const std::size_t name = data.find("ACCDATA\\", from);
            k < parts && name != std::string::npos && rnd.chance(40)) {
            to = std::min(data.size(), name + 1 + rnd.below(16));
        }
        HeaderFields fields;
        fields.partNumber = static_cast<std::uint8_t>(k);
        fields.moreParts = k < parts ? 1 : 0;
        std::string bytes = data.substr(from, to - from);
        // A later part may carry on without a header, so names and runs can cross the boundary; it is then
        // padded to the length every part must have.
        if (k == 1 || rnd.chance(60)) {
            bytes.insert(0, MakeHeader(fields));
        }
        if (bytes.size() < 273 && !rnd.chance(5)) {
            bytes.append(273 - bytes.size(), 'x');
        }
        char name[16];
        std::snprintf(name, sizeof name, "RAND.%03zu", k);
        paths.push_back(JoinPath(folder, name));
        WriteFile(paths.back(), bytes);
        from = to;
    }
    return paths;
}

} // namespace quorvix::test
