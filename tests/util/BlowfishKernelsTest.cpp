/*
 * Runs the same CBC decryption through each Blowfish kernel the processor supports and compares
 * the results with cipher text from openssl. For every kernel, run length, starting block and
 * misalignment, it decrypts once into a separate buffer and once in place. After each call it
 * checks the plain text, that nothing is written past the run, and that the chain now holds the
 * run's last cipher block. The kernel pin stays alive for the whole inner loop, so every
 * DecryptCbc call in it runs under that pin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "PeerTools.h"
#include "util/Blowfish.h"
#include "util/BlowfishKernels.h"

namespace wendra {
namespace {

using test::OpensslBlowfish;
using test::RandomBytes;

// Every kernel this processor runs deciphers an openssl cipher text: runs of 1 to two wide steps
// and one block, plus longer ones with a tail, starting at the stream's first block and at an odd
// one (the chain then comes from the stream), at odd addresses, in place and into another buffer.
TEST(BlowfishKernelsTest, EveryKernelMatchesOpensslAroundTheWideStep) {
    const std::vector<std::uint8_t> key = RandomBytes(16, 60);
    const std::vector<std::uint8_t> iv = RandomBytes(8, 61);
    // With W = kBlowfishWideBlocks, the longest run is 7W + 7 blocks from block 3, which ends at
    // block 7W + 10. That always fits in the 8W + 11 blocks of the stream.
    constexpr std::size_t kStreamBlocks = 8 * kBlowfishWideBlocks + 11;
    const std::vector<std::uint8_t> plain = RandomBytes(kStreamBlocks * 8, 62);
    // The equal size asserted next shows that openssl added no padding, so block n of encrypted
    // matches block n of plain.
    const std::vector<std::uint8_t> encrypted = OpensslBlowfish("bf-cbc", false, key, iv, plain);
    ASSERT_EQ(encrypted.size(), plain.size());
    CBlowfish cipher;
    ASSERT_TRUE(cipher.SetKey(key));

    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 2 * kBlowfishWideBlocks + 1; ++n)
        lengths.push_back(n);
    for (std::size_t n : {3 * kBlowfishWideBlocks + 9, 7 * kBlowfishWideBlocks + 7})
        lengths.push_back(n);

    const std::vector<eBlowfishCbcKernel> kernels = SupportedBlowfishCbcKernels();
    ASSERT_FALSE(kernels.empty());
    for (const eBlowfishCbcKernel kernel : kernels) {
        SCOPED_TRACE(BlowfishCbcKernelName(kernel));
        const CBlowfishCbcKernelPin pin(kernel);
        for (const std::size_t blocks : lengths) {
            for (const std::size_t start : {std::size_t{0}, std::size_t{3}}) {
                for (const std::size_t misalign : {0, 1, 5}) {
                    SCOPED_TRACE(::testing::Message()
                                 << blocks << " blocks from block " << start << ", address + " << misalign);
                    ASSERT_LE(start + blocks, kStreamBlocks);
                    const std::size_t length = blocks * 8;
                    const std::uint8_t* source = encrypted.data() + start * 8;
                    const std::uint8_t* expected = plain.data() + start * 8;
                    CBlowfish::Vector vector;
                    // In CBC the block before the run acts as its vector: for block 0 that is the
                    // IV, otherwise the previous cipher block.
                    std::copy_n(start == 0 ? iv.data() : source - 8, 8, vector.begin());

                    std::vector<std::uint8_t> in(length + misalign);
                    // One extra byte holding 0xee sits after the run and must survive, which
                    // catches writes past the run's end.
                    std::vector<std::uint8_t> out(length + misalign + 1, 0xee);
                    std::memcpy(in.data() + misalign, source, length);
                    CBlowfish::Vector chain = vector;
                    ASSERT_TRUE(
                        cipher.DecryptCbc(in.data() + misalign, out.data() + misalign, length, chain));
                    EXPECT_EQ(0, std::memcmp(out.data() + misalign, expected, length));
                    EXPECT_EQ(out.back(), 0xee);  // nothing written past the run
                    EXPECT_EQ(0, std::memcmp(chain.data(), source + length - 8, 8));

                    // The chain is reset because the previous call advanced it to the run's last
                    // cipher block.
                    chain = vector;
                    ASSERT_TRUE(cipher.DecryptCbc(in.data() + misalign, in.data() + misalign, length, chain));
                    EXPECT_EQ(0, std::memcmp(in.data() + misalign, expected, length));
                    EXPECT_EQ(0, std::memcmp(chain.data(), source + length - 8, 8));
                }
            }
        }
    }
}

}  // namespace
}  // namespace wendra
