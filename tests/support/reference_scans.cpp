/*
 * Finds the data version and lists the file names of a backup by passing the bytes of its parts to
 * a callback. walk checks and opens the parts in order, and the two public scans keep their state
 * in captured locals, so a name match or a zero run carries on from one part into the next.
 * Offsets restart at 0 in each part, though, and a positioned read sees only the part it is made
 * in.
 */
#include "reference_scans.h"

#include "engine/data_version.h"
#include "engine/part_set.h"
#include "fs/file_system.h"
#include "shared/path_helpers.h"
#include "shared/text_helpers.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace quorvix::test {
namespace {

constexpr std::size_t kBlock = 10000;

// Up to \p count bytes at \p offset of the part open in \p in; bytes past its end read as 0.
std::string readAt(std::ifstream& in, std::int64_t offset, std::size_t count) {
    // A short read leaves the rest of this zero fill in place. It also sets the stream's fail bit,
    // which has to be cleared before the next seek can work.
    std::string bytes(count, '\0');
    in.clear();
    in.seekg(offset);
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
}

// Calls scan(byte, offset, part) for every byte of every part, in order; returns the part that failed its
// checks (with its check) or Ok. scan returns false to stop.
template <typename Scan> std::pair<PartCheck, std::string> walk(const std::string& chosen, Scan scan) {
    const PartSet parts(chosen);
    for (int k = 1;; ++k) {
        const std::string current = parts.partPath(k);
        if (const PartCheck check = CheckPart(current); check != PartCheck::Ok) {
            return {check, current};
        }
        // Two streams, so that a positioned read does not move the place the block loop has
        // reached.
        std::ifstream in(current, std::ios::binary);
        std::ifstream records(current, std::ios::binary); // for the positioned reads
        std::array<char, kBlock> block{};
        std::int64_t offset = 0;
        // A short last block makes read fail with gcount above 0, so its bytes are still scanned;
        // the next read gets none and ends the loop.
        while (in.read(block.data(), block.size()) || in.gcount() > 0) {
            const auto got = static_cast<std::size_t>(in.gcount());
            for (std::size_t i = 0; i < got; ++i) {
                if (!scan(static_cast<std::uint8_t>(block[i]), offset + static_cast<std::int64_t>(i), records)) {
                    return {PartCheck::Ok, {}};
                }
            }
            offset += static_cast<std::int64_t>(got);
        }
        // A next part that does not exist ends the walk as Ok, not as a failed check.
        if (!parts.hasPartAfter(k) || !FileExists(parts.partPath(k + 1))) {
            return {PartCheck::Ok, {}};
        }
    }
}

} // namespace

std::string ReferenceGetDataVersion(const std::string& path) {
    const std::string chosen = TrimSpaces(path);
    if (chosen.empty()) {
        return {};
    }
    const std::string key(kVersionKeyName);
    std::size_t m = 0;
    bool found = false;
    std::string versionBytes;
    // The result is dropped: a part failing its check before a match gives the empty version.
    walk(chosen, [&](std::uint8_t x, std::int64_t offset, std::ifstream& part) {
        const auto k = [&](std::size_t i) { return static_cast<std::uint8_t>(key[i]); };
        if (m == 0) {
            if (ByteMatchesUpper(x, k(0))) {
                m = 1;
            }
        } else if (ByteMatchesUpper(x, k(m))) {
            if (++m == 17) {
                // The offset is that of the name's seventeenth byte: for a name starting at 1000
                // it is 1016, and the version bytes are at 1265 and 1266.
                versionBytes = readAt(part, offset + 249, 2);
                found = true;
                return false;
            }
        } else {
            // The mismatching byte may itself begin a new match, except after eight matched bytes,
            // when the search restarts from nothing.
            m = ByteMatchesUpper(x, k(0)) && m != 8 ? 1 : 0;
        }
        return true;
    });
    if (!found) {
        return {};
    }
    return VersionForKey(
        VersionKey(static_cast<std::uint8_t>(versionBytes[0]), static_cast<std::uint8_t>(versionBytes[1])));
}

void ReferenceListBackupContents(const std::string& path, BackupInfo& info, ContentsMap* map) {
    info.ContentsLines.assign(1, std::string());
    info.ContentsCount = 0;
    // Needed even when the caller passes no map, as the scan numbers the parts by the map's list.
    ContentsMap ignored;
    ContentsMap& m = map != nullptr ? *map : ignored;
    m = {};
    const std::string chosen = TrimSpaces(path);
    if (chosen.empty()) {
        info.ContentsLines[0] = "File name is blank";
        return;
    }
    std::int64_t run = 0;
    std::int64_t runStart = 0;
    std::int64_t marked = 0;
    std::size_t longest = 0;
    bool flag = false;
    const PartSet parts(chosen);
    std::size_t runPart = 0;
    const auto end = walk(chosen, [&](std::uint8_t x, std::int64_t o, std::ifstream& part) {
        if (o == 0) {
            const std::string partPath = parts.partPath(static_cast<int>(m.parts.size()) + 1);
            m.parts.push_back({partPath, fs::QueryEntry(partPath).size, {}});
        }
        if (x == 0) {
            if (run == 0) {
                // Starts count from 1, and runPart is kept because the run may end in a later
                // part.
                runStart = o + 1;
                runPart = m.parts.size() - 1;
            }
            ++run;
            return true;
        }
        // A run is judged when a non-zero byte ends it, so zeros reaching the end of the data are
        // not reported. With 266 zeros from offset 500, the latest entry's line gains "501/266".
        // The flag limits the CORRUPT mark, and the count in marked, to once per entry.
        if (run > 265 && info.ContentsCount > 0) {
            m.runs.push_back({runPart, runStart, run, info.ContentsCount});
            info.ContentsLines.back() +=
                (flag ? " " : " <== CORRUPT ") + std::to_string(runStart) + "/" + std::to_string(run);
            if (!flag) {
                ++marked;
            }
            flag = true;
        }
        run = 0;
        if (x == '\\') {
            const std::string r = readAt(part, o, 266);
            const auto u = [&](std::size_t i) { return static_cast<std::uint8_t>(r[i]); };
            // A record cut off by the end of its part is refused, since byte 264 then reads as 0.
            bool entry = u(264) != 0 && u(259) == 0 && u(260) == 0 && u(261) == 0 && u(262) == 0 && u(263) == 0;
            const std::size_t nul = r.find('\0', 1);
            entry = entry && nul >= 6;
            for (std::size_t i = 1; entry && i < nul; ++i) {
                entry = u(i) >= 0x20;
            }
            // A dot right after the backslash does not count: "\ABC.D" passes, "\.ABCDE" does not.
            entry = entry && r.find('.', 2) < nul;
            if (entry) {
                info.ContentsLines.push_back(r.substr(0, nul));
                m.parts.back().entryOffsets.push_back(o);
                ++info.ContentsCount;
                longest = std::max(longest, nul);
                flag = false;
            }
        }
        return true;
    });
    // Only the first line is replaced; entries and runs gathered before the failing part stay.
    if (end.first != PartCheck::Ok) {
        info.ContentsLines[0] = PartCheckText(end.first, end.second);
        return;
    }
    info.ContentsLines[0] =
        std::to_string(info.ContentsCount) + " file name" + (info.ContentsCount == 1 ? "" : "s") + " found" +
        (marked > 0 ? " of which " + std::to_string(marked) + (marked == 1 ? " is CORRUPT" : " are CORRUPT")
                    : std::string()) +
        " - Max name size is " + std::to_string(longest);
}

} // namespace quorvix::test
