#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "util/BlowfishTables.h"

namespace wendra {

// Blowfish (64-bit blocks, 16 rounds, keys of 1 to 56 bytes) over whole buffers in ECB or CBC mode.
// A block is two big-endian 32-bit words. Input and output may be the same buffer (work in place);
// other overlaps are not supported. The object keeps no chaining value between calls.
class CBlowfish {
public:
    static constexpr std::size_t kBlockSize = 8;
    static constexpr std::size_t kMaxKeyLength = 56;

    enum eMode : int { eECB = 0, eCBC = 1 };

    using Vector = std::array<std::uint8_t, kBlockSize>;

    CBlowfish();
    ~CBlowfish();
    CBlowfish(const CBlowfish&) = default;
    CBlowfish& operator=(const CBlowfish&) = default;

    // Runs the key schedule from the initial tables. False for an empty key; a key longer than
    // 56 bytes is cut to its first 56 bytes.
    bool SetKey(const std::uint8_t* key, std::size_t length);
    bool SetKey(std::span<const std::uint8_t> key) { return SetKey(key.data(), key.size()); }

    // False, with nothing done, when length is 0 or not a multiple of 8, or mode is unknown.
    // ECB: vector receives 8 zero bytes. CBC: a fresh vector is made and returned in vector.
    bool EncryptBlocks(const std::uint8_t* input, std::uint8_t* output, std::size_t length, Vector& vector,
                       int mode) const;
    // ECB, or CBC starting from the given vector.
    bool DecryptBlocks(const std::uint8_t* input, std::uint8_t* output, std::size_t length,
                       const Vector& vector, int mode) const;

    // CBC with a carried chain: `chain` is the vector on entry and the last cipher block on return,
    // so that the next piece of a longer stream continues where this one stopped. Same length rules.
    bool EncryptCbc(const std::uint8_t* input, std::uint8_t* output, std::size_t length, Vector& chain) const;
    bool DecryptCbc(const std::uint8_t* input, std::uint8_t* output, std::size_t length, Vector& chain) const;

    bool EncryptEcb(const std::uint8_t* input, std::uint8_t* output, std::size_t length) const;
    bool DecryptEcb(const std::uint8_t* input, std::uint8_t* output, std::size_t length) const;

    // Bytes 0-3: the calendar time (little-endian); 4-5 and 6-7: two random values mixed with a
    // process-wide counter. The generator is seeded with the time on the first call of the process.
    static Vector MakeFreshVector();

private:
    static bool ValidLength(std::size_t length) { return length != 0 && length % kBlockSize == 0; }

    void EncryptWords(std::uint32_t& left, std::uint32_t& right) const;

    std::uint32_t p_[kBlowfishRounds + 2];
    std::uint32_t s_[4 * 256];
};

}  // namespace wendra
