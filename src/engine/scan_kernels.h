#pragma once

// Byte classification for the scans, 64 bytes at a time: bit i of a mask describes byte i. Each kernel is a
// type with static functions so that a scan loop instantiated for it inlines the vector code.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define QUORVIX_HAVE_SSE2 1
#endif

namespace quorvix::kernels {

inline constexpr std::uint8_t kBackslash = 0x5C;

struct Portable {
    /// Bytes equal to 0, and bytes equal to "\".
    static void classify(const std::uint8_t* p, std::uint64_t& zeros, std::uint64_t& backslashes) {
        std::uint64_t z = 0;
        std::uint64_t b = 0;
        for (unsigned i = 0; i < 64; ++i) {
            z |= static_cast<std::uint64_t>(p[i] == 0) << i;
            b |= static_cast<std::uint64_t>(p[i] == kBackslash) << i;
        }
        zeros = z;
        backslashes = b;
    }
    /// Bytes that are "A" or "a" with a "\" seven bytes further on: where ACCDATA\ can start. Reads p[0..70].
    static std::uint64_t nameStarts(const std::uint8_t* p) {
        std::uint64_t m = 0;
        for (unsigned i = 0; i < 64; ++i) {
            m |= static_cast<std::uint64_t>((p[i] | 0x20) == 'a' && p[i + 7] == kBackslash) << i;
        }
        return m;
    }
};

#if defined(QUORVIX_HAVE_SSE2)
struct Sse2 {
    static std::uint64_t mask16(__m128i eq, unsigned shift) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(eq))) << shift;
    }
    static void classify(const std::uint8_t* p, std::uint64_t& zeros, std::uint64_t& backslashes) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i slash = _mm_set1_epi8(static_cast<char>(kBackslash));
        std::uint64_t z = 0;
        std::uint64_t b = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            z |= mask16(_mm_cmpeq_epi8(v, zero), 16 * k);
            b |= mask16(_mm_cmpeq_epi8(v, slash), 16 * k);
        }
        zeros = z;
        backslashes = b;
    }
    static std::uint64_t nameStarts(const std::uint8_t* p) {
        const __m128i lowerA = _mm_set1_epi8('a');
        const __m128i caseBit = _mm_set1_epi8(0x20);
        const __m128i slash = _mm_set1_epi8(static_cast<char>(kBackslash));
        std::uint64_t m = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i folder = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 7));
            const __m128i both =
                _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, caseBit), lowerA), _mm_cmpeq_epi8(folder, slash));
            m |= mask16(both, 16 * k);
        }
        return m;
    }
};
#endif

} // namespace quorvix::kernels
