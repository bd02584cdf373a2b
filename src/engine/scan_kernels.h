#pragma once

// Byte classification for the scans, 64 bytes at a time: bit i of a mask describes byte i. Each kernel is a
// type with static functions, so that a scan loop instantiated for it inlines the vector code.

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUORVIX_HAVE_SSE2 1
#define QUORVIX_ALWAYS_INLINE inline __attribute__((always_inline))
// Regions of code compiled for a wider instruction set than the build's baseline.
#if defined(__clang__)
#define QUORVIX_BEGIN_TARGET_AVX2                                                                                      \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,bmi,bmi2,lzcnt,popcnt\"))), apply_to = function)")
#define QUORVIX_END_TARGET _Pragma("clang attribute pop")
#else
#define QUORVIX_BEGIN_TARGET_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,bmi,bmi2,lzcnt,popcnt\")")
#define QUORVIX_END_TARGET _Pragma("GCC pop_options")
#endif
#else
#define QUORVIX_ALWAYS_INLINE inline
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
    /// Bytes equal to 0.
    static std::uint64_t zeroMask(const std::uint8_t* p) {
        std::uint64_t z = 0;
        for (unsigned i = 0; i < 64; ++i) {
            z |= static_cast<std::uint64_t>(p[i] == 0) << i;
        }
        return z;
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
    static QUORVIX_ALWAYS_INLINE std::uint64_t mask16(__m128i eq, unsigned shift) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(eq))) << shift;
    }
    static QUORVIX_ALWAYS_INLINE void classify(const std::uint8_t* p, std::uint64_t& zeros,
                                               std::uint64_t& backslashes) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i slash = _mm_set1_epi8(static_cast<char>(kBackslash));
        std::uint64_t z = 0;
        std::uint64_t b = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * k));
            z |= mask16(_mm_cmpeq_epi8(v, zero), 16 * k);
            b |= mask16(_mm_cmpeq_epi8(v, slash), 16 * k);
        }
        zeros = z;
        backslashes = b;
    }
    static QUORVIX_ALWAYS_INLINE std::uint64_t zeroMask(const std::uint8_t* p) {
        std::uint64_t z = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * k));
            z |= mask16(_mm_cmpeq_epi8(v, _mm_setzero_si128()), 16 * k);
        }
        return z;
    }
    static QUORVIX_ALWAYS_INLINE std::uint64_t nameStarts(const std::uint8_t* p) {
        const __m128i slash = _mm_set1_epi8(static_cast<char>(kBackslash));
        __m128i folders[4];
        __m128i any = _mm_setzero_si128();
        for (unsigned k = 0; k < 4; ++k) {
            folders[k] =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * k + 7)), slash);
            any = _mm_or_si128(any, folders[k]);
        }
        if (_mm_movemask_epi8(any) == 0) {
            return 0; // no "\" at all: the common case
        }
        const __m128i lowerA = _mm_set1_epi8('a');
        const __m128i caseBit = _mm_set1_epi8(0x20);
        std::uint64_t m = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * k));
            m |= mask16(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, caseBit), lowerA), folders[k]), 16 * k);
        }
        return m;
    }
};
#endif

#if defined(QUORVIX_HAVE_SSE2)
// The wider kernels are compiled for their instruction sets function by function, whatever the build's
// baseline; the scans call them only after the processor was found to have them.
QUORVIX_BEGIN_TARGET_AVX2
struct Avx2 {
    static QUORVIX_ALWAYS_INLINE __m256i load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static QUORVIX_ALWAYS_INLINE std::uint64_t mask32(__m256i eq, unsigned shift) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(eq))) << shift;
    }
    static QUORVIX_ALWAYS_INLINE void classify(const std::uint8_t* p, std::uint64_t& zeros,
                                               std::uint64_t& backslashes) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i slash = _mm256_set1_epi8(static_cast<char>(kBackslash));
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        zeros = mask32(_mm256_cmpeq_epi8(lo, zero), 0) | mask32(_mm256_cmpeq_epi8(hi, zero), 32);
        backslashes = mask32(_mm256_cmpeq_epi8(lo, slash), 0) | mask32(_mm256_cmpeq_epi8(hi, slash), 32);
    }
    static QUORVIX_ALWAYS_INLINE std::uint64_t zeroMask(const std::uint8_t* p) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        return mask32(_mm256_cmpeq_epi8(lo, zero), 0) | mask32(_mm256_cmpeq_epi8(hi, zero), 32);
    }
    static QUORVIX_ALWAYS_INLINE std::uint64_t nameStarts(const std::uint8_t* p) {
        // Both tests for all 64 bytes, then one branch that is almost never taken: cheaper than branching
        // on the backslashes alone, which random data makes unpredictable.
        const __m256i slash = _mm256_set1_epi8(static_cast<char>(kBackslash));
        const __m256i lowerA = _mm256_set1_epi8('a');
        const __m256i caseBit = _mm256_set1_epi8(0x20);
        const __m256i lo = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(load(p), caseBit), lowerA),
                                            _mm256_cmpeq_epi8(load(p + 7), slash));
        const __m256i hi = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(load(p + 32), caseBit), lowerA),
                                            _mm256_cmpeq_epi8(load(p + 39), slash));
        if (_mm256_testz_si256(_mm256_or_si256(lo, hi), _mm256_or_si256(lo, hi)) != 0) {
            return 0;
        }
        return mask32(lo, 0) | mask32(hi, 32);
    }
};
QUORVIX_END_TARGET

#endif

} // namespace quorvix::kernels
