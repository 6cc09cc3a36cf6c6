#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "pipeline/DecryptFile.h"
#include "publish/PublishRun.h"
#include "support/TempDir.h"

namespace wendra::test {
namespace {

// Each test that walks the descriptions expects one file per name here under descriptions/.
const char* const kVariants[] = {"catalogue", "brand-north", "brand-south"};

// One expected update row: target level, status, and whether its released attribute is "beta".
struct Level {
    int to;
    std::string status;
    bool beta;
};

class DemoCatalogueTest : public ::testing::Test {
protected:
    // Static, so the slow demo run happens once for all tests of the fixture; the folder lives
    // until TearDownTestSuite.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>("wendra-demo-test");
        run_ = RunPublish({"demo", (dir_->path() / "demo").string(), "--listen", "127.0.0.1:9471"},
                          dir_->path());
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static std::filesystem::path Demo() { return dir_->path() / "demo"; }

    static std::unique_ptr<TempDir> dir_;
    static PublishRun run_;
};

std::unique_ptr<TempDir> DemoCatalogueTest::dir_;
PublishRun DemoCatalogueTest::run_;

TEST_F(DemoCatalogueTest, AccountMayUseEveryService) {
    ASSERT_EQ(run_.exitCode, 0) << run_.output;
    // It holds the account's password: for the owner alone.
    const std::filesystem::perms open =
        std::filesystem::status(Demo() / "catalogue.xml").permissions() &
        (std::filesystem::perms::group_all | std::filesystem::perms::others_all);
    EXPECT_EQ(open, std::filesystem::perms::none);
    pugi::xml_document settings;
    ASSERT_TRUE(settings.load_file((Demo() / "catalogue.xml").c_str()));
    const pugi::xml_node root = settings.child("catalogue");
    std::map<std::string, std::string> kinds;
    // Maps each service name to its kind, so the allow entries can be checked against the names.
    for (const pugi::xml_node s : root.children("service"))
        kinds[s.attribute("name").value()] = s.attribute("kind").value();
    EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"ticket_access", "ticket"},
                                                         {"orva_download", "update-description"},
                                                         {"password_forgotten", "forgot-password"}}));
    const pugi::xml_node account = root.child("account");
    EXPECT_STREQ(account.attribute("id").value(), "DEMO");
    EXPECT_STREQ(account.attribute("user").value(), "demo");
    EXPECT_STREQ(account.attribute("password").value(), "demo");
    // Each allow must name a known service, and the number of allows must equal the number of
    // services.
    std::size_t allowed = 0;
    for (const pugi::xml_node allow : account.children("allow")) {
        EXPECT_EQ(kinds.count(allow.attribute("service").value()), 1u);
        ++allowed;
    }
    EXPECT_EQ(allowed, kinds.size());
}

// Per variant: 0->1 and 0->2 released, 0->3 offline, 0->4 beta; every online file decrypts into a
// 7z archive that 7zz accepts and whose digest md5sum confirms.
TEST_F(DemoCatalogueTest, EveryVariantHasItsUpdatesWithRealArchives) {
    ASSERT_EQ(run_.exitCode, 0) << run_.output;
    // Updates are matched to rows by position, so a description in another order fails.
    const std::vector<Level> expected = {
        {1, "online", false}, {2, "online", false}, {3, "offline", false}, {4, "online", true}};
    for (const std::string variant : kVariants) {
        SCOPED_TRACE(variant);
        pugi::xml_document description;
        ASSERT_TRUE(description.load_file((Demo() / "descriptions" / (variant + ".xml")).c_str()));
        const pugi::xml_node root = description.child("update-description");
        EXPECT_STREQ(root.attribute("service").value(), "orva_download");
        const pugi::xml_node forEntity = root.child("for-entity");
        EXPECT_EQ(std::string(forEntity.attribute("name").value()), "orva." + variant + ".2026.4");
        // 2 is the target of the last online row in expected that is not beta.
        EXPECT_EQ(forEntity.attribute("level").as_int(), 2);
        std::size_t index = 0;
        for (const pugi::xml_node u : forEntity.children("update")) {
            // Checks the index before use, so an extra update fails instead of reading past the
            // vector.
            ASSERT_LT(index, expected.size());
            const Level& level = expected[index++];
            EXPECT_EQ(u.attribute("from").as_int(), 0);
            EXPECT_EQ(u.attribute("to").as_int(), level.to);
            EXPECT_EQ(std::string(u.attribute("status").value()), level.status);
            // Offline rows are not checked for a file.
            if (level.status != "online") continue;
            EXPECT_EQ(std::string(u.attribute("released").value()) == "beta", level.beta);
            const std::filesystem::path file = Demo() / u.attribute("uri").value();
            ASSERT_TRUE(std::filesystem::exists(file)) << file;
            // The size attribute must equal the bytes on disk, and each demo file must lie between
            // 100 KiB and 5 MiB.
            EXPECT_EQ(std::filesystem::file_size(file), u.attribute("size").as_ullong());
            EXPECT_GT(std::filesystem::file_size(file), 100u * 1024);
            EXPECT_LT(std::filesystem::file_size(file), 5u * 1024 * 1024);
            // Every online file decrypts into the same check.7z, which is overwritten on each
            // pass.
            const std::filesystem::path archive = dir_->path() / "check.7z";
            ASSERT_TRUE(DecryptFile(file, u.attribute("key").value(), archive));
            ASSERT_EQ(RunShell("md5sum " + ShellQuote(archive.string()) + " > " +
                               ShellQuote((dir_->path() / "md5.txt").string())),
                      0);
            // md5sum prints the 32-digit digest and then the file name; only the digest is
            // compared, so the md5 attribute is checked against the decrypted archive, not the
            // encrypted file.
            EXPECT_EQ(ReadFileBytes(dir_->path() / "md5.txt").substr(0, 32), u.attribute("md5").value());
            // 7zz t tests the archive's integrity; status 0 means it passed.
            EXPECT_EQ(RunShell("7zz t " + ShellQuote(archive.string()) + " >/dev/null"), 0);
        }
        EXPECT_EQ(index, expected.size());
    }
}

TEST_F(DemoCatalogueTest, ArchivesHoldTheContentOfTheirLevel) {
    ASSERT_EQ(run_.exitCode, 0) << run_.output;
    pugi::xml_document description;
    ASSERT_TRUE(description.load_file((Demo() / "descriptions" / "brand-north.xml").c_str()));
    // Picks brand-north's update by its to attribute of 2.
    const pugi::xml_node update = description.child("update-description")
                                      .child("for-entity")
                                      .find_child_by_attribute("update", "to", "2");
    const std::filesystem::path archive = dir_->path() / "level2.7z";
    ASSERT_TRUE(
        DecryptFile(Demo() / update.attribute("uri").value(), update.attribute("key").value(), archive));
    const std::filesystem::path tree = dir_->path() / "level2";
    ASSERT_EQ(RunShell("7zz x -y -o" + ShellQuote(tree.string()) + " " + ShellQuote(archive.string()) +
                       " >/dev/null"),
              0);
    EXPECT_NE(ReadFileBytes(tree / "README.txt").find("ORVA brand-north, update level 2"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(tree / "LEVEL"), "2\n");
    const std::string csv = ReadFileBytes(tree / "parts" / "catalogue.csv");
    // Counts newlines: 1 + 1500 + 600 = 2101 are expected.
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), 1u + 1500 + 600);
    EXPECT_TRUE(std::filesystem::exists(tree / "media" / "drawing-3.bin"));
    EXPECT_EQ(std::filesystem::file_size(tree / "media" / "drawing-3.bin"), 96u * 1024);
}

TEST_F(DemoCatalogueTest, ClientConfigurationPointsAtTheListenAddress) {
    ASSERT_EQ(run_.exitCode, 0) << run_.output;
    const PublishRun unpack = RunPublish(
        {"unpack-config", (Demo() / "client-config.bin").string(), (dir_->path() / "client.xml").string()},
        dir_->path());
    ASSERT_EQ(unpack.exitCode, 0) << unpack.output;
    std::string expected = ReadFileBytes(std::string(WENDRA_SOURCE_DIR) + "/data/wendra-config.xml");
    // Replaces every occurrence of the default address. The search continues from the start of the
    // replacement, which works because the new text has the same 21 characters and does not match
    // the search.
    for (std::size_t at = expected.find("http://127.0.0.1:8470"); at != std::string::npos;
         at = expected.find("http://127.0.0.1:8470", at))
        expected.replace(at, 21, "http://127.0.0.1:9471");
    const std::string unpacked = ReadFileBytes(dir_->path() / "client.xml");
    // Apart from the address, the unpacked file must equal the shipped configuration.
    EXPECT_EQ(unpacked, expected);
    EXPECT_NE(unpacked.find("value=\"http://127.0.0.1:9471/getmyprofile\""), std::string::npos);
}

// The same content, and so the same archives, on every run.
TEST_F(DemoCatalogueTest, ContentIsDeterministic) {
    ASSERT_EQ(run_.exitCode, 0) << run_.output;
    TempDir other("wendra-demo-again");
    // A second run into a fresh folder, this time without --listen.
    ASSERT_EQ(RunPublish({"demo", (other / "demo").string()}, other.path()).exitCode, 0);
    for (const std::string variant : kVariants) {
        pugi::xml_document a;
        pugi::xml_document b;
        ASSERT_TRUE(a.load_file((Demo() / "descriptions" / (variant + ".xml")).c_str()));
        ASSERT_TRUE(b.load_file((other / "demo" / "descriptions" / (variant + ".xml")).c_str()));
        const pugi::xml_node x =
            a.child("update-description").child("for-entity").find_child_by_attribute("update", "to", "2");
        const pugi::xml_node y =
            b.child("update-description").child("for-entity").find_child_by_attribute("update", "to", "2");
        // Equal digests show identical archive content, while different keys show that each run
        // encrypts under new keys.
        EXPECT_STREQ(x.attribute("md5").value(), y.attribute("md5").value()) << variant;
        EXPECT_STRNE(x.attribute("key").value(), y.attribute("key").value()) << "keys are fresh on every run";
    }
}

// A folder that already holds a file gives exit 1 and stays unchanged. Port 0, an address without
// a port, or a missing folder argument give exit 2, and none of these runs creates the new folder.
TEST(DemoCatalogueRefusals, FolderMustBeNewOrEmptyAndThePortFixed) {
    TempDir dir;
    std::filesystem::create_directories(dir / "full");
    WriteFileBytes(dir / "full" / "something", "x");
    EXPECT_EQ(RunPublish({"demo", (dir / "full").string()}, dir.path()).exitCode, 1);
    EXPECT_EQ(ReadFileBytes(dir / "full" / "something"), "x");
    EXPECT_EQ(RunPublish({"demo", (dir / "new").string(), "--listen", "127.0.0.1:0"}, dir.path()).exitCode,
              2);
    EXPECT_EQ(RunPublish({"demo", (dir / "new").string(), "--listen", "nohost"}, dir.path()).exitCode, 2);
    EXPECT_EQ(RunPublish({"demo"}, dir.path()).exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

// Without 7zz the demo fails half-way; it must not leave a half catalogue behind.
TEST(DemoCatalogueRefusals, FailedRunLeavesNothingBehind) {
    TempDir dir;
    std::filesystem::create_directories(dir / "empty");
    for (const char* folder : {"new", "empty"}) {
        SCOPED_TRACE(folder);
        // PATH=/nonexistent hides 7zz from the binary; stdout and stderr both go to out.txt so the
        // message can be checked.
        const std::string command =
            "PATH=/nonexistent " + ShellQuote(std::string(WENDRA_BIN_DIR) + "/wendra-publish") + " demo " +
            ShellQuote((dir / folder).string()) + " > " + ShellQuote((dir / "out.txt").string()) + " 2>&1";
        EXPECT_EQ(RunShell(command), 1);
        EXPECT_NE(ReadFileBytes(dir / "out.txt").find("7zz is not installed"), std::string::npos);
    }
    // A folder the run created is removed, while a folder that existed empty is left in place and
    // empty.
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "empty"));
}

// With --files-url every online update names its file below that address (where another web server
// serves files/), and the file is there under that very name.
TEST(DemoCatalogueFilesUrl, OnlineUpdatesNameTheirFilesBelowTheAddress) {
    TempDir dir;
    const std::string url = "http://127.0.0.1:9472/orva/files";
    // The address is given with a trailing slash, and the checks below expect exactly one slash
    // between the address and the file name.
    const PublishRun run =
        RunPublish({"demo", (dir / "demo").string(), "--listen", "127.0.0.1:9471", "--files-url", url + "/"},
                   dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const std::string variant : kVariants) {
        SCOPED_TRACE(variant);
        pugi::xml_document description;
        ASSERT_TRUE(description.load_file((dir / "demo" / "descriptions" / (variant + ".xml")).c_str()));
        std::size_t online = 0;
        for (const pugi::xml_node u :
             description.child("update-description").child("for-entity").children("update")) {
            if (std::string(u.attribute("status").value()) != "online") continue;
            ++online;
            const std::string uri = u.attribute("uri").value();
            ASSERT_EQ(uri.rfind(url + "/", 0), 0u) << uri;
            // What follows the address must be a plain file name that exists under demo/files with
            // the announced size.
            const std::string name = uri.substr(url.size() + 1);
            EXPECT_EQ(name.find('/'), std::string::npos) << uri;
            EXPECT_EQ(std::filesystem::file_size(dir / "demo" / "files" / name),
                      u.attribute("size").as_ullong());
        }
        // Three of each variant's updates are online.
        EXPECT_EQ(online, 3u);
    }
}

// The client fetches over HTTP(S) only: any other address is a usage error and writes nothing.
TEST(DemoCatalogueFilesUrl, AnAddressThatIsNoWebAddressIsRefused) {
    TempDir dir;
    WriteFileBytes(dir / "a.7z", "archive");
    // Covers another scheme, no scheme, a scheme with no host, and the empty string.
    for (const std::string url : {"ftp://files.example/orva", "files.example/orva", "http://", ""}) {
        SCOPED_TRACE(url);
        const PublishRun demo = RunPublish({"demo", (dir / "demo").string(), "--files-url", url}, dir.path());
        EXPECT_EQ(demo.exitCode, 2) << demo.output;
        EXPECT_NE(demo.output.find("--files-url must be an http:// or https:// address"), std::string::npos)
            << demo.output;
        // The package command gets the same address and must also stop with usage status 2 before
        // creating the catalogue folder.
        const PublishRun package =
            RunPublish({"package", "--catalogue", (dir / "cat").string(), "--variant", "catalogue", "--to",
                        "1", "--files-url", url, (dir / "a.7z").string()},
                       dir.path());
        EXPECT_EQ(package.exitCode, 2) << package.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "demo"));
        EXPECT_FALSE(std::filesystem::exists(dir / "cat"));
    }
}

TEST(PublishHelp, EveryNewCommandHasHelp) {
    TempDir dir;
    for (const std::string command : {"package", "password", "demo"}) {
        const PublishRun run = RunPublish({command, "--help"}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << command;
        // rfind at position 0 tests for a prefix: the help text must begin with the usage line.
        EXPECT_EQ(run.output.rfind("usage: wendra-publish " + command, 0), 0u) << run.output;
    }
}

}  // namespace
}  // namespace wendra::test
