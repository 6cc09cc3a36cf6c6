/*
 * Tests CBlowfish against published ECB, variable-key and CBC vectors and against openssl in ECB
 * and CBC. It also checks key handling: empty, null, over-long and re-keyed. Bad lengths and modes
 * must be refused without any write, and the CBC chain must carry across pieces and halves. The
 * last test checks how fresh vectors are laid out. Keyed builds a ready cipher for most tests, and
 * each OpensslBlowfish call serves as the reference result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <set>

#include "PeerTools.h"
#include "util/Blowfish.h"
#include "util/HexCoding.h"

namespace wendra {
namespace {

using test::OpensslBlowfish;
using test::RandomBytes;

// Each field is a hex string: an 8-byte key, one plain block and its expected cipher block.
struct KnownAnswer {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The published ECB test vectors of Blowfish (Eric Young's set).
const KnownAnswer kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
    {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
    {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
    {"1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
    {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
    {"0131d9619dc1376e", "5cd54ca83def57da", "b1b8cc0b250f09a0"},
    {"07a1133e4a0b2686", "0248d43806f67172", "1730e5778bea1da4"},
    {"3849674c2602319e", "51454b582ddf440a", "a25e7856cf2651eb"},
    {"04b915ba43feb5b6", "42fd443059577fa2", "353882b109ce8f1a"},
    {"0113b970fd34f2ce", "059b5e0851cf143a", "48f4d0884c379918"},
    {"0170f175468fb5e6", "0756d8e0774761d2", "432193b78951fc98"},
    {"43297fad38e373fe", "762514b829bf486a", "13f04154d69d1ae5"},
    {"07a7137045da2a16", "3bdd119049372802", "2eedda93ffd39c79"},
    {"04689104c2fd3b2f", "26955f6835af609a", "d887e0393c2da6e3"},
    {"37d06bb516cb7546", "164d5e404f275232", "5f99d04f5b163969"},
    {"1f08260d1ac2465e", "6b056e18759f5cca", "4a057a3b24d3977b"},
    {"584023641aba6176", "004bd6ef09176062", "452031c1e4fada8e"},
    {"025816164629b007", "480d39006ee762f2", "7555ae39f59b87bd"},
    {"49793ebc79b3258f", "437540c8698f3cfa", "53c55f9cb49fc019"},
    {"4fb05e1515ab73a7", "072d43a077075292", "7a8e7bfa937e89a3"},
    {"49e95d6d4ca229bf", "02fe55778117f12a", "cf9c5d7a4986adb5"},
    {"018310dc409b26d6", "1d9d5c5018f728c2", "d1abb290658bc778"},
    {"1c587f1c13924fef", "305532286d6f295a", "55cb3774d13ef201"},
    {"0101010101010101", "0123456789abcdef", "fa34ec4847b268b2"},
    {"1f1f1f1f0e0e0e0e", "0123456789abcdef", "a790795108ea3cae"},
    {"e0fee0fef1fef1fe", "0123456789abcdef", "c39e072d9fac631d"},
    {"0000000000000000", "ffffffffffffffff", "014933e0cdaff6e4"},
    {"ffffffffffffffff", "0000000000000000", "f21e9a77b71c49bc"},
    {"0123456789abcdef", "0000000000000000", "245946885754369a"},
    {"fedcba9876543210", "ffffffffffffffff", "6b5c5a9c5d9e0a5a"},
};

// The variable key length set: the first n bytes of this key (n = 1 ... 24) encipher
// fedcba9876543210 to the n-th entry.
const char kVariableKey[] = "f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677";
// Entry n - 1 is the cipher text when only the first n bytes of kVariableKey are used as the key.
const char* const kVariableKeyCiphers[] = {
    "f9ad597c49db005e", "e91d21c1d961a6d6", "e9c2b70a1bc65cf3", "be1e639408640f05", "b39e44481bdb1e6e",
    "9457aa83b1928c0d", "8bb77032f960629d", "e87a244e2cc85e82", "15750e7a4f4ec577", "122ba70b3ab64ae0",
    "3a833c9affc537f6", "9409da87a90f6bf2", "884f80625060b8b4", "1f85031c19e11968", "79d9373a714ca34f",
    "93142887ee3be15c", "03429e838ce2d14b", "a4299e27469ff67b", "afd5aed1c1bc96a8", "10851c0e3858da9f",
    "e6f51ed79b9db21f", "64a6e14afd36b46f", "80c7d7d45a5479ad", "05044b62fa52d080",
};

// EXPECT_TRUE is used because ASSERT_TRUE can only appear in functions returning void. A failed
// SetKey is recorded, and the cipher is still returned.
CBlowfish Keyed(const std::vector<std::uint8_t>& key) {
    CBlowfish cipher;
    EXPECT_TRUE(cipher.SetKey(key));
    return cipher;
}

TEST(BlowfishTest, PublishedEcbVectorsBothDirections) {
    for (const KnownAnswer& v : kEcbVectors) {
        SCOPED_TRACE(v.key);
        const CBlowfish cipher = Keyed(HexToBytes(v.key));
        std::vector<std::uint8_t> block = HexToBytes(v.plain);
        CBlowfish::Vector vector;
        // Filling the vector with 0xAA makes the zero-vector check below meaningful, since ECB
        // must overwrite it.
        vector.fill(0xAA);
        ASSERT_TRUE(cipher.EncryptBlocks(block.data(), block.data(), 8, vector, CBlowfish::eECB));
        EXPECT_EQ(ToHexLower(block), v.cipher);
        EXPECT_EQ(vector, CBlowfish::Vector{}) << "ECB hands back a zero vector";
        // Decrypts with the vector that ECB just zeroed. ECB must ignore it either way, so the
        // block must return to the plain text.
        ASSERT_TRUE(cipher.DecryptBlocks(block.data(), block.data(), 8, vector, CBlowfish::eECB));
        EXPECT_EQ(ToHexLower(block), v.plain);
    }
}

TEST(BlowfishTest, PublishedVariableKeyLengthVectors) {
    const std::vector<std::uint8_t> key = HexToBytes(kVariableKey);
    // The 48 hex digits give 24 bytes, so n runs from 1 to 24 and each n picks entry n - 1.
    for (std::size_t n = 1; n <= key.size(); ++n) {
        SCOPED_TRACE(n);
        CBlowfish cipher;
        ASSERT_TRUE(cipher.SetKey(key.data(), n));
        std::vector<std::uint8_t> block = HexToBytes("fedcba9876543210");
        ASSERT_TRUE(cipher.EncryptEcb(block.data(), block.data(), 8));
        EXPECT_EQ(ToHexLower(block), kVariableKeyCiphers[n - 1]);
    }
}

// Eric Young's CBC vector: 29 bytes of text and a zero byte padded to 32.
TEST(BlowfishTest, PublishedCbcVector) {
    const CBlowfish cipher = Keyed(HexToBytes("0123456789abcdeff0e1d2c3b4a59687"));
    std::vector<std::uint8_t> data(32, 0);
    // The memcpy copies 28 characters. Bytes 28 to 31 keep the zeros the vector was built with,
    // which makes four full blocks.
    std::memcpy(data.data(), "7654321 Now is the time for ", 28);
    CBlowfish::Vector chain;
    const auto iv = HexToBytes("fedcba9876543210");
    std::copy(iv.begin(), iv.end(), chain.begin());
    ASSERT_TRUE(cipher.EncryptCbc(data.data(), data.data(), data.size(), chain));
    EXPECT_EQ(ToHexLower(data), "6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc");
    // The expected chain equals the last 16 hex digits of the expected cipher text above, which is
    // the fourth cipher block.
    EXPECT_EQ(ToHexLower(chain), "59f1652bd5ff92cc") << "the chain ends on the last cipher block";
}

TEST(BlowfishTest, RefusesAnEmptyKey) {
    CBlowfish cipher;
    const std::uint8_t key[1] = {1};
    EXPECT_FALSE(cipher.SetKey(key, 0));
    // A non-zero length with a null pointer must be refused just like a zero length.
    EXPECT_FALSE(cipher.SetKey(nullptr, 8));
}

TEST(BlowfishTest, KeyBeyond56BytesIsCut) {
    const std::vector<std::uint8_t> key60 = RandomBytes(60, 1);
    const std::vector<std::uint8_t> key56(key60.begin(), key60.begin() + 56);
    const std::vector<std::uint8_t> key55(key60.begin(), key60.begin() + 55);
    const std::vector<std::uint8_t> plain = RandomBytes(64, 2);
    auto encrypt = [&](const std::vector<std::uint8_t>& key) {
        std::vector<std::uint8_t> out(plain.size());
        Keyed(key).EncryptEcb(plain.data(), out.data(), out.size());
        return out;
    };
    // A 60-byte key must act like its first 56 bytes, while dropping byte 56 must change the
    // result. So 56 bytes is exactly where the key is cut.
    EXPECT_EQ(encrypt(key60), encrypt(key56));
    EXPECT_NE(encrypt(key56), encrypt(key55));
}

TEST(BlowfishTest, SecondSetKeyStartsFromTheInitialTables) {
    const std::vector<std::uint8_t> keyA = HexToBytes("0123456789abcdef");
    const std::vector<std::uint8_t> keyB = HexToBytes("fedcba9876543210");
    CBlowfish reused = Keyed(keyA);
    ASSERT_TRUE(reused.SetKey(keyB));
    std::vector<std::uint8_t> block = HexToBytes("0123456789abcdef");
    reused.EncryptEcb(block.data(), block.data(), 8);
    // The expected value is the ECB vector for key fedcba9876543210 and plain 0123456789abcdef.
    // Any table state left over from keyA would give a different block.
    EXPECT_EQ(ToHexLower(block), "0aceab0fc6a0a28d");
}

TEST(BlowfishTest, BadLengthsAndModesAreRefusedWithoutTouchingTheBuffer) {
    const CBlowfish cipher = Keyed(HexToBytes("00112233445566778899aabbccddeeff"));
    // Zero, and lengths that are not multiples of 8. All fit within the 16-byte buffer, so a
    // refused call has nothing it could legitimately touch.
    for (std::size_t length : {0u, 1u, 7u, 12u, 15u}) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> buffer = RandomBytes(16, 3);
        const std::vector<std::uint8_t> before = buffer;
        CBlowfish::Vector vector;
        vector.fill(0x5A);
        const CBlowfish::Vector vectorBefore = vector;
        for (int mode : {CBlowfish::eECB, CBlowfish::eCBC}) {
            EXPECT_FALSE(cipher.EncryptBlocks(buffer.data(), buffer.data(), length, vector, mode));
            EXPECT_FALSE(cipher.DecryptBlocks(buffer.data(), buffer.data(), length, vector, mode));
        }
        EXPECT_FALSE(cipher.DecryptCbc(buffer.data(), buffer.data(), length, vector));
        EXPECT_FALSE(cipher.EncryptCbc(buffer.data(), buffer.data(), length, vector));
        EXPECT_EQ(buffer, before);
        EXPECT_EQ(vector, vectorBefore);
    }
    std::vector<std::uint8_t> buffer = RandomBytes(16, 4);
    const std::vector<std::uint8_t> before = buffer;
    CBlowfish::Vector vector{};
    // A mode of 2 must be refused even with a valid length of 16.
    EXPECT_FALSE(cipher.EncryptBlocks(buffer.data(), buffer.data(), 16, vector, 2));
    EXPECT_FALSE(cipher.DecryptBlocks(buffer.data(), buffer.data(), 16, vector, 2));
    EXPECT_EQ(buffer, before);
}

// Sizes around the interleaved width, so that the side-by-side path and the block-by-block tail
// both run, in place and into a separate buffer.
const std::size_t kCbcSizes[] = {8, 24, 56, 64, 72, 128, 8 * 37, 4096, 65536 + 40};

TEST(BlowfishTest, CbcDecryptionMatchesOpenssl) {
    const std::vector<std::uint8_t> key = RandomBytes(16, 10);
    const std::vector<std::uint8_t> iv = RandomBytes(8, 11);
    const CBlowfish cipher = Keyed(key);
    // The same vector is used for both calls and for every size. That only works if DecryptBlocks
    // leaves it holding the IV, unlike DecryptCbc, which advances its chain.
    CBlowfish::Vector vector;
    std::copy(iv.begin(), iv.end(), vector.begin());
    for (std::size_t size : kCbcSizes) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> plain = RandomBytes(size, static_cast<std::uint32_t>(size));
        const std::vector<std::uint8_t> encrypted = OpensslBlowfish("bf-cbc", false, key, iv, plain);
        ASSERT_EQ(encrypted.size(), size);

        std::vector<std::uint8_t> separate(size);
        ASSERT_TRUE(cipher.DecryptBlocks(encrypted.data(), separate.data(), size, vector, CBlowfish::eCBC));
        EXPECT_EQ(separate, plain);

        std::vector<std::uint8_t> inPlace = encrypted;
        ASSERT_TRUE(cipher.DecryptBlocks(inPlace.data(), inPlace.data(), size, vector, CBlowfish::eCBC));
        EXPECT_EQ(inPlace, plain);
    }
}

TEST(BlowfishTest, CbcEncryptionMatchesOpenssl) {
    const std::vector<std::uint8_t> key = RandomBytes(16, 20);
    const std::vector<std::uint8_t> iv = RandomBytes(8, 21);
    const CBlowfish cipher = Keyed(key);
    for (std::size_t size : kCbcSizes) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> plain = RandomBytes(size, static_cast<std::uint32_t>(size) + 1);
        CBlowfish::Vector chain;
        // The chain is set back to the IV for each size because EncryptCbc leaves it on the last
        // cipher block, as the check below confirms.
        std::copy(iv.begin(), iv.end(), chain.begin());
        std::vector<std::uint8_t> inPlace = plain;
        ASSERT_TRUE(cipher.EncryptCbc(inPlace.data(), inPlace.data(), size, chain));
        EXPECT_EQ(inPlace, OpensslBlowfish("bf-cbc", false, key, iv, plain));
        EXPECT_TRUE(std::equal(chain.begin(), chain.end(), inPlace.end() - 8));
    }
}

TEST(BlowfishTest, EcbMatchesOpensslBothDirections) {
    const std::vector<std::uint8_t> key = RandomBytes(16, 30);
    const CBlowfish cipher = Keyed(key);
    const std::vector<std::uint8_t> plain = RandomBytes(8 * 45, 31);
    std::vector<std::uint8_t> data = plain;
    ASSERT_TRUE(cipher.EncryptEcb(data.data(), data.data(), data.size()));
    // ECB takes no IV, so an empty one is passed.
    EXPECT_EQ(data, OpensslBlowfish("bf-ecb", false, key, {}, plain));
    // Random bytes serve as cipher text here, so decryption is checked on input that CBlowfish did
    // not produce.
    const std::vector<std::uint8_t> foreign = RandomBytes(8 * 45, 32);
    std::vector<std::uint8_t> decrypted(foreign.size());
    ASSERT_TRUE(cipher.DecryptEcb(foreign.data(), decrypted.data(), foreign.size()));
    EXPECT_EQ(decrypted, OpensslBlowfish("bf-ecb", true, key, {}, foreign));
}

// A file is deciphered piece by piece (or in two halves on two threads); carrying the chain
// from piece to piece must give the same result as one pass.
TEST(BlowfishTest, CarriedChainContinuesAcrossPieces) {
    const std::vector<std::uint8_t> key = RandomBytes(20, 40);
    const CBlowfish cipher = Keyed(key);
    const std::vector<std::uint8_t> plain = RandomBytes(8 * 1001, 41);
    CBlowfish::Vector vector;
    const auto iv = RandomBytes(8, 42);
    std::copy(iv.begin(), iv.end(), vector.begin());

    std::vector<std::uint8_t> encrypted = plain;
    CBlowfish::Vector chain = vector;
    ASSERT_TRUE(cipher.EncryptCbc(encrypted.data(), encrypted.data(), encrypted.size(), chain));

    std::vector<std::uint8_t> pieces = encrypted;
    chain = vector;
    // Piece sizes run 8, 32, 104, 320, 168 and so on. The modulus 800 is a multiple of 8, so every
    // piece stays a whole number of blocks. Because 8008 is also a multiple of 8, the clipped last
    // piece is as well.
    for (std::size_t offset = 0, piece = 8; offset < pieces.size();
         offset += piece, piece = piece * 3 % 800 + 8) {
        const std::size_t length = std::min(piece, pieces.size() - offset);
        // A new cipher for each piece shows that only the carried chain links the pieces.
        CBlowfish fresh = Keyed(key);
        ASSERT_TRUE(fresh.DecryptCbc(pieces.data() + offset, pieces.data() + offset, length, chain));
        EXPECT_TRUE(std::equal(chain.begin(), chain.end(), encrypted.begin() + offset + length - 8));
    }
    EXPECT_EQ(pieces, plain);

    std::vector<std::uint8_t> halves = encrypted;
    const std::size_t half = 8 * 500;
    CBlowfish::Vector secondChain;
    // The chain for the second half is cipher block 499, bytes 3992 to 3999, taken from the
    // untouched copy.
    std::copy(encrypted.begin() + half - 8, encrypted.begin() + half, secondChain.begin());
    CBlowfish::Vector firstChain = vector;
    ASSERT_TRUE(
        cipher.DecryptCbc(halves.data() + half, halves.data() + half, halves.size() - half, secondChain));
    ASSERT_TRUE(cipher.DecryptCbc(halves.data(), halves.data(), half, firstChain));
    EXPECT_EQ(halves, plain);
}

TEST(BlowfishTest, CbcRoundTripWithFreshVectorsDiffersEachTime) {
    const CBlowfish cipher = Keyed(RandomBytes(16, 50));
    const std::vector<std::uint8_t> plain = RandomBytes(40, 51);
    std::vector<std::uint8_t> first(plain.size());
    std::vector<std::uint8_t> second(plain.size());
    CBlowfish::Vector firstVector;
    CBlowfish::Vector secondVector;
    // The vectors start unset. In CBC mode EncryptBlocks writes the starting vector it chose into
    // firstVector, and the decryptions below use that vector to recover the text.
    ASSERT_TRUE(cipher.EncryptBlocks(plain.data(), first.data(), plain.size(), firstVector, CBlowfish::eCBC));
    ASSERT_TRUE(
        cipher.EncryptBlocks(plain.data(), second.data(), plain.size(), secondVector, CBlowfish::eCBC));
    EXPECT_NE(firstVector, secondVector);
    EXPECT_NE(first, second);

    std::vector<std::uint8_t> back(plain.size());
    ASSERT_TRUE(cipher.DecryptBlocks(first.data(), back.data(), back.size(), firstVector, CBlowfish::eCBC));
    EXPECT_EQ(back, plain);
    ASSERT_TRUE(
        cipher.DecryptBlocks(second.data(), second.data(), second.size(), secondVector, CBlowfish::eCBC));
    EXPECT_EQ(second, plain);
}

// Reads the two bytes at offset as a little-endian 16-bit value.
std::uint32_t Low16(const CBlowfish::Vector& v, int offset) {
    return static_cast<std::uint32_t>(v[offset] | (v[offset + 1] << 8));
}

TEST(BlowfishTest, FreshVectorLayout) {
    // Taken before and after the loop, these bound the timestamp that each vector must carry.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    std::vector<CBlowfish::Vector> vectors;
    for (int i = 0; i < 200; ++i)
        vectors.push_back(CBlowfish::MakeFreshVector());
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));

    std::set<std::uint32_t> middles;
    for (const CBlowfish::Vector& v : vectors) {
        // Bytes 0 to 3 are read as a little-endian 32-bit timestamp. v[3] is widened before the
        // shift by 24 because, as a promoted int, a byte of 128 or more would shift into the sign
        // bit.
        const std::uint32_t t = v[0] | (v[1] << 8) | (v[2] << 16) | (static_cast<std::uint32_t>(v[3]) << 24);
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
        // Bytes 4 and 5 are collected. More than 150 distinct values among 200 vectors shows that
        // this field varies from vector to vector.
        middles.insert(Low16(v, 4));
    }
    // g = random (0..32767) + counter, and the counter grows by one per vector.
    EXPECT_GT(middles.size(), 150u);
}

}  // namespace
}  // namespace wendra
