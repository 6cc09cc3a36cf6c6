#pragma once

// The wide CBC decryption kernels behind CBlowfish::DecryptCbc. Deciphering is independent from
// block to block, so these run many blocks side by side with vector gathers for the S-box
// lookups. Which kernel runs is chosen once per process by timing the ones the processor has: a
// gather is slow on some processors (microcode that guards against data sampling), and there the
// plain interleaved loop wins.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace wendra {

enum class eBlowfishCbcKernel : int { eScalar = 0, eAvx2 = 1, eAvx512 = 2 };

// Blocks a wide kernel deciphers per step; it leaves the remainder of a run to the caller.
inline constexpr std::size_t kBlowfishWideBlocks = 32;

// Both decipher the longest prefix of `count` blocks that is a whole number of steps, from `in`
// to `out` (the same buffer or disjoint ones). `chain` is the previous cipher block as a
// big-endian value on entry and the last cipher block done on return. They return the number of
// blocks done. `p` and `s` are the keyed P-array and the four S-boxes, one after the other.
std::size_t BlowfishCbcDecryptAvx2(const std::uint32_t* p, const std::uint32_t* s, const std::uint8_t* in,
                                   std::uint8_t* out, std::size_t count, std::uint64_t& chain);
std::size_t BlowfishCbcDecryptAvx512(const std::uint32_t* p, const std::uint32_t* s, const std::uint8_t* in,
                                     std::uint8_t* out, std::size_t count, std::uint64_t& chain);

// "scalar", "avx2" or "avx512".
const char* BlowfishCbcKernelName(eBlowfishCbcKernel kernel);

// Whether this processor and system run the kernel (the scalar one always).
bool BlowfishCbcKernelSupported(eBlowfishCbcKernel kernel);
std::vector<eBlowfishCbcKernel> SupportedBlowfishCbcKernels();

// The kernel long runs use when the thread is not pinned: the fastest of a short trial, made on
// the first call.
eBlowfishCbcKernel ChosenBlowfishCbcKernel();

// The kernel the calling thread is pinned to, if any.
std::optional<eBlowfishCbcKernel> PinnedBlowfishCbcKernel();

// Pins the calling thread to one kernel while it lives, so that every kernel can be checked
// against the others on one processor.
class CBlowfishCbcKernelPin {
public:
    explicit CBlowfishCbcKernelPin(eBlowfishCbcKernel kernel);
    ~CBlowfishCbcKernelPin();
    CBlowfishCbcKernelPin(const CBlowfishCbcKernelPin&) = delete;
    CBlowfishCbcKernelPin& operator=(const CBlowfishCbcKernelPin&) = delete;

private:
    std::optional<eBlowfishCbcKernel> previous_;
};

}  // namespace wendra
