/*
 * Computes MD5 digests, either of bytes in memory through Init, Update and FinalText or
 * DigestBytes, or of a file through DigestFile. Update collects input in block_ and hands every
 * full 64-byte block to Compress, which runs the four rounds over the chaining words in state_;
 * bitCount_ counts the bits seen and also tells how full block_ is. Final pads, writes digest_ and
 * clears the working state, so Init must precede the next digest. DigestFile reads large blocks
 * but feeds Update 1024 bytes at a time when a callback is given.
 */
#include "util/MD5Digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "util/HexCoding.h"
#include "util/UniqueFd.h"

namespace wendra {
namespace {

// Large reads keep the system calls rare; the digest still runs per 1024 bytes.
constexpr std::size_t kReadBlock = std::size_t{2} << 20;

// The step functions are written so that the newest word (b) enters as late as possible: the
// chain b -> a -> b of the 64 steps is the whole cost of a block, the rest runs beside it.
template <int S>
[[gnu::always_inline]] inline void StepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                         std::uint32_t xk) {
    // F takes c where b has a one bit and d elsewhere; d ^ (b & (c ^ d)) gives that in three
    // operations instead of the four of (b & c) | (~b & d).
    a += xk;
    a += d ^ (b & (c ^ d));
    a = std::rotl(a, S) + b;
}

// (b & d) | (c & ~d) with disjoint bits, so the half without b can be added first.
template <int S>
[[gnu::always_inline]] inline void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                         std::uint32_t xk) {
    a += xk + (c & ~d);
    a += b & d;
    a = std::rotl(a, S) + b;
}

template <int S>
[[gnu::always_inline]] inline void StepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                         std::uint32_t xk) {
    a += xk;
    // c ^ d needs no b, so it is ready before b arrives.
    a += (c ^ d) ^ b;
    a = std::rotl(a, S) + b;
}

template <int S>
[[gnu::always_inline]] inline void StepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                         std::uint32_t xk) {
    a += xk;
    // ~d does not involve b and can be computed early.
    a += c ^ (b | ~d);
    a = std::rotl(a, S) + b;
}

inline std::uint32_t LoadLittle(const std::uint8_t* p) {
    std::uint32_t v;
    // memcpy reads the four bytes whatever their alignment and without breaking aliasing rules;
    // MD5 words are little-endian, so big-endian hosts swap them.
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline void StoreLittle(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
}

void Compress(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];
    // The chaining words stay in locals across all blocks and are stored back once; data advances
    // 64 bytes per block.
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLittle(data + 4 * i);
        // Kept so they can be added back after the 64 steps of this block.
        const std::uint32_t a0 = a;
        const std::uint32_t b0 = b;
        const std::uint32_t c0 = c;
        const std::uint32_t d0 = d;

        // Each step updates one word, and the roles rotate a, d, c, b, so four steps touch every
        // word once; each step adds one message word and a fixed constant and rotates by its
        // template shift.
        StepF<7>(a, b, c, d, x[0] + 0xd76aa478);
        StepF<12>(d, a, b, c, x[1] + 0xe8c7b756);
        StepF<17>(c, d, a, b, x[2] + 0x242070db);
        StepF<22>(b, c, d, a, x[3] + 0xc1bdceee);
        StepF<7>(a, b, c, d, x[4] + 0xf57c0faf);
        StepF<12>(d, a, b, c, x[5] + 0x4787c62a);
        StepF<17>(c, d, a, b, x[6] + 0xa8304613);
        StepF<22>(b, c, d, a, x[7] + 0xfd469501);
        StepF<7>(a, b, c, d, x[8] + 0x698098d8);
        StepF<12>(d, a, b, c, x[9] + 0x8b44f7af);
        StepF<17>(c, d, a, b, x[10] + 0xffff5bb1);
        StepF<22>(b, c, d, a, x[11] + 0x895cd7be);
        StepF<7>(a, b, c, d, x[12] + 0x6b901122);
        StepF<12>(d, a, b, c, x[13] + 0xfd987193);
        StepF<17>(c, d, a, b, x[14] + 0xa679438e);
        StepF<22>(b, c, d, a, x[15] + 0x49b40821);

        // Round two takes the message words 1, 6, 11, 0 and so on, stepping by 5 modulo 16.
        StepG<5>(a, b, c, d, x[1] + 0xf61e2562);
        StepG<9>(d, a, b, c, x[6] + 0xc040b340);
        StepG<14>(c, d, a, b, x[11] + 0x265e5a51);
        StepG<20>(b, c, d, a, x[0] + 0xe9b6c7aa);
        StepG<5>(a, b, c, d, x[5] + 0xd62f105d);
        StepG<9>(d, a, b, c, x[10] + 0x02441453);
        StepG<14>(c, d, a, b, x[15] + 0xd8a1e681);
        StepG<20>(b, c, d, a, x[4] + 0xe7d3fbc8);
        StepG<5>(a, b, c, d, x[9] + 0x21e1cde6);
        StepG<9>(d, a, b, c, x[14] + 0xc33707d6);
        StepG<14>(c, d, a, b, x[3] + 0xf4d50d87);
        StepG<20>(b, c, d, a, x[8] + 0x455a14ed);
        StepG<5>(a, b, c, d, x[13] + 0xa9e3e905);
        StepG<9>(d, a, b, c, x[2] + 0xfcefa3f8);
        StepG<14>(c, d, a, b, x[7] + 0x676f02d9);
        StepG<20>(b, c, d, a, x[12] + 0x8d2a4c8a);

        // Round three starts at word 5 and steps by 3 modulo 16.
        StepH<4>(a, b, c, d, x[5] + 0xfffa3942);
        StepH<11>(d, a, b, c, x[8] + 0x8771f681);
        StepH<16>(c, d, a, b, x[11] + 0x6d9d6122);
        StepH<23>(b, c, d, a, x[14] + 0xfde5380c);
        StepH<4>(a, b, c, d, x[1] + 0xa4beea44);
        StepH<11>(d, a, b, c, x[4] + 0x4bdecfa9);
        StepH<16>(c, d, a, b, x[7] + 0xf6bb4b60);
        StepH<23>(b, c, d, a, x[10] + 0xbebfbc70);
        StepH<4>(a, b, c, d, x[13] + 0x289b7ec6);
        StepH<11>(d, a, b, c, x[0] + 0xeaa127fa);
        StepH<16>(c, d, a, b, x[3] + 0xd4ef3085);
        StepH<23>(b, c, d, a, x[6] + 0x04881d05);
        StepH<4>(a, b, c, d, x[9] + 0xd9d4d039);
        StepH<11>(d, a, b, c, x[12] + 0xe6db99e5);
        StepH<16>(c, d, a, b, x[15] + 0x1fa27cf8);
        StepH<23>(b, c, d, a, x[2] + 0xc4ac5665);

        // Round four starts at word 0 and steps by 7 modulo 16.
        StepI<6>(a, b, c, d, x[0] + 0xf4292244);
        StepI<10>(d, a, b, c, x[7] + 0x432aff97);
        StepI<15>(c, d, a, b, x[14] + 0xab9423a7);
        StepI<21>(b, c, d, a, x[5] + 0xfc93a039);
        StepI<6>(a, b, c, d, x[12] + 0x655b59c3);
        StepI<10>(d, a, b, c, x[3] + 0x8f0ccc92);
        StepI<15>(c, d, a, b, x[10] + 0xffeff47d);
        StepI<21>(b, c, d, a, x[1] + 0x85845dd1);
        StepI<6>(a, b, c, d, x[8] + 0x6fa87e4f);
        StepI<10>(d, a, b, c, x[15] + 0xfe2ce6e0);
        StepI<15>(c, d, a, b, x[6] + 0xa3014314);
        StepI<21>(b, c, d, a, x[13] + 0x4e0811a1);
        StepI<6>(a, b, c, d, x[4] + 0xf7537e82);
        StepI<10>(d, a, b, c, x[11] + 0xbd3af235);
        StepI<15>(c, d, a, b, x[2] + 0x2ad7d2bb);
        StepI<21>(b, c, d, a, x[9] + 0xeb86d391);

        // Adding the saved words makes the block's result depend on the incoming chaining value as
        // well as on the rounds.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

// Reads until size bytes, end of file or an error. Bytes read before an error are still counted,
// and failed reports the error to the caller.
std::size_t ReadSome(int fd, std::uint8_t* data, std::size_t size, bool& failed) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = true;
            break;
        }
        // End of file: the count may be below size.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

// Zero bits counted also marks block_ as holding nothing.
void MD5Digest::Init() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    bitCount_ = 0;
}

void MD5Digest::Update(const std::uint8_t* data, std::size_t length) {
    // The byte count modulo 64 is how much of block_ is already filled, so it is read before
    // bitCount_ grows. Example: after 70 bytes used is 6; an Update of 100 bytes fills the block
    // with 58, compresses it and buffers 42, matching 170 modulo 64.
    std::size_t used = static_cast<std::size_t>(bitCount_ >> 3) & 63;
    bitCount_ += static_cast<std::uint64_t>(length) << 3;
    if (used != 0) {
        const std::size_t take = std::min(length, 64 - used);
        std::memcpy(block_ + used, data, take);
        data += take;
        length -= take;
        used += take;
        // Still no full block: the bytes wait in block_ for the next call.
        if (used < 64) return;
        Compress(state_, block_, 1);
    }
    const std::size_t blocks = length / 64;
    // Whole blocks are compressed straight from the caller's memory without copying.
    if (blocks != 0) Compress(state_, data, blocks);
    // The remainder, under 64 bytes, waits for the next Update or Final.
    std::memcpy(block_, data + blocks * 64, length % 64);
}

void MD5Digest::Final() {
    std::uint8_t tail[8];
    // The length is captured before padding, because Update adds the padding bytes to bitCount_.
    StoreLittle(tail, static_cast<std::uint32_t>(bitCount_));
    StoreLittle(tail + 4, static_cast<std::uint32_t>(bitCount_ >> 32));
    // A one bit, zeros up to 56 bytes modulo 64, then the message length in bits.
    static constexpr std::uint8_t kPadding[64] = {0x80};
    const std::size_t used = static_cast<std::size_t>(bitCount_ >> 3) & 63;
    // Padding brings the fill to 56, so that the 8-byte length completes a block. Example: used 20
    // takes 36 bytes; used 60 takes 60, giving 120 and, with the length, 128 bytes, which is two
    // blocks.
    Update(kPadding, used < 56 ? 56 - used : 120 - used);
    Update(tail, sizeof tail);
    for (int i = 0; i < 4; ++i)
        StoreLittle(digest_ + 4 * i, state_[i]);
    // The working state is wiped; only digest_ keeps the result.
    std::memset(state_, 0, sizeof state_);
    bitCount_ = 0;
    std::memset(block_, 0, sizeof block_);
}

std::string MD5Digest::FinalText() {
    Final();
    return ToHexLower(digest_);
}

std::array<std::uint8_t, 16> MD5Digest::DigestBytes(std::span<const std::uint8_t> bytes) {
    MD5Digest md5;
    md5.Init();
    // An empty span may have a null data pointer; skipping Update keeps it away from memcpy, and
    // the digest of no bytes needs only Final.
    if (!bytes.empty()) md5.Update(bytes.data(), bytes.size());
    md5.Final();
    std::array<std::uint8_t, 16> digest{};
    // A static member may read the private digest_ of its local object.
    std::memcpy(digest.data(), md5.digest_, digest.size());
    return digest;
}

std::string MD5Digest::DigestFile(const std::filesystem::path& path, IMD5Callback* callback) {
    // Cleared first, so every early return and every read error give the empty text.
    digestText_.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // A directory can be opened read-only but not read as data, so it is refused here.
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::printf("%s can't be opened\n", path.c_str());
        std::fflush(stdout);
        return digestText_;
    }
    ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // Small files need no large block.
    const std::size_t blockSize =
        S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) < kReadBlock
            ? std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, kPieceSize)
            : kReadBlock;
    // A regular file under kReadBlock (2 MiB) gets a buffer one byte larger than the file, but at
    // least 1024 bytes, so the first read returns less than the buffer holds and the loop ends
    // without a second read; a 5000-byte file gets 5001 bytes. make_unique_for_overwrite leaves
    // the buffer unzeroed.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(blockSize);

    Init();
    bool failed = false;
    bool stopped = false;
    while (!stopped) {
        const std::size_t n = ReadSome(fd.Get(), buffer.get(), blockSize, failed);
        // An empty file, or one already read to its end: the digest so far stands.
        if (n == 0) break;
        if (callback == nullptr) {
            Update(buffer.get(), n);
        } else {
            // The callback is asked after each piece, and the last piece may be shorter: a
            // 2500-byte read gives pieces of 1024, 1024 and 452.
            for (std::size_t at = 0; at < n; at += kPieceSize) {
                Update(buffer.get() + at, std::min(kPieceSize, n - at));
                if (!callback->Continue()) {
                    // A stop is not a failure: the digest of the bytes hashed so far is still
                    // returned.
                    stopped = true;
                    break;
                }
            }
        }
        // A read shorter than the buffer means end of file or an error, since ReadSome only stops
        // early for those.
        if (failed || n < blockSize) break;
    }
    // Final runs after an error as well, so the working state is wiped either way.
    Final();
    // A read error would give the digest of a part of the file; no text matches better.
    if (!failed) digestText_ = ToHexLower(digest_);
    return digestText_;
}

}  // namespace wendra
