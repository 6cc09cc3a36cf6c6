/*
 * Tests the package command, which encrypts one archive into a catalogue's files folder, records
 * it in a variant's update description and prints the new update element. Each fixture test gets
 * its own temporary folder and catalogue path, and Package puts the catalogue option first and the
 * archive path last. The checks compare the stored file with an independent Blowfish-CBC
 * encryption, the digest with md5sum's, and the decryption with the client's DecryptFile. Other
 * tests cover the description contents, other services and file servers, refusals, and the
 * password command.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "pipeline/DecryptFile.h"
#include "publish/PublishRun.h"
#include "support/LibcryptoBlowfish.h"
#include "support/RandomText.h"
#include "support/TempDir.h"

namespace wendra::test {
namespace {

// Turns hex pairs into bytes: "0aff" gives the bytes 0x0A and 0xFF; a trailing odd digit is
// dropped.
std::string Bytes(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string Md5sum(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    const std::filesystem::path out = scratch / "md5sum.txt";
    EXPECT_EQ(RunShell("md5sum " + ShellQuote(file.string()) + " > " + ShellQuote(out.string())), 0);
    // Keeps the 32 hex digits in front of the file name that md5sum prints.
    return ReadFileBytes(out).substr(0, 32);
}

constexpr std::filesystem::perms kGroupOrOthers =
    std::filesystem::perms::group_all | std::filesystem::perms::others_all;

// The local date as YYYY-MM-DD, the form compared with the provided and released attributes.
std::string Today() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// The printed element, parsed; the run must have printed exactly one line.
pugi::xml_node PrintedUpdate(pugi::xml_document& document, const PublishRun& run) {
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The only newline must be the last character: exactly one line, ending in a newline.
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    EXPECT_TRUE(document.load_string(run.output.c_str())) << run.output;
    return document.child("update");
}

class UpdatePackagerTest : public ::testing::Test {
protected:
    PublishRun Package(const std::vector<std::string>& extra, const std::filesystem::path& archive) {
        std::vector<std::string> args = {"package", "--catalogue", catalogue_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(archive.string());
        return RunPublish(args, dir_.path());
    }

    TempDir dir_{"wendra-package"};
    std::filesystem::path catalogue_ = dir_ / "catalogue";
};

// The stored file is exactly what OpenSSL's Blowfish-CBC with standard padding makes of the archive
// under the announced key (all 20 bytes of it) and the stored vector; the digest is md5sum's.
TEST_F(UpdatePackagerTest, StoredFileIsTheArchiveEncryptedAsAnnounced) {
    // Sizes around the block and the encrypter's 1 MiB piece.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8},
                                   std::size_t{9}, std::size_t{1048576}, std::size_t{1048576 + 5}}) {
        SCOPED_TRACE(size);
        const std::filesystem::path archive = dir_ / ("archive-" + std::to_string(size) + ".7z");
        const std::string plain = RandomText(size, size + 1);
        WriteFileBytes(archive, plain);
        // size % 1000 + 10 gives 10, 11, 17, 18, 19, 586 and 591, so no case repeats a level
        // already packaged.
        const int to = static_cast<int>(size % 1000) + 10;  // a fresh level per case
        pugi::xml_document document;
        const pugi::xml_node update =
            PrintedUpdate(document, Package({"--variant", "catalogue", "--to", std::to_string(to)}, archive));
        const std::string uri = update.attribute("uri").value();
        // Without --files-url the uri is relative to the catalogue folder.
        ASSERT_EQ(uri.rfind("files/", 0), 0u) << uri;
        const std::string stored = ReadFileBytes(catalogue_ / uri);
        const std::string key = update.attribute("key").value();
        // 40 hex digits encode the 20-byte key.
        ASSERT_EQ(key.size(), 40u);
        // The 8-byte vector plus standard padding, which always adds 1 to 8 bytes: size 0 stores 8
        // + 8 = 16, and size 8 stores 8 + 16 = 24.
        EXPECT_EQ(stored.size(), 8 + (size / 8 + 1) * 8);
        EXPECT_EQ(update.attribute("size").as_ullong(), stored.size());
        // The first 8 stored bytes are the vector; the rest must equal libcrypto's output for the
        // same key, vector and archive.
        EXPECT_TRUE(stored.substr(8) == LibcryptoBlowfishCbc(Bytes(key), stored.substr(0, 8), plain, true));
        EXPECT_EQ(std::string(update.attribute("md5").value()), Md5sum(archive, dir_.path()));
        // And the client's own decryption gives the archive back.
        ASSERT_TRUE(DecryptFile(catalogue_ / uri, key, dir_ / "decrypted"));
        EXPECT_TRUE(ReadFileBytes(dir_ / "decrypted") == plain);
    }
}

TEST_F(UpdatePackagerTest, AddsTheUpdateToTheVariantsDescription) {
    WriteFileBytes(dir_ / "a.7z", RandomText(3000, 1));
    WriteFileBytes(dir_ / "b.7z", RandomText(3000, 2));
    pugi::xml_document first;
    const pugi::xml_node released =
        PrintedUpdate(first, Package({"--variant", "brand-north", "--to", "2"}, dir_ / "a.7z"));
    pugi::xml_document second;
    const pugi::xml_node beta = PrintedUpdate(
        second, Package({"--variant", "brand-north", "--from", "1", "--to", "3", "--beta"}, dir_ / "b.7z"));

    EXPECT_STREQ(released.attribute("status").value(), "online");
    // Without --from the update starts at level 0.
    EXPECT_EQ(std::string(released.attribute("from").value()), "0");
    EXPECT_EQ(std::string(released.attribute("provided").value()), Today());
    EXPECT_EQ(std::string(released.attribute("released").value()), Today());
    EXPECT_STREQ(beta.attribute("released").value(), "beta");
    EXPECT_EQ(beta.attribute("from").as_int(), 1);
    const std::string a = released.attribute("filename").value();
    const std::string b = beta.attribute("filename").value();
    // Each package gets its own file name and its own key.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(a.size() - 3), ".7z");
    EXPECT_NE(std::string(released.attribute("key").value()), beta.attribute("key").value());

    // It holds every update's key: for the owner alone.
    const std::filesystem::path file = catalogue_ / "descriptions" / "brand-north.xml";
    EXPECT_EQ(std::filesystem::status(file).permissions() & kGroupOrOthers, std::filesystem::perms::none);
    pugi::xml_document description;
    ASSERT_TRUE(description.load_file(file.c_str()));
    const pugi::xml_node root = description.child("update-description");
    EXPECT_STREQ(root.attribute("service").value(), "orva_download");
    const pugi::xml_node forEntity = root.child("for-entity");
    EXPECT_STREQ(forEntity.attribute("name").value(), "orva.brand-north.2026.4");
    EXPECT_EQ(forEntity.attribute("level").as_int(), 2);  // the beta update does not raise it
    std::vector<std::string> stored;
    for (const pugi::xml_node u : forEntity.children("update"))
        stored.emplace_back(u.attribute("filename").value());
    // Updates are kept in the order they were packaged.
    EXPECT_EQ(stored, (std::vector<std::string>{a, b}));
}

TEST_F(UpdatePackagerTest, NewVariantsAndOtherFileServers) {
    WriteFileBytes(dir_ / "a.7z", "archive");
    pugi::xml_document document;
    const pugi::xml_node update = PrintedUpdate(
        document, Package({"--variant", "extra", "--to", "1", "--service", "extra_download", "--entity",
                           "x.extra.1", "--files-url", "https://files.example/orva/"},
                          dir_ / "a.7z"));
    const std::string uri = update.attribute("uri").value();
    // The file name after the address starts with the entity and the from and to levels,
    // x.extra.1-0-1-.
    EXPECT_EQ(uri.rfind("https://files.example/orva/x.extra.1-0-1-", 0), 0u) << uri;
    // The file still lands in the catalogue's files folder, under the name that follows the
    // address.
    EXPECT_TRUE(std::filesystem::exists(catalogue_ / "files" /
                                        uri.substr(std::string("https://files.example/orva/").size())));
    pugi::xml_document description;
    ASSERT_TRUE(description.load_file((catalogue_ / "descriptions" / "extra.xml").c_str()));
    EXPECT_STREQ(description.child("update-description").attribute("service").value(), "extra_download");
}

TEST_F(UpdatePackagerTest, RefusesWhatItCannotPackage) {
    WriteFileBytes(dir_ / "a.7z", "archive");
    // A first successful package gives the repeated-levels case below something to collide with.
    ASSERT_EQ(Package({"--variant", "catalogue", "--to", "2"}, dir_ / "a.7z").exitCode, 0);
    const std::string a = (dir_ / "a.7z").string();
    const std::string c = catalogue_.string();
    // Exit 1 means the packager rejects the content: repeated levels, to 0, from equal to to, an
    // unknown or path-escaping variant, a missing archive, or a different entity. Exit 2 means bad
    // usage: a non-numeric or missing --to, no archive argument, or an unknown option.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"package", "--catalogue", c, "--variant", "catalogue", "--to", "2", a}, 1},  // same levels again
        {{"package", "--catalogue", c, "--variant", "catalogue", "--to", "0", a}, 1},
        {{"package", "--catalogue", c, "--variant", "catalogue", "--from", "3", "--to", "3", a}, 1},
        {{"package", "--catalogue", c, "--variant", "unknown", "--to", "1", a},
         1},  // not in the configuration
        {{"package", "--catalogue", c, "--variant", "../escape", "--to", "1", "--service", "s", "--entity",
          "e", a},
         1},
        {{"package", "--catalogue", c, "--variant", "catalogue", "--to", "5", (dir_ / "missing.7z").string()},
         1},
        {{"package", "--catalogue", c, "--variant", "catalogue", "--to", "5", "--entity", "other", a}, 1},
        {{"package", "--catalogue", c, "--variant", "catalogue", "--to", "x", a}, 2},
        {{"package", "--catalogue", c, "--variant", "catalogue", a}, 2},
        {{"package", "--catalogue", c, "--variant", "catalogue", "--to", "5"}, 2},
        {{"package", "--catalogue", c, "--variant", "catalogue", "--to", "5", "--bogus", a}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.args));
        EXPECT_EQ(RunPublish(k.args, dir_.path()).exitCode, k.exitCode);
    }
    // Only the first package left a file behind.
    std::size_t files = 0;
    // The one expected file comes from the first package; a refused run that wrote a file would
    // raise the count.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(catalogue_ / "files"))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST(PublishPassword, ValueDeciphersWithOpensslToThePassword) {
    TempDir dir;
    for (const std::string password : {"demo", "exactly8", "längeres Passwort mit Ümlaut"}) {
        SCOPED_TRACE(password);
        const PublishRun run = RunPublish({"password", password}, dir.path());
        ASSERT_EQ(run.exitCode, 0);
        const std::string hex = run.output.substr(0, run.output.find('\n'));
        // Each 8-byte block gives 16 hex digits: "demo" (4 bytes) and "exactly8" give 16 digits
        // each, and the umlaut password (30 bytes in UTF-8) gives 64.
        EXPECT_EQ(hex.size(), (password.size() + 7) / 8 * 16);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        WriteFileBytes(dir / "cipher", Bytes(hex));
        ASSERT_EQ(
            RunShell("openssl enc -d -bf-ecb -nopad -provider legacy -provider default -K "
                     "5E1A7C3B9D24F0684172580319652917 -in " +
                     ShellQuote((dir / "cipher").string()) + " -out " + ShellQuote((dir / "plain").string())),
            0);
        std::string plain = ReadFileBytes(dir / "plain");
        // Cuts at the first zero byte, so any padding after the password is not compared;
        // "exactly8" fills its block and has none.
        EXPECT_EQ(plain.substr(0, plain.find('\0')), password);
    }
    // A missing password argument is a usage error (2), while an empty password is refused with 1.
    EXPECT_EQ(RunPublish({"password"}, dir.path()).exitCode, 2);
    EXPECT_EQ(RunPublish({"password", ""}, dir.path()).exitCode, 1);
}

}  // namespace
}  // namespace wendra::test
