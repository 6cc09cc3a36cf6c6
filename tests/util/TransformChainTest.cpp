/*
 * CTransformChain runs a list of operations over a byte buffer, each step's output feeding the
 * next. It reports failure through Run's result and a numeric error field. These tests cover
 * copying, Blowfish encryption and zlib compression with a stored length, hex and Base64 text as
 * UTF-16LE, code-page conversion, files, program resources and resource bundle files. Cases holds
 * single runs with their expected error. Later tests check the byte formats against openssl,
 * Python's zlib and a hand-built bundle, and check how files are replaced.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <optional>

#include "PeerTools.h"
#include "util/ResourceBundle.h"
#include "util/TransformChain.h"

namespace wendra {
namespace {

using test::Bytes;
using test::RandomBytes;
using test::ReadFileBytes;
using test::RunShell;
using test::ShellQuote;
using test::TempDir;
using test::Text;
using test::WriteFileBytes;
using Buffer = std::vector<std::uint8_t>;

// ASCII text as the chain's UTF-16LE bytes.
Buffer U16(std::string_view ascii) {
    // Each character becomes one code unit: its byte, then a zero high byte, so "A1" gives 41 00
    // 31 00.
    Buffer out;
    for (char c : ascii) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

Buffer LengthPrefixed(std::uint32_t length, const Buffer& rest) {
    Buffer out(4 + rest.size());
    // The length goes into four bytes, low byte first, ahead of rest, so 5 gives 05 00 00 00.
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<std::uint8_t>(length >> (8 * k));
    std::copy(rest.begin(), rest.end(), out.begin() + 4);
    return out;
}

Buffer ZlibCompress(const Buffer& data) {
    // compressBound gives the most compress may need. The buffer is then cut to the size that
    // compress writes back into size.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Buffer out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

// The key used by Encrypted and the default key of each Case. The hex text in
// ConfigurationDocumentRoundTrip decodes to these same bytes.
const Buffer kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                     0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};

Buffer Encrypted(const Buffer& plain) {
    // Encrypts with kKey alone, giving the stored-length prefix followed by the cipher text, which
    // the decrypt cases then alter.
    CTransformChain chain(eEncrypt);
    chain.key = kKey;
    Buffer out;
    EXPECT_TRUE(chain.Run(plain, out));
    return out;
}

// Describes one run. ok and error are Run's expected result and the error field afterwards.
// codePage is set as both the input and the output code page.
struct Case {
    const char* name;
    std::vector<eTransform> operations;
    Buffer input;
    bool ok;
    std::int32_t error;
    std::optional<Buffer> output;  // checked when given
    Buffer key = kKey;
    // The UTF-8 conversions succeed under this default. The ANSI case passes 0, and the failing
    // cases pass pages the chain does not accept.
    std::uint32_t codePage = 65001;
};

std::vector<Case> Cases() {
    const Buffer twelve = Encrypted(Bytes("hello"));  // 4 + 8 bytes, stored length 5
    Buffer stored0 = twelve;
    // Only the lowest byte of the stored length changes, giving 0 or 20. Both 20 and 0xFFFFFFFF
    // exceed the 8 cipher bytes, and 0 gives its own error.
    stored0[0] = 0;
    Buffer stored20 = twelve;
    stored20[0] = 20;
    Buffer storedMax = twelve;
    storedMax[0] = storedMax[1] = storedMax[2] = storedMax[3] = 0xFF;
    const Buffer packed = ZlibCompress(Bytes("compressible compressible compressible"));
    // u is 38, the uncompressed length the eUncompress prefix must match. One more gives error 5
    // and one less gives error 4.
    const auto u =
        static_cast<std::uint32_t>(std::string_view("compressible compressible compressible").size());
    Buffer truncatedStream = LengthPrefixed(u, packed);
    // Dropping the last six bytes cuts the zlib stream short while its prefix still claims 38
    // bytes.
    truncatedStream.resize(truncatedStream.size() - 6);

    // Each entry gives name, operations, input, expected result, expected error, and the expected
    // output or nullopt, then optionally a key and a code page. Several failures leave error at 0,
    // so Run's result is their only sign. Buffer{} on a failure means the output filler must be
    // emptied.
    return {
        {"unknown operation 16", {static_cast<eTransform>(16)}, Bytes("x"), false, 2, Buffer{}},
        {"unknown negative operation", {static_cast<eTransform>(-1)}, Bytes("x"), false, 2, Buffer{}},
        {"none succeeds with no output", {eNone}, Bytes("abc"), true, 0, Buffer{}},
        {"copy", {eCopy}, Bytes("abc"), true, 0, Bytes("abc")},
        {"copy of nothing", {eCopy}, {}, true, 0, Buffer{}},

        {"decrypt stored length 5", {eDecrypt}, twelve, true, 0, Bytes("hello")},
        {"decrypt stored length 0", {eDecrypt}, stored0, false, 9, std::nullopt},
        {"decrypt stored length 20", {eDecrypt}, stored20, false, 30, std::nullopt},
        {"decrypt stored length 0xFFFFFFFF", {eDecrypt}, storedMax, false, 30, std::nullopt},
        {"decrypt of 3 bytes", {eDecrypt}, Buffer{1, 0, 0}, false, 0, Buffer{}},
        {"decrypt of nothing", {eDecrypt}, {}, false, 0, Buffer{}},
        {"decrypt with empty key", {eDecrypt}, twelve, false, 8, Buffer{}, Buffer{}},
        {"decrypt ignores bytes beyond the cipher text",
         {eDecrypt},
         [&] {
             // Copies the valid cipher text and appends one byte past its end, which must not
             // change the decrypted result.
             Buffer b = twelve;
             b.push_back(0xEE);
             return b;
         }(),
         true,
         0,
         Bytes("hello")},
        {"encrypt of nothing", {eEncrypt}, {}, false, 0, Buffer{}},
        {"encrypt with empty key", {eEncrypt}, Bytes("abc"), false, 6, Buffer{}, Buffer{}},
        {"encrypt then decrypt", {eEncrypt, eDecrypt}, Bytes("hello"), true, 0, Bytes("hello")},

        {"uncompress",
         {eUncompress},
         LengthPrefixed(u, packed),
         true,
         0,
         Bytes("compressible compressible compressible")},
        {"uncompress stored length too large",
         {eUncompress},
         LengthPrefixed(u + 1, packed),
         false,
         5,
         std::nullopt},
        {"uncompress stored length too small",
         {eUncompress},
         LengthPrefixed(u - 1, packed),
         false,
         4,
         std::nullopt},
        {"uncompress stored length 0xFFFFFFFF",
         {eUncompress},
         LengthPrefixed(0xFFFFFFFF, packed),
         false,
         5,
         std::nullopt},
        {"uncompress of a damaged stream",
         {eUncompress},
         LengthPrefixed(5, Bytes("not zlib data")),
         false,
         4,
         std::nullopt},
        {"uncompress of a truncated stream", {eUncompress}, truncatedStream, false, 4, std::nullopt},
        {"uncompress of 3 bytes", {eUncompress}, Buffer{1, 2, 3}, false, 0, Buffer{}},
        {"compress then uncompress nothing", {eCompress, eUncompress}, {}, true, 0, Buffer{}},

        {"from hex 0A1b", {eFromHex}, U16("0A1b"), true, 0, Buffer{0x0A, 0x1B}},
        {"from hex blank then 7", {eFromHex}, U16(" 7"), true, 0, Buffer{0x07}},
        {"from hex 7 then blank", {eFromHex}, U16("7\t"), true, 0, Buffer{0x07}},
        {"from hex G1", {eFromHex}, U16("G1"), true, 0, Buffer{0x00}},
        {"from hex 1G", {eFromHex}, U16("1G"), true, 0, Buffer{0x01}},
        {"from hex plus sign is no digit", {eFromHex}, U16("+7"), true, 0, Buffer{0x00}},
        {"from hex single character", {eFromHex}, U16("A"), true, 0, Buffer{}},
        {"from hex odd last byte", {eFromHex}, Buffer{'a', 0, 'b', 0, 'c'}, true, 0, Buffer{0xAB}},
        {"from hex of nothing", {eFromHex}, {}, true, 0, Buffer{}},
        {"from hex non-ASCII unit", {eFromHex}, Buffer{'1', 0, 0x31, 0xFF}, true, 0, Buffer{0x01}},
        {"to hex", {eToHex}, Buffer{0xAB, 0x01}, true, 0, U16("ab01")},
        {"to hex of nothing", {eToHex}, {}, true, 0, Buffer{}},
        {"to hex and back", {eToHex, eFromHex}, Buffer{0x00, 0xFF, 0x7F}, true, 0, Buffer{0x00, 0xFF, 0x7F}},

        {"to Base64", {eToBase64}, Bytes("Man"), true, 0, U16("TWFu")},
        {"to Base64 of nothing", {eToBase64}, {}, true, 0, Buffer{}},
        {"from Base64", {eFromBase64}, U16("TWE="), true, 0, Bytes("Ma")},
        {"from Base64 of nothing", {eFromBase64}, {}, true, 0, Buffer{}},
        {"from Base64 of malformed text", {eFromBase64}, U16("TWE"), false, 0, Buffer{}},
        {"from Base64 with a non-ASCII unit",
         {eFromBase64},
         Buffer{'T', 0, 'W', 0, 'E', 0x01, 'u', 0},
         false,
         0,
         Buffer{}},

        {"wide to UTF-8",
         {eWideToMultiByte},
         Buffer{'A', 0, 0xE4, 0, 0x3D, 0xD8, 0x00, 0xDE},
         true,
         0,
         Bytes("A\xC3\xA4\xF0\x9F\x98\x80")},
        {"wide to UTF-8 ignores an odd last byte",
         {eWideToMultiByte},
         Buffer{'h', 0, 'i', 0, 'X'},
         true,
         0,
         Bytes("hi")},
        {"wide to ANSI", {eWideToMultiByte}, U16("abc"), true, 0, Bytes("abc"), kKey, 0},
        {"wide to multi-byte of nothing", {eWideToMultiByte}, {}, false, 20, Buffer{}},
        {"wide to multi-byte of a lone surrogate",
         {eWideToMultiByte},
         Buffer{'a', 0, 0x00, 0xD8},
         false,
         20,
         Buffer{}},
        {"wide to an unknown code page", {eWideToMultiByte}, U16("abc"), false, 20, Buffer{}, kKey, 1252},
        {"UTF-8 to wide",
         {eMultiByteToWide},
         Bytes("A\xC3\xA4\xF0\x9F\x98\x80"),
         true,
         0,
         Buffer{'A', 0, 0xE4, 0, 0x3D, 0xD8, 0x00, 0xDE}},
        {"multi-byte to wide of nothing", {eMultiByteToWide}, {}, false, 22, Buffer{}},
        {"multi-byte to wide of invalid UTF-8", {eMultiByteToWide}, Bytes("a\xC0\x80"), false, 22, Buffer{}},
        {"multi-byte from an unknown code page",
         {eMultiByteToWide},
         Bytes("abc"),
         false,
         22,
         Buffer{},
         kKey,
         850},

        {"a failing first step stops the run", {eDecrypt, eCopy}, stored20, false, 30, Buffer{}},
        {"a failing second step hands back its own output",
         {eCopy, eFromBase64},
         U16("!!!!"),
         false,
         0,
         Buffer{}},
    };
}

// Each case gets a fresh chain, because a chain's error survives later runs and would leak into
// the next case.
TEST(TransformChainTest, OperationsAndErrorCodes) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        CTransformChain chain;
        chain.operations = c.operations;
        chain.key = c.key;
        chain.inputCodePage = c.codePage;
        chain.outputCodePage = c.codePage;
        // The 0xEE filler lets an expected Buffer{} prove that Run emptied the output rather than
        // leaving it alone.
        Buffer output{0xEE, 0xEE};
        EXPECT_EQ(chain.Run(c.input.data(), c.input.size(), output), c.ok);
        EXPECT_EQ(chain.error, c.error);
        if (c.output) {
            EXPECT_EQ(output, *c.output);
        }
    }
}

TEST(TransformChainTest, NoOperationsLeavesTheOutputAlone) {
    // Both arguments are eNone, which the constructor drops, so no operations remain.
    CTransformChain chain(eNone, eNone);
    EXPECT_TRUE(chain.operations.empty());
    Buffer output{1, 2, 3};
    // With no operations, Run fails with error 1 and, unlike a failing operation, leaves the
    // output untouched.
    EXPECT_FALSE(chain.Run(Bytes("abc"), output));
    EXPECT_EQ(chain.error, 1);
    EXPECT_EQ(output, (Buffer{1, 2, 3}));
}

TEST(TransformChainTest, ConstructorSkipsZeroOperations) {
    // eNone is dropped wherever it stands, and the other operations keep their order.
    EXPECT_EQ(CTransformChain(eNone, eCopy).operations, (std::vector<eTransform>{eCopy}));
    EXPECT_EQ(CTransformChain(eDecrypt, eUncompress).operations,
              (std::vector<eTransform>{eDecrypt, eUncompress}));
}

TEST(TransformChainTest, ErrorIsNeverClearedByALaterRun) {
    CTransformChain chain(eDecrypt);
    chain.key = kKey;
    Buffer output;
    // A stored length of 0 ahead of one 8-byte block gives error 9, as in the Cases entry.
    EXPECT_FALSE(chain.Run(Buffer{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, output));
    EXPECT_EQ(chain.error, 9);
    EXPECT_TRUE(chain.Run(Encrypted(Bytes("again")), output));
    EXPECT_EQ(Text(output), "again");
    // The second run succeeds, yet the error stays 9: a success never writes the field, so it
    // cannot show the latest result.
    EXPECT_EQ(chain.error, 9);
}

TEST(TransformChainTest, InputBeyondTheSigned32BitRangeIsRefused) {
    const std::uint8_t byte = 0;
    CTransformChain chain(eCopy);
    Buffer output{1};
    // The length is checked before a single byte is read.
    EXPECT_FALSE(chain.Run(&byte, std::size_t{0x80000000}, output));
    // 0x80000000 is 2^31, one past INT32_MAX. The run fails with error 27, and the output filler
    // is emptied.
    EXPECT_EQ(chain.error, 27);
    EXPECT_TRUE(output.empty());
}

TEST(TransformChainTest, ConfigurationDocumentRoundTrip) {
    Buffer document = Bytes("<?xml version=\"1.0\" encoding=\"utf-8\"?><Configuration>");
    // 500 near-identical entries make the document compress well, which the check for under a
    // quarter of the size relies on.
    for (int i = 0; i < 500; ++i) {
        const std::string entry = "<Value name=\"Key" + std::to_string(i) + "\">x</Value>";
        document.insert(document.end(), entry.begin(), entry.end());
    }
    // Compress runs before encrypt, so unpack has to decrypt before it uncompresses.
    CTransformChain pack(eCompress, eEncrypt);
    pack.key = kKey;
    Buffer packed;
    ASSERT_TRUE(pack.Run(document, packed));
    EXPECT_LT(packed.size(), document.size() / 4);

    CTransformChain keyChain(eFromHex);
    Buffer key;
    // The hex digits come in mixed case as UTF-16LE text and decode to the sixteen key bytes.
    ASSERT_TRUE(keyChain.Run(U16("0123456789abcdefF0E1D2C3B4A59687"), key));
    ASSERT_EQ(key, kKey);

    CTransformChain unpack(eDecrypt, eUncompress);
    // SetKey hands the key over here, where the other tests assign key directly.
    unpack.SetKey(key);
    Buffer unpacked;
    ASSERT_TRUE(unpack.Run(packed, unpacked));
    EXPECT_EQ(unpacked, document);

    CTransformChain toWide(eMultiByteToWide);
    toWide.inputCodePage = 65001;
    Buffer wide;
    ASSERT_TRUE(toWide.Run(unpacked, wide));
    // The document is ASCII, so its UTF-16LE form is each byte followed by a zero, which is what
    // U16 builds.
    EXPECT_EQ(wide, U16(Text(document)));
}

// The cipher part of eEncrypt is plain Blowfish-ECB of the zero-padded input.
TEST(TransformChainTest, EncryptAgreesWithOpensslEcb) {
    const Buffer plain = RandomBytes(1003, 5);
    // The 1003 bytes are padded with zeros to 1008, the next multiple of the 8-byte block, behind
    // a 4-byte prefix.
    const Buffer out = Encrypted(plain);
    ASSERT_EQ(out.size(), 4u + 1008u);
    // The prefix holds the plain length 1003, that is 0x03EB, low byte first.
    EXPECT_EQ(Buffer(out.begin(), out.begin() + 4), (Buffer{0xEB, 0x03, 0, 0}));
    Buffer padded = plain;
    padded.resize(1008, 0);
    // openssl deciphers our cipher text into the padded plain text, padding included.
    EXPECT_EQ(test::OpensslBlowfish("bf-ecb", true, kKey, {}, Buffer(out.begin() + 4, out.end())), padded);

    // And openssl's cipher text, given our prefix, deciphers with eDecrypt.
    const Buffer foreign = test::OpensslBlowfish("bf-ecb", false, kKey, {}, padded);
    CTransformChain chain(eDecrypt);
    chain.key = kKey;
    Buffer back;
    // openssl's cipher text of the padded data comes back as exactly 1003 bytes, because the
    // stored length drops the padding.
    ASSERT_TRUE(chain.Run(LengthPrefixed(1003, foreign), back));
    EXPECT_EQ(back, plain);
}

std::string PythonZlib(const std::string& function, const std::filesystem::path& in,
                       const std::filesystem::path& out) {
    // Python reads the file named by argv[1], applies zlib.compress or zlib.decompress, and writes
    // the file named by argv[2]. The paths are quoted because the command goes through a shell.
    const std::string command = "python3 -c 'import sys, zlib; open(sys.argv[2], \"wb\").write(zlib." +
                                function + "(open(sys.argv[1], \"rb\").read()))' " + ShellQuote(in.string()) +
                                " " + ShellQuote(out.string());
    EXPECT_EQ(RunShell(command), 0) << command;
    // The result is whatever the output file holds. A failed command fails the EXPECT above but
    // does not stop the test.
    return ReadFileBytes(out);
}

TEST(TransformChainTest, CompressAgreesWithZlibOfPython) {
    TempDir dir;
    Buffer data;
    for (int i = 0; i < 20000; ++i)
        data.push_back(static_cast<std::uint8_t>("wendra"[i % 6] + i / 1000));

    CTransformChain chain(eCompress);
    Buffer packed;
    ASSERT_TRUE(chain.Run(data, packed));
    ASSERT_GT(packed.size(), 6u);
    // 20000 is 0x4E20, stored low byte first as 20 4E 00 00. The zlib stream begins right after
    // this prefix.
    EXPECT_EQ(Buffer(packed.begin(), packed.begin() + 4), (Buffer{0x20, 0x4E, 0, 0}));
    EXPECT_EQ(packed[4], 0x78) << "zlib header";
    // Only the bytes after the prefix go to Python, because the prefix is not part of the zlib
    // format.
    WriteFileBytes(dir / "packed", Text(Buffer(packed.begin() + 4, packed.end())));
    EXPECT_EQ(PythonZlib("decompress", dir / "packed", dir / "plain"), Text(data));

    WriteFileBytes(dir / "data", Text(data));
    const Buffer foreign = Bytes(PythonZlib("compress", dir / "data", dir / "foreign"));
    CTransformChain unpack(eUncompress);
    Buffer back;
    // Python's stream needs our 4-byte length in front before eUncompress will take it.
    ASSERT_TRUE(unpack.Run(LengthPrefixed(static_cast<std::uint32_t>(data.size()), foreign), back));
    EXPECT_EQ(back, data);
}

TEST(TransformChainTest, WriteFileAndReadFile) {
    TempDir dir;
    const Buffer data = RandomBytes(100000, 9);
    CTransformChain write(eWriteFile);
    write.outputFilePath = (dir / "out.bin").string();
    Buffer copy;
    // eWriteFile writes the file and also passes its input through as its output.
    ASSERT_TRUE(write.Run(data, copy));
    EXPECT_EQ(copy, data);
    EXPECT_EQ(ReadFileBytes(dir / "out.bin"), Text(data));

    // Replacing keeps the file's permissions and leaves no temporary file behind.
    ::chmod((dir / "out.bin").c_str(), 0640);
    ASSERT_TRUE(write.Run(Bytes("short"), copy));
    EXPECT_EQ(ReadFileBytes(dir / "out.bin"), "short");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.bin").c_str(), &st), 0);
    // Only the permission bits are compared, and 0640 must survive the rewrite.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Exactly one entry remains: out.bin itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    CTransformChain read(eReadFile);
    read.inputFilePath = (dir / "out.bin").string();
    Buffer content;
    // eReadFile ignores its input and yields the file's current content.
    ASSERT_TRUE(read.Run(Bytes("input is ignored"), content));
    EXPECT_EQ(Text(content), "short");
}

TEST(TransformChainTest, WriteFileOfNothingCreatesAnEmptyFile) {
    TempDir dir;
    CTransformChain write(eWriteFile);
    write.outputFilePath = (dir / "empty").string();
    Buffer output{1};
    // A null pointer with size 0 counts as empty input, not as an error.
    ASSERT_TRUE(write.Run(nullptr, 0, output));
    // The filler byte is replaced by the empty pass-through.
    EXPECT_TRUE(output.empty());
    ASSERT_TRUE(std::filesystem::exists(dir / "empty"));
    EXPECT_EQ(std::filesystem::file_size(dir / "empty"), 0u);
}

TEST(TransformChainTest, FileErrors) {
    TempDir dir;
    struct FileCase {
        const char* name;
        eTransform operation;
        std::filesystem::path path;
        std::int32_t error;
    };
    const FileCase cases[] = {
        {"write into a missing folder", eWriteFile, dir / "missing" / "out", 10},
        {"write onto a folder", eWriteFile, dir.path(), 10},
        {"write without a path", eWriteFile, "", 10},
        {"read a missing file", eReadFile, dir / "missing", 12},
        {"read a folder", eReadFile, dir.path(), 12},
        {"read without a path", eReadFile, "", 12},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTransformChain chain(c.operation);
        // Both paths get the same value, so each case fails on the path that its own operation
        // uses.
        chain.outputFilePath = c.path.string();
        chain.inputFilePath = c.path.string();
        Buffer output;
        EXPECT_FALSE(chain.Run(Bytes("data"), output));
        // Writing fails with 10 and reading with 12, whether the folder is missing, the path is a
        // folder, or the path is empty.
        EXPECT_EQ(chain.error, c.error);
    }
}

Buffer FixtureBytes() {
    // The fixture file holds the bytes the program's item 4711 is expected to return.
    return Bytes(ReadFileBytes(std::filesystem::path(WENDRA_SOURCE_DIR) / "tests/util/embedded-item.txt"));
}

TEST(TransformChainTest, ReadResourceOfTheProgram) {
    // Names with or without a leading '#', and the types "", "#10" and "10", must all find the
    // same item, so "" stands for type 10.
    for (const char* name : {"#4711", "4711"}) {
        for (const char* type : {"", "#10", "10"}) {
            SCOPED_TRACE(std::string(name) + " / " + type);
            CTransformChain chain(eReadResource);
            chain.resourceName = name;
            chain.resourceType = type;
            Buffer output;
            // With no resourceModule set, the lookup uses the running program, and no input is
            // needed.
            ASSERT_TRUE(chain.Run(nullptr, 0, output));
            EXPECT_EQ(output, FixtureBytes());
        }
    }
    CTransformChain missing(eReadResource);
    missing.resourceName = "#4712";
    Buffer output;
    EXPECT_FALSE(missing.Run(nullptr, 0, output));
    // An unknown name and a wrong type both give error 17.
    EXPECT_EQ(missing.error, 17);
    CTransformChain wrongType(eReadResource);
    wrongType.resourceName = "#4711";
    wrongType.resourceType = "#23";
    EXPECT_FALSE(wrongType.Run(nullptr, 0, output));
    EXPECT_EQ(wrongType.error, 17);
}

bool WriteItem(const std::filesystem::path& bundle, const std::string& type, const std::string& name,
               const Buffer& data, std::int32_t* error = nullptr) {
    // Writes one item through eWriteResource, which hands its input back as output. error, when
    // given, receives the error field whether or not the run failed.
    CTransformChain chain(eWriteResource);
    chain.updateModulePath = bundle.string();
    chain.updateResourceType = type;
    chain.updateResourceName = name;
    Buffer copy;
    const bool ok = chain.Run(data, copy);
    if (error != nullptr) *error = chain.error;
    if (ok) {
        EXPECT_EQ(copy, data);
    }
    return ok;
}

std::optional<Buffer> ReadItem(const std::filesystem::path& bundle, const std::string& type,
                               const std::string& name, std::int32_t* error = nullptr) {
    // Setting resourceModule points the lookup at the bundle file instead of the program.
    CTransformChain chain(eReadResource);
    chain.resourceModule = bundle.string();
    chain.resourceType = type;
    chain.resourceName = name;
    Buffer output;
    const bool ok = chain.Run(nullptr, 0, output);
    if (error != nullptr) *error = chain.error;
    if (!ok) return std::nullopt;
    return output;
}

TEST(TransformChainTest, ResourceBundleStoresAndReplacesItems) {
    TempDir dir;
    const auto bundle = dir / "items.wres";
    const Buffer first = RandomBytes(5000, 1);
    const Buffer second = Bytes("second item");
    // The bundle does not exist yet, and this first write creates it.
    ASSERT_TRUE(WriteItem(bundle, "", "#311", first));
    ASSERT_TRUE(WriteItem(bundle, "XML", "Languages", second));
    // An empty item is stored and read back as empty, which differs from a missing item.
    ASSERT_TRUE(WriteItem(bundle, "", "#312", Buffer{}));

    // Type "#10" matches "", and name "311" matches "#311".
    EXPECT_EQ(ReadItem(bundle, "#10", "311"), first);
    // Type and name match regardless of case: XML with xml, and Languages with LANGUAGES.
    EXPECT_EQ(ReadItem(bundle, "xml", "LANGUAGES"), second);
    EXPECT_EQ(ReadItem(bundle, "", "#312"), Buffer{});

    const Buffer replacement = Bytes("replaced");
    // Writing under a matching type and name replaces that item and leaves the other items as they
    // were.
    ASSERT_TRUE(WriteItem(bundle, "10", "311", replacement));
    EXPECT_EQ(ReadItem(bundle, "", "#311"), replacement);
    EXPECT_EQ(ReadItem(bundle, "XML", "Languages"), second);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no temporary files left";

    std::int32_t error = 0;
    EXPECT_FALSE(ReadItem(bundle, "", "#313", &error));
    // An absent item in a readable bundle gives 17, the same as a missing program resource.
    EXPECT_EQ(error, 17);
}

TEST(TransformChainTest, ResourceBundleFailures) {
    TempDir dir;
    std::int32_t error = 0;

    EXPECT_FALSE(ReadItem(dir / "missing.wres", "", "#1", &error));
    // Reading a missing bundle gives 16, whereas writing to a missing bundle creates it.
    EXPECT_EQ(error, 16);

    // A file that is not a bundle is neither read nor overwritten.
    WriteFileBytes(dir / "program",
                   "\x7F"
                   "ELF not a bundle");
    EXPECT_FALSE(ReadItem(dir / "program", "", "#1", &error));
    EXPECT_EQ(error, 16);
    EXPECT_FALSE(WriteItem(dir / "program", "", "#1", Bytes("x"), &error));
    // A file without the bundle layout is refused for writing with 14, and its bytes are checked
    // to be unchanged.
    EXPECT_EQ(error, 14);
    EXPECT_EQ(ReadFileBytes(dir / "program"),
              "\x7F"
              "ELF not a bundle");

    EXPECT_FALSE(WriteItem("", "", "#1", Bytes("x"), &error));
    EXPECT_EQ(error, 14);
    EXPECT_FALSE(WriteItem(dir / "missing" / "b.wres", "", "#1", Bytes("x"), &error));
    EXPECT_EQ(error, 14);
    EXPECT_FALSE(WriteItem(dir / "b.wres", "", "", Bytes("x"), &error));
    // An empty item name fails with 15 before any file is created.
    EXPECT_EQ(error, 15);
    EXPECT_FALSE(std::filesystem::exists(dir / "b.wres"));

    // A damaged bundle: every cut through the file is noticed.
    const auto bundle = dir / "cut.wres";
    ASSERT_TRUE(WriteItem(bundle, "", "#1", Bytes("first")));
    ASSERT_TRUE(WriteItem(bundle, "", "#2", Bytes("second")));
    const std::string whole = ReadFileBytes(bundle);
    // Sizes run from 0 to one byte short of the whole. Even the empty file counts as damaged
    // rather than as a new bundle.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        WriteFileBytes(bundle, whole.substr(0, size));
        EXPECT_FALSE(ReadItem(bundle, "", "#1", &error));
        EXPECT_EQ(error, 16);
        EXPECT_FALSE(WriteItem(bundle, "", "#3", Bytes("x"), &error));
        EXPECT_EQ(error, 14);
    }
    // Extra bytes after a valid bundle are refused as well.
    WriteFileBytes(bundle, whole + "trailing");
    EXPECT_FALSE(ReadItem(bundle, "", "#1", &error));
    EXPECT_EQ(error, 16);
}

TEST(TransformChainTest, ResourceBundleLayout) {
    TempDir dir;
    const auto bundle = dir / "layout.wres";
    ASSERT_TRUE(WriteItem(bundle, "", "311", Bytes("ab")));
    // The eight letters are followed by two 4-byte fields of 1, then the lengths 3, 4 and 2 of the
    // type, name and data that follow. The empty type is stored as "#10" and the bare name 311 as
    // "#311".
    const std::string expected = std::string("WNDRRSRC") + std::string("\x01\0\0\0", 4) +
                                 std::string("\x01\0\0\0", 4) + std::string("\x03\0\0\0", 4) +
                                 std::string("\x04\0\0\0", 4) + std::string("\x02\0\0\0", 4) + "#10" +
                                 "#311" + "ab";
    EXPECT_EQ(ReadFileBytes(bundle), expected);
}

}  // namespace
}  // namespace wendra
