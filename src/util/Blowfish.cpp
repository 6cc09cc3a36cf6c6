/*
 * Implements the Blowfish cipher over 8-byte blocks in ECB and CBC modes; the constructor copies
 * in the initial tables and SetKey runs the key schedule over them. ECB and CBC decryption work on
 * eight blocks at once, while CBC encryption, where every block needs the one before, goes block
 * by block. Long CBC decryptions may go to a wide kernel: a pinned one the processor supports,
 * else the winner of a one-time timing run. The chain carried in and out of the CBC calls lets one
 * stream span several calls, and new CBC vectors come from one process-wide source under a lock.
 */
#include "util/Blowfish.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

#include "util/BlowfishKernels.h"
#include "util/FreshVectorSource.h"

namespace wendra {
namespace {

// The block and word loaders handle only these two byte orders, so any other layout is refused at
// compile time.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// Blocks deciphered side by side: their round chains are independent, so the S-box loads of one
// block overlap with those of the others instead of waiting on each other.
constexpr std::size_t kLanes = 8;

// Bytes are read most significant first on either platform: 01 02 … 08 becomes 0x0102030405060708.
inline std::uint64_t LoadBlock(const std::uint8_t* in) {
    std::uint64_t v;
    std::memcpy(&v, in, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

inline void StoreBlock(std::uint8_t* out, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(out, &v, sizeof v);
}

inline std::uint64_t LoadVector(const CBlowfish::Vector& vector) {
    return LoadBlock(vector.data());
}

inline void StoreVector(CBlowfish::Vector& vector, std::uint64_t v) {
    StoreBlock(vector.data(), v);
}

// s holds the four 256-entry boxes back to back; sums wrap modulo 2^32 through uint32 arithmetic.
[[gnu::always_inline]] inline std::uint32_t Feistel(const std::uint32_t* s, std::uint32_t x) {
    const std::uint32_t* s1 = s + 256;
    const std::uint32_t* s2 = s + 512;
    const std::uint32_t* s3 = s + 768;
    return ((s[x >> 24] + s1[(x >> 16) & 0xff]) ^ s2[(x >> 8) & 0xff]) + s3[x & 0xff];
}

// N blocks at once; a block is (left << 32) | right.
template <std::size_t N>
[[gnu::always_inline]] inline void EncryptLanes(const std::uint32_t* p, const std::uint32_t* s,
                                                std::uint64_t* blocks) {
    std::uint32_t l[N];
    std::uint32_t r[N];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k) {
        l[k] = static_cast<std::uint32_t>(blocks[k] >> 32) ^ p[0];
        r[k] = static_cast<std::uint32_t>(blocks[k]);
    }
#pragma GCC unroll 8
    // Two rounds per pass, so kBlowfishRounds must be even. p[0] whitens the left half first, p[1]
    // through p[kBlowfishRounds] feed the rounds, and p[kBlowfishRounds + 1] whitens last.
    for (int i = 1; i <= kBlowfishRounds; i += 2) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < N; ++k)
            r[k] = (r[k] ^ p[i]) ^ Feistel(s, l[k]);
#pragma GCC unroll 8
        for (std::size_t k = 0; k < N; ++k)
            l[k] = (l[k] ^ p[i + 1]) ^ Feistel(s, r[k]);
    }
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k) {
        // Writing r as the left half undoes the swap the last round left in place.
        r[k] ^= p[kBlowfishRounds + 1];
        blocks[k] = (static_cast<std::uint64_t>(r[k]) << 32) | l[k];
    }
}

template <std::size_t N>
[[gnu::always_inline]] inline void DecryptLanes(const std::uint32_t* p, const std::uint32_t* s,
                                                std::uint64_t* blocks) {
    std::uint32_t l[N];
    std::uint32_t r[N];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k) {
        l[k] = static_cast<std::uint32_t>(blocks[k] >> 32) ^ p[kBlowfishRounds + 1];
        r[k] = static_cast<std::uint32_t>(blocks[k]);
    }
#pragma GCC unroll 8
    // The same rounds with the subkeys taken in reverse order, which inverts EncryptLanes.
    for (int i = kBlowfishRounds; i >= 2; i -= 2) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < N; ++k)
            r[k] = (r[k] ^ p[i]) ^ Feistel(s, l[k]);
#pragma GCC unroll 8
        for (std::size_t k = 0; k < N; ++k)
            l[k] = (l[k] ^ p[i - 1]) ^ Feistel(s, r[k]);
    }
#pragma GCC unroll 8
    for (std::size_t k = 0; k < N; ++k) {
        r[k] ^= p[0];
        blocks[k] = (static_cast<std::uint64_t>(r[k]) << 32) | l[k];
    }
}

template <bool Encrypt>
void EcbBlocks(const std::uint32_t* p, const std::uint32_t* s, const std::uint8_t* in, std::uint8_t* out,
               std::size_t count) {
    std::size_t i = 0;
    // For 11 blocks this is one group of eight, then three singles. Each group is loaded fully
    // before it is stored, so in and out may be the same buffer.
    for (; i + kLanes <= count; i += kLanes) {
        std::uint64_t x[kLanes];
        for (std::size_t k = 0; k < kLanes; ++k)
            x[k] = LoadBlock(in + (i + k) * 8);
        if constexpr (Encrypt)
            EncryptLanes<kLanes>(p, s, x);
        else
            DecryptLanes<kLanes>(p, s, x);
        for (std::size_t k = 0; k < kLanes; ++k)
            StoreBlock(out + (i + k) * 8, x[k]);
    }
    for (; i < count; ++i) {
        std::uint64_t x = LoadBlock(in + i * 8);
        if constexpr (Encrypt)
            EncryptLanes<1>(p, s, &x);
        else
            DecryptLanes<1>(p, s, &x);
        StoreBlock(out + i * 8, x);
    }
}

// One block as two words: CBC encryption is one long dependency chain, so it keeps the chaining
// value in two 32-bit registers instead of packing and unpacking a 64-bit block per step.
[[gnu::always_inline]] inline void EncryptPair(const std::uint32_t* p, const std::uint32_t* s,
                                               std::uint32_t& left, std::uint32_t& right) {
    std::uint32_t l = left ^ p[0];
    std::uint32_t r = right;
#pragma GCC unroll 8
    for (int i = 1; i <= kBlowfishRounds; i += 2) {
        r = (r ^ p[i]) ^ Feistel(s, l);
        l = (l ^ p[i + 1]) ^ Feistel(s, r);
    }
    left = r ^ p[kBlowfishRounds + 1];
    right = l;
}

inline std::uint32_t LoadWord(const std::uint8_t* in) {
    std::uint32_t v;
    std::memcpy(&v, in, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}

inline void StoreWord(std::uint8_t* out, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    std::memcpy(out, &v, sizeof v);
}

std::uint64_t CbcEncrypt(const std::uint32_t* p, const std::uint32_t* s, const std::uint8_t* in,
                         std::uint8_t* out, std::size_t count, std::uint64_t chain) {
    // Each plain block is XORed into the previous cipher block held in left and right, then
    // encrypted in place.
    auto left = static_cast<std::uint32_t>(chain >> 32);
    auto right = static_cast<std::uint32_t>(chain);
    for (std::size_t i = 0; i < count; ++i) {
        left ^= LoadWord(in + i * 8);
        right ^= LoadWord(in + i * 8 + 4);
        EncryptPair(p, s, left, right);
        StoreWord(out + i * 8, left);
        StoreWord(out + i * 8 + 4, right);
    }
    // The last cipher block is returned as the next chain, so encrypting 16 bytes and then 8 more
    // gives the same output as 24 bytes at once.
    return (static_cast<std::uint64_t>(left) << 32) | right;
}

// From block `first` on, eight blocks side by side, then one by one. Every cipher block is read
// before its output is stored, which keeps in-place work correct.
std::uint64_t CbcDecryptFrom(const std::uint32_t* p, const std::uint32_t* s, const std::uint8_t* in,
                             std::uint8_t* out, std::size_t first, std::size_t count, std::uint64_t chain) {
    std::size_t i = first;
    for (; i + kLanes <= count; i += kLanes) {
        std::uint64_t c[kLanes];
        std::uint64_t x[kLanes];
        for (std::size_t k = 0; k < kLanes; ++k)
            x[k] = c[k] = LoadBlock(in + (i + k) * 8);
        DecryptLanes<kLanes>(p, s, x);
        // The first block of a group takes the incoming chain and each other block the cipher
        // block before it. These are copied to c because x is decrypted in place and out may be
        // in.
        StoreBlock(out + i * 8, x[0] ^ chain);
        for (std::size_t k = 1; k < kLanes; ++k)
            StoreBlock(out + (i + k) * 8, x[k] ^ c[k - 1]);
        chain = c[kLanes - 1];
    }
    for (; i < count; ++i) {
        const std::uint64_t c = LoadBlock(in + i * 8);
        std::uint64_t x = c;
        DecryptLanes<1>(p, s, &x);
        StoreBlock(out + i * 8, x ^ chain);
        chain = c;
    }
    return chain;
}

std::uint64_t CbcDecryptWith(eBlowfishCbcKernel kernel, const std::uint32_t* p, const std::uint32_t* s,
                             const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                             std::uint64_t chain) {
    // A wide kernel reports how many leading blocks it decrypted, and the portable loop does the
    // rest from there. With any other kernel, done stays 0 and the portable loop does all.
    std::size_t done = 0;
    if (kernel == eBlowfishCbcKernel::eAvx512)
        done = BlowfishCbcDecryptAvx512(p, s, in, out, count, chain);
    else if (kernel == eBlowfishCbcKernel::eAvx2)
        done = BlowfishCbcDecryptAvx2(p, s, in, out, count, chain);
    return CbcDecryptFrom(p, s, in, out, done, count, chain);
}

// Times every kernel this processor runs on a few kilobytes, each the best of several turns
// taken in rotation, and keeps the fastest.
eBlowfishCbcKernel FastestCbcKernel() {
    const std::vector<eBlowfishCbcKernel> kernels = SupportedBlowfishCbcKernels();
    // With only one kernel there is nothing to compare and no timing run.
    if (kernels.size() == 1) return kernels.front();
    constexpr std::size_t kBlocks = 2048;
    constexpr int kTurns = 5;
    // The timing decrypts 2048 blocks (16 KiB) in place with the unkeyed initial tables and a zero
    // chain; the contents are never read back.
    std::vector<std::uint8_t> buffer(kBlocks * 8, 0x5a);
    std::vector<double> best(kernels.size(), 1e30);
    for (int turn = 0; turn < kTurns; ++turn) {
        for (std::size_t k = 0; k < kernels.size(); ++k) {
            const auto start = std::chrono::steady_clock::now();
            CbcDecryptWith(kernels[k], kBlowfishInitialP, &kBlowfishInitialS[0][0], buffer.data(),
                           buffer.data(), kBlocks, 0);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best[k] = std::min(best[k], took.count());
        }
    }
    // Each kernel keeps its best of five turns; ties go to the earlier kernel in the list, since
    // min_element returns the first minimum.
    return kernels[std::min_element(best.begin(), best.end()) - best.begin()];
}

std::uint64_t CbcDecrypt(const std::uint32_t* p, const std::uint32_t* s, const std::uint8_t* in,
                         std::uint8_t* out, std::size_t count, std::uint64_t chain) {
    // Short runs never reach a wide kernel, so they need no choice.
    if (count < kBlowfishWideBlocks) return CbcDecryptFrom(p, s, in, out, 0, count, chain);
    // A pinned kernel the processor cannot run is ignored, and the choice falls back to the timed
    // one.
    const std::optional<eBlowfishCbcKernel> pinned = PinnedBlowfishCbcKernel();
    if (pinned && BlowfishCbcKernelSupported(*pinned))
        return CbcDecryptWith(*pinned, p, s, in, out, count, chain);
    return CbcDecryptWith(ChosenBlowfishCbcKernel(), p, s, in, out, count, chain);
}

// One source for the whole process; only the ticket exchange makes fresh vectors, but a lock
// keeps a second caller from racing on the counter.
std::mutex theFreshVectorMutex;
CFreshVectorSource theFreshVectorSource;

}  // namespace

eBlowfishCbcKernel ChosenBlowfishCbcKernel() {
    // The timing runs once, on the first long CBC decryption; static initialization makes
    // concurrent first callers wait for that one run.
    static const eBlowfishCbcKernel theFastest = FastestCbcKernel();
    return theFastest;
}

CBlowfish::CBlowfish() {
    // Copies the initial tables only; until SetKey succeeds, the cipher uses them unkeyed.
    std::copy(std::begin(kBlowfishInitialP), std::end(kBlowfishInitialP), p_);
    std::memcpy(s_, kBlowfishInitialS, sizeof s_);
}

CBlowfish::~CBlowfish() {
    // Key material should not linger in freed memory.
    explicit_bzero(p_, sizeof p_);
    explicit_bzero(s_, sizeof s_);
}

void CBlowfish::EncryptWords(std::uint32_t& left, std::uint32_t& right) const {
    std::uint64_t block = (static_cast<std::uint64_t>(left) << 32) | right;
    EncryptLanes<1>(p_, s_, &block);
    left = static_cast<std::uint32_t>(block >> 32);
    right = static_cast<std::uint32_t>(block);
}

bool CBlowfish::SetKey(const std::uint8_t* key, std::size_t length) {
    // A null or empty key fails before the tables are touched, so an earlier key stays in force.
    if (key == nullptr || length == 0) return false;
    length = std::min(length, kMaxKeyLength);

    std::copy(std::begin(kBlowfishInitialP), std::end(kBlowfishInitialP), p_);
    std::memcpy(s_, kBlowfishInitialS, sizeof s_);

    std::size_t next = 0;
    for (std::uint32_t& word : p_) {
        std::uint32_t data = 0;
        for (int k = 0; k < 4; ++k) {
            data = (data << 8) | key[next];
            // Key bytes are taken in a cycle: a 3-byte key k0 k1 k2 gives k0k1k2k0 for p_[0] and
            // k1k2k0k1 for p_[1].
            next = (next + 1) % length;
        }
        word ^= data;
    }

    // A zero block is encrypted over and over, each output replacing the next two words of p_ and
    // then s_. Every step uses the tables as changed so far, so this order cannot be rearranged.
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    for (std::size_t i = 0; i < std::size(p_); i += 2) {
        EncryptWords(left, right);
        p_[i] = left;
        p_[i + 1] = right;
    }
    for (std::size_t i = 0; i < std::size(s_); i += 2) {
        EncryptWords(left, right);
        s_[i] = left;
        s_[i + 1] = right;
    }
    return true;
}

bool CBlowfish::EncryptEcb(const std::uint8_t* input, std::uint8_t* output, std::size_t length) const {
    if (!ValidLength(length)) return false;
    // Only length / kBlockSize whole blocks are processed, after ValidLength accepts the length.
    EcbBlocks<true>(p_, s_, input, output, length / kBlockSize);
    return true;
}

bool CBlowfish::DecryptEcb(const std::uint8_t* input, std::uint8_t* output, std::size_t length) const {
    if (!ValidLength(length)) return false;
    EcbBlocks<false>(p_, s_, input, output, length / kBlockSize);
    return true;
}

bool CBlowfish::EncryptCbc(const std::uint8_t* input, std::uint8_t* output, std::size_t length,
                           Vector& chain) const {
    if (!ValidLength(length)) return false;
    StoreVector(chain, CbcEncrypt(p_, s_, input, output, length / kBlockSize, LoadVector(chain)));
    return true;
}

bool CBlowfish::DecryptCbc(const std::uint8_t* input, std::uint8_t* output, std::size_t length,
                           Vector& chain) const {
    if (!ValidLength(length)) return false;
    // chain ends as the last cipher block read, so a long input can be decrypted in pieces.
    StoreVector(chain, CbcDecrypt(p_, s_, input, output, length / kBlockSize, LoadVector(chain)));
    return true;
}

bool CBlowfish::EncryptBlocks(const std::uint8_t* input, std::uint8_t* output, std::size_t length,
                              Vector& vector, int mode) const {
    if (!ValidLength(length)) return false;
    if (mode == eECB) {
        // ECB uses no vector, so the caller gets back zeros.
        vector.fill(0);
        return EncryptEcb(input, output, length);
    }
    if (mode == eCBC) {
        // The fresh vector goes back to the caller, who needs it to decrypt; a copy is chained so
        // vector itself keeps its starting value.
        vector = MakeFreshVector();
        Vector chain = vector;
        return EncryptCbc(input, output, length, chain);
    }
    return false;
}

bool CBlowfish::DecryptBlocks(const std::uint8_t* input, std::uint8_t* output, std::size_t length,
                              const Vector& vector, int mode) const {
    if (!ValidLength(length)) return false;
    if (mode == eECB) return DecryptEcb(input, output, length);
    if (mode == eCBC) {
        // Chaining a copy leaves the caller's vector unchanged, so it can decrypt the same data
        // again.
        Vector chain = vector;
        return DecryptCbc(input, output, length, chain);
    }
    return false;
}

CBlowfish::Vector CBlowfish::MakeFreshVector() {
    // The time in seconds is read before the lock is taken; only the call to Next is serialized.
    const auto t = static_cast<std::uint32_t>(std::time(nullptr));
    std::lock_guard lock(theFreshVectorMutex);
    return theFreshVectorSource.Next(t);
}

}  // namespace wendra
