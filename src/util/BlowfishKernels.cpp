/*
 * Deciphers Blowfish CBC runs 32 blocks per step with AVX2 or AVX-512, reports which of these
 * kernels the processor can run, and keeps a per-thread kernel pin. Each kernel loads a step's
 * cipher blocks and byte-swaps them into native 32-bit words. It then splits first and second
 * words into separate vectors and runs the 16 rounds with the P-array taken in reverse. Finally it
 * re-interleaves the words, swaps them back and XORs each block with the cipher block before it.
 * On other processors both kernels report zero blocks done, leaving the whole run to the scalar
 * path.
 */
#include "util/BlowfishKernels.h"

#include "util/BlowfishTables.h"

#if defined(__x86_64__)
#include <immintrin.h>

// GCC 12 takes the deliberately undefined start values inside its AVX-512 intrinsics for
// uninitialized variables (its bug 105593). Clang has neither the fault nor the second warning.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace wendra {
namespace {

// Empty until a CBlowfishCbcKernelPin lives on this thread; being thread_local, a pin only affects
// the thread that made it.
thread_local std::optional<eBlowfishCbcKernel> thePinnedKernel;

#if defined(__x86_64__)

// Each kernel keeps a block's two words in two vectors, one lane per block: the 16 rounds then
// run on whole vectors, and the four S-box lookups of a round are four gathers.

#define WENDRA_AVX2 gnu::target("avx2"), gnu::always_inline
#define WENDRA_AVX512 gnu::target("avx512f,avx512bw"), gnu::always_inline

// The round function on eight words at once: ((S0[a] + S1[b]) ^ S2[c]) + S3[d], with a the top
// byte of the word and d the bottom one. The four S-boxes lie back to back, so table + 256 * n is
// box n, and each gather scales the byte index by 4 to reach 32-bit entries. The AVX2 gather takes
// an int pointer, hence the cast.
[[WENDRA_AVX2]] inline __m256i Feistel(const std::uint32_t* s, __m256i x) {
    const auto* table = reinterpret_cast<const int*>(s);
    const __m256i low = _mm256_set1_epi32(0xff);
    const __m256i a = _mm256_srli_epi32(x, 24);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(x, 16), low);
    const __m256i c = _mm256_and_si256(_mm256_srli_epi32(x, 8), low);
    const __m256i d = _mm256_and_si256(x, low);
    __m256i f =
        _mm256_add_epi32(_mm256_i32gather_epi32(table, a, 4), _mm256_i32gather_epi32(table + 256, b, 4));
    f = _mm256_xor_si256(f, _mm256_i32gather_epi32(table + 512, c, 4));
    return _mm256_add_epi32(f, _mm256_i32gather_epi32(table + 768, d, 4));
}

// The same round function on sixteen words; the AVX-512 gather takes the index first and a plain
// pointer as its base, so no cast is needed.
[[WENDRA_AVX512]] inline __m512i Feistel(const std::uint32_t* s, __m512i x) {
    const __m512i low = _mm512_set1_epi32(0xff);
    const __m512i a = _mm512_srli_epi32(x, 24);
    const __m512i b = _mm512_and_si512(_mm512_srli_epi32(x, 16), low);
    const __m512i c = _mm512_and_si512(_mm512_srli_epi32(x, 8), low);
    const __m512i d = _mm512_and_si512(x, low);
    __m512i f = _mm512_add_epi32(_mm512_i32gather_epi32(a, s, 4), _mm512_i32gather_epi32(b, s + 256, 4));
    f = _mm512_xor_si512(f, _mm512_i32gather_epi32(c, s + 512, 4));
    return _mm512_add_epi32(f, _mm512_i32gather_epi32(d, s + 768, 4));
}

[[WENDRA_AVX2]] inline __m256i Broadcast256(std::uint32_t v) {
    return _mm256_set1_epi32(static_cast<int>(v));
}

[[WENDRA_AVX512]] inline __m512i Broadcast512(std::uint32_t v) {
    return _mm512_set1_epi32(static_cast<int>(v));
}

#undef WENDRA_AVX2
#undef WENDRA_AVX512

#endif

}  // namespace

#if defined(__x86_64__)

// 32 blocks per step as four groups of eight lanes; a 256-bit vector holds four blocks.
[[gnu::target("avx2")]] std::size_t BlowfishCbcDecryptAvx2(const std::uint32_t* p, const std::uint32_t* s,
                                                           const std::uint8_t* in, std::uint8_t* out,
                                                           std::size_t count, std::uint64_t& chain) {
    // Per step: four groups of eight blocks, each group filling one vector of first words and one
    // of second words, and eight 256-bit loads of four blocks each.
    constexpr std::size_t kGroups = kBlowfishWideBlocks / 8;
    constexpr std::size_t kVectors = kBlowfishWideBlocks / 4;
    // Reverses the four bytes of each 32-bit word, turning the big-endian block words into native
    // ones and, on the way out, back.
    const __m256i byteSwap = _mm256_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14,
                                             15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    // First words of four blocks to the low half, second words to the high half, and back.
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i join = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Byte-swapping the big-endian chain gives the lane the block's in-memory byte order, exactly
    // as if that block had been loaded; the broadcast puts it in lane 3, where the previous-block
    // step and the final extract read it.
    __m256i carry = _mm256_set1_epi64x(static_cast<long long>(__builtin_bswap64(chain)));
    std::size_t done = 0;
    // Only whole steps run: with count 70 the loop does blocks 0-31 and 32-63 and returns 64,
    // leaving 6 blocks to the caller; with count below 32 it returns 0.
    for (; done + kBlowfishWideBlocks <= count; done += kBlowfishWideBlocks) {
        __m256i raw[kVectors];
        // All 32 cipher blocks of a step are in registers before any store, which is what lets out
        // be the same buffer as in.
        for (std::size_t k = 0; k < kVectors; ++k)
            raw[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + (done + 4 * k) * 8));
        __m256i left[kGroups];
        __m256i right[kGroups];
        for (std::size_t g = 0; g < kGroups; ++g) {
            // After the byte swap a vector holds L0 R0 L1 R1 L2 R2 L3 R3; split makes it L0-L3
            // R0-R3, and the 128-bit permutes below join two such vectors into the first words and
            // the second words of eight blocks.
            const __m256i a = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(raw[2 * g], byteSwap), split);
            const __m256i b =
                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(raw[2 * g + 1], byteSwap), split);
            // Deciphering starts by XORing the first word with P[17], the last P-array entry.
            left[g] =
                _mm256_xor_si256(_mm256_permute2x128_si256(a, b, 0x20), Broadcast256(p[kBlowfishRounds + 1]));
            right[g] = _mm256_permute2x128_si256(a, b, 0x31);
        }
#pragma GCC unroll 8
        // Two rounds per pass without swapping the halves, using P[16] down to P[1]: eight passes
        // make the 16 rounds, matching the unroll count.
        for (int i = kBlowfishRounds; i >= 2; i -= 2) {
            const __m256i pi = Broadcast256(p[i]);
            const __m256i pj = Broadcast256(p[i - 1]);
            for (std::size_t g = 0; g < kGroups; ++g)
                right[g] = _mm256_xor_si256(_mm256_xor_si256(right[g], pi), Feistel(s, left[g]));
            for (std::size_t g = 0; g < kGroups; ++g)
                left[g] = _mm256_xor_si256(_mm256_xor_si256(left[g], pj), Feistel(s, right[g]));
        }
        const __m256i p0 = Broadcast256(p[0]);
        for (std::size_t g = 0; g < kGroups; ++g) {
            // The final swap: the plain block's first word is the right half XOR P[0], its second
            // word the left half.
            const __m256i first = _mm256_xor_si256(right[g], p0);
            // Selector 0x20 takes the low 128 bits of both operands and 0x31 the high ones, so
            // halves[0] holds blocks 0-3 of the group and halves[1] blocks 4-7, first words then
            // second words, which join interleaves back.
            const __m256i halves[2] = {_mm256_permute2x128_si256(first, left[g], 0x20),
                                       _mm256_permute2x128_si256(first, left[g], 0x31)};
            for (std::size_t h = 0; h < 2; ++h) {
                const std::size_t k = 2 * g + h;
                const __m256i plain =
                    _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(halves[h], join), byteSwap);
                // The cipher blocks one position back: the last of the vector before, then three.
                const __m256i previous =
                    _mm256_blend_epi32(_mm256_permute4x64_epi64(raw[k], 0x93),
                                       _mm256_permute4x64_epi64(k == 0 ? carry : raw[k - 1], 0xff), 0x03);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (done + 4 * k) * 8),
                                    _mm256_xor_si256(plain, previous));
            }
        }
        // Kept for the next step's first vector and, after the loop, for chain.
        carry = raw[kVectors - 1];
    }
    // Lane 3 is the last cipher block of the last step done, or still the broadcast chain when no
    // step ran, so chain then comes back unchanged.
    chain = __builtin_bswap64(static_cast<std::uint64_t>(_mm256_extract_epi64(carry, 3)));
    return done;
}

// 32 blocks per step as two groups of sixteen lanes; a 512-bit vector holds eight blocks.
[[gnu::target("avx512f,avx512bw")]] std::size_t BlowfishCbcDecryptAvx512(const std::uint32_t* p,
                                                                         const std::uint32_t* s,
                                                                         const std::uint8_t* in,
                                                                         std::uint8_t* out, std::size_t count,
                                                                         std::uint64_t& chain) {
    // Per step: two groups of sixteen blocks and four 512-bit loads of eight blocks each.
    constexpr std::size_t kGroups = kBlowfishWideBlocks / 16;
    constexpr std::size_t kVectors = kBlowfishWideBlocks / 8;
    // Within each 128-bit lane, reverses the bytes of every 32-bit word.
    const __m512i byteSwap = _mm512_set4_epi32(0x0c0d0e0f, 0x08090a0b, 0x04050607, 0x00010203);
    // Of two vectors of eight blocks each: the first words, the second words; and back.
    const __m512i firstWords = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i secondWords = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    // joinLow alternates first[n] and left[n] (index 16 + n) for n 0-7, rebuilding blocks 0-7 of
    // the group; joinHigh does the same for blocks 8-15.
    const __m512i joinLow = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const __m512i joinHigh = _mm512_set_epi32(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
    // Broadcast so that qword 7, the one the previous-block step and the final extract use, holds
    // the incoming chain.
    __m512i carry = _mm512_set1_epi64(static_cast<long long>(__builtin_bswap64(chain)));
    std::size_t done = 0;
    for (; done + kBlowfishWideBlocks <= count; done += kBlowfishWideBlocks) {
        __m512i raw[kVectors];
        for (std::size_t k = 0; k < kVectors; ++k)
            raw[k] = _mm512_loadu_si512(in + (done + 8 * k) * 8);
        __m512i left[kGroups];
        __m512i right[kGroups];
        for (std::size_t g = 0; g < kGroups; ++g) {
            const __m512i a = _mm512_shuffle_epi8(raw[2 * g], byteSwap);
            const __m512i b = _mm512_shuffle_epi8(raw[2 * g + 1], byteSwap);
            left[g] = _mm512_xor_si512(_mm512_permutex2var_epi32(a, firstWords, b),
                                       Broadcast512(p[kBlowfishRounds + 1]));
            right[g] = _mm512_permutex2var_epi32(a, secondWords, b);
        }
#pragma GCC unroll 8
        for (int i = kBlowfishRounds; i >= 2; i -= 2) {
            const __m512i pi = Broadcast512(p[i]);
            const __m512i pj = Broadcast512(p[i - 1]);
            for (std::size_t g = 0; g < kGroups; ++g)
                right[g] = _mm512_ternarylogic_epi32(right[g], pi, Feistel(s, left[g]), 0x96);
            for (std::size_t g = 0; g < kGroups; ++g)
                left[g] = _mm512_ternarylogic_epi32(left[g], pj, Feistel(s, right[g]), 0x96);
        }
        const __m512i p0 = Broadcast512(p[0]);
        for (std::size_t g = 0; g < kGroups; ++g) {
            const __m512i first = _mm512_xor_si512(right[g], p0);
            const __m512i halves[2] = {_mm512_permutex2var_epi32(first, joinLow, left[g]),
                                       _mm512_permutex2var_epi32(first, joinHigh, left[g])};
            for (std::size_t h = 0; h < 2; ++h) {
                const std::size_t k = 2 * g + h;
                const __m512i plain = _mm512_shuffle_epi8(halves[h], byteSwap);
                // The cipher blocks one position back: the last of the vector before, then seven.
                const __m512i previous = _mm512_alignr_epi64(raw[k], k == 0 ? carry : raw[k - 1], 7);
                _mm512_storeu_si512(out + (done + 8 * k) * 8, _mm512_xor_si512(plain, previous));
            }
        }
        carry = raw[kVectors - 1];
    }
    // Qword 7 of carry is lane 3 of its upper 256-bit half.
    chain = __builtin_bswap64(
        static_cast<std::uint64_t>(_mm256_extract_epi64(_mm512_extracti64x4_epi64(carry, 1), 3)));
    return done;
}

bool BlowfishCbcKernelSupported(eBlowfishCbcKernel kernel) {
    // Fills the processor data that __builtin_cpu_supports reads, which is needed when this runs
    // before static constructors.
    __builtin_cpu_init();
    switch (kernel) {
        case eBlowfishCbcKernel::eScalar:
            return true;
        case eBlowfishCbcKernel::eAvx2:
            return __builtin_cpu_supports("avx2");
        case eBlowfishCbcKernel::eAvx512:
            // Both features are needed because the 512-bit byte shuffle belongs to AVX-512BW, not
            // AVX-512F.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

#else

// Without x86-64 no wide step runs: returning 0 leaves every block and chain to the caller.
std::size_t BlowfishCbcDecryptAvx2(const std::uint32_t*, const std::uint32_t*, const std::uint8_t*,
                                   std::uint8_t*, std::size_t, std::uint64_t&) {
    return 0;
}

std::size_t BlowfishCbcDecryptAvx512(const std::uint32_t*, const std::uint32_t*, const std::uint8_t*,
                                     std::uint8_t*, std::size_t, std::uint64_t&) {
    return 0;
}

bool BlowfishCbcKernelSupported(eBlowfishCbcKernel kernel) {
    return kernel == eBlowfishCbcKernel::eScalar;
}

#endif

const char* BlowfishCbcKernelName(eBlowfishCbcKernel kernel) {
    switch (kernel) {
        case eBlowfishCbcKernel::eScalar:
            return "scalar";
        case eBlowfishCbcKernel::eAvx2:
            return "avx2";
        case eBlowfishCbcKernel::eAvx512:
            return "avx512";
    }
    // Reached only for a value outside the three enumerators.
    return "unknown";
}

std::vector<eBlowfishCbcKernel> SupportedBlowfishCbcKernels() {
    std::vector<eBlowfishCbcKernel> kernels;
    // Checked in scalar, AVX2, AVX-512 order, so the scalar kernel always comes first.
    for (const auto kernel :
         {eBlowfishCbcKernel::eScalar, eBlowfishCbcKernel::eAvx2, eBlowfishCbcKernel::eAvx512})
        if (BlowfishCbcKernelSupported(kernel)) kernels.push_back(kernel);
    return kernels;
}

std::optional<eBlowfishCbcKernel> PinnedBlowfishCbcKernel() {
    return thePinnedKernel;
}

// Saving the current pin and restoring it in the destructor lets pins nest: when an inner pin
// ends, the thread returns to the outer one, provided pins end in reverse order.
CBlowfishCbcKernelPin::CBlowfishCbcKernelPin(eBlowfishCbcKernel kernel) : previous_(thePinnedKernel) {
    thePinnedKernel = kernel;
}

CBlowfishCbcKernelPin::~CBlowfishCbcKernelPin() {
    thePinnedKernel = previous_;
}

}  // namespace wendra
