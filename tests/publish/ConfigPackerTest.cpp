/*
 * Tests the pack-config and unpack-config commands of the wendra-publish binary by running it
 * through the shell. The round trip checks that unpacking gives back the shipped configuration
 * byte for byte. The format test takes a packed blob apart by hand with openssl and zlib. The
 * refusal cases check for exit code 1 on bad input and 2 on bad usage, and that nothing is
 * written. The help test checks that each command answers --help with status 0.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "support/TempDir.h"

namespace wendra::test {
namespace {

const std::string kPublish = std::string(WENDRA_BIN_DIR) + "/wendra-publish";
// Given to openssl -K as written, as the hex Blowfish key.
const std::string kConfigurationKey = "9E2B47D1C08A35F6E71B2C4D8A906F3E";

// Reads four bytes starting at at, least significant first: the bytes 10 02 00 00 give 0x210 =
// 528. The caller must keep at+3 inside the string.
std::uint32_t LittleEndian32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

int Publish(const std::string& args) {
    // stderr is discarded, so only the exit status is seen.
    return RunShell(ShellQuote(kPublish) + " " + args + " 2>/dev/null");
}

TEST(ConfigPacker, BuiltInConfigurationRoundTripsByteForByte) {
    TempDir dir;
    const std::string source = std::string(WENDRA_SOURCE_DIR) + "/data/wendra-config.xml";
    ASSERT_EQ(Publish("pack-config " + ShellQuote(source) + " " + ShellQuote((dir / "c.bin").string())), 0);
    ASSERT_EQ(Publish("unpack-config " + ShellQuote((dir / "c.bin").string()) + " " +
                      ShellQuote((dir / "c.xml").string())),
              0);
    EXPECT_EQ(ReadFileBytes(dir / "c.xml"), ReadFileBytes(source));
}

// The blob must be readable by anyone who knows the format, not just by our own chain:
// OpenSSL's Blowfish-ECB and zlib itself take it apart here.
TEST(ConfigPacker, BlobHasTheBindingFormat) {
    TempDir dir;
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><property name=\"Application.Name\" "
        "value=\"Ärger &amp; Ölpreis\"/></root>\n";
    WriteFileBytes(dir / "in.xml", document);
    ASSERT_EQ(Publish("pack-config " + ShellQuote((dir / "in.xml").string()) + " " +
                      ShellQuote((dir / "out.bin").string())),
              0);
    const std::string blob = ReadFileBytes(dir / "out.bin");
    ASSERT_GE(blob.size(), 12u);
    const std::uint32_t n = LittleEndian32(blob, 0);
    // n counts the bytes before padding to whole 8-byte Blowfish blocks: n = 13 gives 16, and n =
    // 16 stays 16.
    const std::uint32_t padded = (n + 7) / 8 * 8;
    ASSERT_EQ(blob.size(), 4u + padded);

    WriteFileBytes(dir / "cipher", blob.substr(4));
    // -nopad is used because the blob carries its own length, so openssl must neither check nor
    // strip padding.
    ASSERT_EQ(RunShell("openssl enc -d -bf-ecb -provider legacy -provider default -nopad -K " +
                       kConfigurationKey + " -in " + ShellQuote((dir / "cipher").string()) + " -out " +
                       ShellQuote((dir / "plain").string())),
              0);
    // Inside the deciphered bytes sit a second 4-byte length, equal to the size of the original
    // document, and then the zlib stream.
    const std::string plain = ReadFileBytes(dir / "plain").substr(0, n);
    ASSERT_GE(plain.size(), 4u);
    const std::uint32_t m = LittleEndian32(plain, 0);
    ASSERT_EQ(m, document.size());

    // uncompress needs the output capacity up front; m from the header sizes it exactly, and
    // inflatedLength equal to m shows that nothing was cut short.
    std::string inflated(m, '\0');
    uLongf inflatedLength = m;
    ASSERT_EQ(
        uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedLength,
                   reinterpret_cast<const Bytef*>(plain.data() + 4), static_cast<uLong>(plain.size() - 4)),
        Z_OK);
    EXPECT_EQ(inflatedLength, m);
    EXPECT_EQ(inflated, document);
}

TEST(ConfigPacker, RefusesWhatItCannotHandle) {
    TempDir dir;
    // The property element is never closed, so this XML does not parse.
    WriteFileBytes(dir / "broken.xml", "<root><property name=\"x\"></root>");
    WriteFileBytes(dir / "garbage.bin", std::string(64, 'x'));
    struct Case {
        std::string args;
        int exitCode;
    } cases[] = {
        {"pack-config " + ShellQuote((dir / "broken.xml").string()) + " " + ShellQuote((dir / "o").string()),
         1},
        {"pack-config " + ShellQuote((dir / "missing.xml").string()) + " " + ShellQuote((dir / "o").string()),
         1},
        {"unpack-config " + ShellQuote((dir / "garbage.bin").string()) + " " +
             ShellQuote((dir / "o").string()),
         1},
        {"pack-config only-one-argument", 2},
        {"no-such-command", 2},
        {"", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Publish(c.args), c.exitCode) << c.args;
    }
    // All three exit-1 cases name the same output path, so this one check covers them.
    EXPECT_FALSE(std::filesystem::exists(dir / "o")) << "a failed run must leave no output behind";
}

TEST(ConfigPacker, EveryCommandHasHelp) {
    for (const char* args : {"--help", "pack-config --help", "unpack-config --help"}) {
        EXPECT_EQ(Publish(std::string(args) + " >/dev/null"), 0) << args;
    }
}

}  // namespace
}  // namespace wendra::test
