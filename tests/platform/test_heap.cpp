// The heap settings for large results, checked against what the kernel reports of this process's mappings.

#include "platform/heap.h"
#include "platform/sanitizers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The lines /proc/self/smaps gives for the mapping that holds \p address, or "" when none does.
std::string mappingOf(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::string block;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        char dash = 0;
        std::istringstream head(line);
        // A mapping's first line starts "from-to " in hexadecimal; its detail lines start with a name.
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            if (inside) {
                return block;
            }
            inside = from <= at && at < to;
            block.clear();
        }
        if (inside) {
            block += line + "\n";
        }
    }
    return inside ? block : std::string();
}

TEST(Heap, ALargeResultBuiltByAppendingLiesInTheHeapMarkedForHugePages) {
    const bool prepared = quorvix::platform::PrepareHeapForLargeResults();
    if constexpr (quorvix::kSanitizerAllocator) {
        EXPECT_FALSE(prepared) << "a sanitizer's allocator is left alone";
        return;
    }
    if (!prepared) {
        std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
        ASSERT_FALSE(thp.good()) << "this kernel has transparent huge pages, yet the heap was not prepared";
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    }
    // About what a listing with one heavily damaged entry holds: 8 MiB of notes, appended one by one.
    std::string notes = "\\ACCDATA\\DAMAGED.DTA <== CORRUPT";
    std::int64_t count = 0;
    while (notes.size() < (std::size_t{8} << 20)) {
        notes += " " + std::to_string(count * 300 + 1) + "/" + std::to_string(266 + count % 100);
        ++count;
    }
    EXPECT_EQ(notes.rfind(" 1/266"), notes.find(" 1/266")) << "each note appended once";
    const std::string mapping = mappingOf(notes.data() + notes.size() / 2);
    ASSERT_FALSE(mapping.empty());
    EXPECT_NE(mapping.find("[heap]"), std::string::npos) << mapping;
    const std::size_t flags = mapping.find("VmFlags:");
    ASSERT_NE(flags, std::string::npos) << mapping;
    EXPECT_NE(mapping.find(" hg", flags), std::string::npos) << "not marked for huge pages:\n" << mapping;
}

} // namespace
