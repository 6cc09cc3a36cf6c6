// The decrypt source: the configuration's byte format (4-byte length, Blowfish-ECB, 4-byte length,
// zlib) and the ways a damaged or foreign file fails.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/ConfigFixture.h"
#include "config/WendraProviderDecryptSource.h"
#include "core/WendraData.h"
#include "support/TempDir.h"
#include "util/Blowfish.h"
#include "util/HexCoding.h"

namespace wendra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small, well-formed document with one global property. The round-trip tests compare the
// decrypted bytes to it exactly, and the provider test reads the property back.
const std::string kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><property name=\"Application.Name\" "
    "value=\"Blob\"/></root>\n";

// A buffer of 4 + size bytes that starts with the little-endian length.
Bytes WithLengthPrefix(std::uint32_t length, std::size_t size) {
    // The buffer is zero-filled so that callers can write their payload after the four prefix
    // bytes. For example, length 0x0102 gives 02 01 00 00 as the first four bytes.
    Bytes out(4 + size, 0);
    // Little-endian: byte i takes bits 8*i to 8*i+7, so the least significant byte comes first.
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return out;
}

// The format built from its parts (zlib and the cipher directly), independent of the chain.
Bytes Compress(const std::string& plain, std::uint32_t storedLength) {
    // compressBound gives zlib's worst-case output size, so the buffer is always large enough.
    // compress then writes the real output size back into size.
    uLongf size = compressBound(plain.size());
    Bytes out = WithLengthPrefix(storedLength, size);
    // The stored length is passed separately from the real size, so the damage cases can write a
    // prefix that disagrees with what inflating produces.
    EXPECT_EQ(compress(out.data() + 4, &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size()),
              Z_OK);
    // Trims the spare room left by compressBound down to the prefix plus the bytes zlib actually
    // wrote.
    out.resize(4 + size);
    return out;
}

Bytes Encrypt(const Bytes& plain, std::string_view keyHex, std::uint32_t storedLength) {
    CBlowfish cipher;
    const Bytes key = HexToBytes(keyHex);
    EXPECT_TRUE(cipher.SetKey(key));
    // Rounds up to the 8-byte Blowfish block, padding with zeros: 13 bytes become 16, 16 stay 16,
    // and 0 stays 0. The memcpy is skipped for empty input.
    Bytes padded((plain.size() + 7) / 8 * 8, 0);
    if (!plain.empty()) std::memcpy(padded.data(), plain.data(), plain.size());
    // The prefix holds the caller's length, not the padded size, so the prefix and the cipher text
    // length can differ by up to 7 bytes.
    Bytes out = WithLengthPrefix(storedLength, padded.size());
    EXPECT_TRUE(cipher.EncryptEcb(padded.data(), out.data() + 4, padded.size()));
    return out;
}

// In the undamaged format both prefixes carry true lengths: the inner one holds the plain document
// size, and the outer one holds the compressed size before padding.
Bytes Seal(const std::string& plain, std::string_view keyHex = CWendraProvider::kConfigurationKey) {
    const Bytes compressed = Compress(plain, static_cast<std::uint32_t>(plain.size()));
    return Encrypt(compressed, keyHex, static_cast<std::uint32_t>(compressed.size()));
}

// An inner source over fixed bytes that counts how often it is closed.
class CountingSource : public CDataProviderSource {
public:
    // closes points to a counter owned by the test, so it can still be read after the source has
    // been handed over through unique_ptr.
    explicit CountingSource(Bytes bytes, int* closes) : bytes_(std::move(bytes)), closes_(closes) {}
    bool Open() override {
        open_ = true;
        return true;
    }
    bool Close() override {
        ++*closes_;
        open_ = false;
        return true;
    }
    // GetData answers false until Open has been called, and again after Close, so a decrypt source
    // that reads without opening the inner source fails.
    bool GetData(std::span<const std::uint8_t>& data) override {
        if (!open_) return false;
        // The span points into bytes_ and is valid only while this source lives.
        data = bytes_;
        return true;
    }

private:
    Bytes bytes_;
    int* closes_;
    bool open_ = false;
};

// Seal builds the format with zlib and the cipher directly rather than through CTransformChain, so
// a matching document shows that the decrypt source agrees with the parts themselves and not only
// with the chain that SealConfiguration uses.
TEST(DecryptSource, DecryptsTheFormatBuiltFromItsParts) {
    int closes = 0;
    CWendraProviderDecryptSource source(std::make_unique<CountingSource>(Seal(kDocument), &closes),
                                        std::string(CWendraProvider::kConfigurationKey));
    ASSERT_TRUE(source.Open());
    std::span<const std::uint8_t> data;
    ASSERT_TRUE(source.GetData(data));
    EXPECT_EQ(std::string(data.begin(), data.end()), kDocument);
    EXPECT_EQ(closes, 1);  // the inner source is closed once its bytes are read
}

// A mixed-case key text must still decrypt the document sealed with the default key, so hex digits
// have to be read without regard to case.
TEST(DecryptSource, KeyTextDigitsOfEitherCase) {
    int closes = 0;
    CWendraProviderDecryptSource source(std::make_unique<CountingSource>(Seal(kDocument), &closes),
                                        "9e2b47d1C08A35f6e71b2c4d8a906f3e");
    ASSERT_TRUE(source.Open());
    std::span<const std::uint8_t> data;
    ASSERT_TRUE(source.GetData(data));
    EXPECT_EQ(std::string(data.begin(), data.end()), kDocument);
}

TEST(DecryptSource, BlankInsideTheKeyTextShiftsThePairs) {
    int closes = 0;
    // The blank is skipped inside its pair: "9 " is 0x09, and every later pair moves by one.
    CWendraProviderDecryptSource source(std::make_unique<CountingSource>(Seal(kDocument), &closes),
                                        "9 E2B47D1C08A35F6E71B2C4D8A906F3E");
    ASSERT_TRUE(source.Open());
    std::span<const std::uint8_t> data;
    // Open still succeeds; the shifted key shows up only when the data is read.
    EXPECT_FALSE(source.GetData(data));
}

// Each case carries the name used for its test and a generator that builds its bytes only when the
// test calls it.
struct DamageCase {
    const char* name;
    std::function<Bytes()> make;
};

// Overwrites the first four bytes with a new little-endian length and leaves the payload as
// sealed. The input must hold at least four bytes.
Bytes WithLength(Bytes bytes, std::uint32_t length) {
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    return bytes;
}

// A function-local static, so that INSTANTIATE_TEST_SUITE_P can size the range and name the cases
// without depending on the order of static initialisation.
const std::vector<DamageCase>& DamageCases() {
    static const std::vector<DamageCase> cases = {
        {"WrongKey", [] { return Seal(kDocument, "00112233445566778899AABBCCDDEEFF"); }},
        {"TruncatedByOneByte",
         [] {
             Bytes b = Seal(kDocument);
             return Bytes(b.begin(), b.end() - 1);
         }},
        {"OnlyTheLength",
         [] {
             // A prefix that claims 8 bytes of cipher text, with none after it.
             return Bytes{8, 0, 0, 0};
         }},
        {"ThreeBytes",
         [] {
             // Too short to hold even the 4-byte prefix.
             return Bytes{1, 0, 0};
         }},
        {"Empty", [] { return Bytes{}; }},
        {"StoredLengthZero", [] { return WithLength(Seal(kDocument), 0); }},
        {"StoredLengthBeyondData",
         [] {
             Bytes b = Seal(kDocument);
             // The claimed length exceeds the whole file, prefix included, by 8 bytes.
             return WithLength(b, static_cast<std::uint32_t>(b.size() + 8));
         }},
        {"NotZlib",
         [] {
             const std::string garbage = "this is not a zlib stream at all";
             // The outer layer is valid, so the failure has to come from inflating 32 bytes that
             // are not zlib data; the inner prefix of 100 does not matter.
             Bytes plain = WithLengthPrefix(100, garbage.size());
             std::copy(garbage.begin(), garbage.end(), plain.begin() + 4);
             return Encrypt(plain, CWendraProvider::kConfigurationKey,
                            static_cast<std::uint32_t>(plain.size()));
         }},
        {"InflatedLengthLargerThanStored",
         [] {
             // The inner stored length is one byte short of what inflating yields.
             const Bytes compressed = Compress(kDocument, static_cast<std::uint32_t>(kDocument.size() - 1));
             return Encrypt(compressed, CWendraProvider::kConfigurationKey,
                            static_cast<std::uint32_t>(compressed.size()));
         }},
        {"InflatedLengthSmallerThanStored",
         [] {
             // The inner stored length is one byte more than what inflating yields.
             const Bytes compressed = Compress(kDocument, static_cast<std::uint32_t>(kDocument.size() + 1));
             return Encrypt(compressed, CWendraProvider::kConfigurationKey,
                            static_cast<std::uint32_t>(compressed.size()));
         }},
        {"ZlibStreamCut",
         [] {
             Bytes compressed = Compress(kDocument, static_cast<std::uint32_t>(kDocument.size()));
             // Cuts the last six bytes, including zlib's trailing 4-byte Adler-32 checksum. The
             // outer length is recomputed, so only inflating sees the damage.
             compressed.erase(compressed.end() - 6, compressed.end());
             return Encrypt(compressed, CWendraProvider::kConfigurationKey,
                            static_cast<std::uint32_t>(compressed.size()));
         }},
    };
    return cases;
}

class DecryptDamage : public ::testing::TestWithParam<std::size_t> {};

// Every failing path, not only success, must close the inner source exactly once.
TEST_P(DecryptDamage, SourceAnswersFalseAndClosesTheInnerSource) {
    const DamageCase& c = DamageCases()[GetParam()];
    SCOPED_TRACE(c.name);
    int closes = 0;
    CWendraProviderDecryptSource source(std::make_unique<CountingSource>(c.make(), &closes),
                                        std::string(CWendraProvider::kConfigurationKey));
    ASSERT_TRUE(source.Open());
    std::span<const std::uint8_t> data;
    EXPECT_FALSE(source.GetData(data));
    EXPECT_EQ(closes, 1);
}

// The same bytes go through the whole load path: written to a temporary file and named as the
// configuration, they must make InitializeProvider refuse.
TEST_P(DecryptDamage, ProviderInitializeFails) {
    const DamageCase& c = DamageCases()[GetParam()];
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    CWendraData data;
    data.SetConfigurationFile(test::WriteBytes(dir, "configuration.bin", c.make()));
    EXPECT_FALSE(data.InitializeProvider());
}

// Range excludes its end, so the indices run from 0 to size-1. The name lambda uses the case name
// as the test suffix, which GoogleTest requires to contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, DecryptDamage, ::testing::Range<std::size_t>(0, DamageCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(DamageCases()[info.param].name);
                         });

struct DocumentCase {
    const char* name;
    std::string document;
};

class DecryptedDocument : public ::testing::TestWithParam<DocumentCase> {};

// These documents are sealed correctly, so decryption succeeds and the failure must come from
// parsing the XML.
TEST_P(DecryptedDocument, DamagedDocumentFailsInitialize) {
    test::TempDir dir;
    CWendraData data;
    data.SetConfigurationFile(test::WriteBytes(dir, "configuration.bin", Seal(GetParam().document)));
    EXPECT_FALSE(data.InitializeProvider());
}

// NotUtf8 has lead byte 0xC3 followed by 0x28, which is not a continuation byte. NotWellFormed
// leaves property unclosed.
INSTANTIATE_TEST_SUITE_P(
    Table, DecryptedDocument,
    ::testing::Values(DocumentCase{"NotWellFormed", "<root><property name=\"a\"></root>"},
                      DocumentCase{"NotUtf8", "<root><property name=\"\xC3\x28\"/></root>"},
                      DocumentCase{"NotXml", "plain text"}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) { return info.param.name; });

// Seals through CTransformChain in the fixture, so this checks that the chain's output loads like
// the hand-built format.
TEST(DecryptSource, ChainSealedFileLoadsThroughTheProvider) {
    test::TempDir dir;
    CWendraData data;
    data.SetConfigurationFile(test::WriteSealedConfiguration(dir, kDocument));
    ASSERT_TRUE(data.InitializeProvider());
    std::string name;
    EXPECT_TRUE(data.GetProperty("Application.Name", name));
    EXPECT_EQ(name, "Blob");
}

}  // namespace
}  // namespace wendra
