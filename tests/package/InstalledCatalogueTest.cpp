// The installed packages at work, as a maker would serve many customers: the installed wendra-cli
// logs in at wendra-refserver (profile, ticket, update descriptions) and fetches the files from
// nginx, which serves the catalogue's files/ folder as plain static files. tests/package/run
// installs the packages and then runs this program; without an installed wendra-cli it skips.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/CliContent.h"
#include "e2e/CliRun.h"
#include "pipeline/DecryptFile.h"
#include "support/ChildProcess.h"
#include "support/LoopbackPort.h"
#include "support/NginxServer.h"
#include "support/RefServerProcess.h"
#include "support/TempDir.h"

namespace wendra::test {
namespace {

namespace fs = std::filesystem;
using cli_e2e::CliContent;
using cli_e2e::CliEnvironment;
using cli_e2e::CliRun;
using namespace std::chrono_literals;

const std::string kInstalledPublish = std::string(WENDRA_BIN_DIR) + "/wendra-publish";
constexpr int kStartAttempts = 5;
// Slow enough that a kill lands in the middle of a file (the demo's files are about 320 KB).
constexpr std::uint64_t kFilesBytesPerSecond = 96 * 1024;
constexpr std::uint64_t kKillAfterBytes = 48 * 1024;

// The contents the runs install (the catalogue itself is required) and their folders.
const std::map<std::string, std::string> kVariantFolders = {{"catalogue", "ORVA-Catalogue"},
                                                            {"brand-north", "ORVA-Brand-North"}};
constexpr int kOfferedLevel = 2;

struct ServedUpdate {
    std::string uri;
    std::string key;
    std::string filename;
    std::uint64_t size = 0;
};

class InstalledCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(cli_e2e::kCliBinary))
            GTEST_SKIP() << cli_e2e::kCliBinary
                         << " is not installed (tests/package/run installs the package)";
        nginx_ = std::make_unique<NginxServer>(dir_.path(),
                                               NginxOptions{.slowBytesPerSecond = kFilesBytesPerSecond});
        // The client configuration names the services' port: a port taken meanwhile needs a new one.
        std::string failures;
        for (int attempt = 0; attempt < kStartAttempts && refserver_ == nullptr; ++attempt) {
            const std::string name = "catalogue-" + std::to_string(attempt);
            const std::string listen = "127.0.0.1:" + std::to_string(PickFreeLoopbackPort());
            catalogue_ = dir_ / name;
            const fs::path log = dir_ / (name + ".log");
            const int code = RunProgram({kInstalledPublish, "demo", catalogue_.string(), "--listen", listen,
                                         "--files-url", nginx_->HttpUrl("slow/" + name + "/files")},
                                        log, 120s);
            ASSERT_EQ(code, 0) << ReadFileOrEmpty(log);
            try {
                refserver_ =
                    std::make_unique<RefServerProcess>(catalogue_, std::vector<std::string>{}, listen);
            } catch (const std::runtime_error& error) {
                if (std::string(error.what()).find("cannot listen on") == std::string::npos) throw;
                failures += error.what();
            }
        }
        ASSERT_NE(refserver_, nullptr) << failures;
        for (const auto& [variant, folder] : kVariantFolders)
            updates_[variant] = Offered(variant);
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "tmp");
    }

    ServedUpdate Offered(const std::string& variant) const {
        pugi::xml_document description;
        const fs::path path = catalogue_ / "descriptions" / (variant + ".xml");
        if (!description.load_file(path.c_str())) throw std::runtime_error("cannot read " + path.string());
        for (const pugi::xml_node u :
             description.child("update-description").child("for-entity").children("update")) {
            if (u.attribute("from").as_int() == 0 && u.attribute("to").as_int() == kOfferedLevel)
                return {u.attribute("uri").value(), u.attribute("key").value(),
                        u.attribute("filename").value(), u.attribute("size").as_ullong()};
        }
        throw std::runtime_error(path.string() + " offers no level " + std::to_string(kOfferedLevel));
    }

    // The address path nginx saw for an update's file.
    std::string NginxUri(const ServedUpdate& update) const {
        const std::string prefix = nginx_->HttpUrl("");
        return update.uri.substr(prefix.size() - 1);
    }

    std::unique_ptr<CliRun> StartCli() const {
        const CliEnvironment environment{catalogue_ / "client-config.bin", dir_ / "home", dir_ / "tmp", {}};
        std::vector<std::string> args = {
            "-A", "DEMO", "-U", "demo", "-P", "demo", "--folder", Folder().string(), "--yes"};
        for (const auto& [variant, folder] : kVariantFolders) {
            args.push_back("--variant");
            args.push_back(variant);
        }
        return std::make_unique<CliRun>(args, environment);
    }

    fs::path Folder() const { return dir_ / "install"; }

    // Every installation folder holds exactly what its archive holds, byte for byte.
    void ExpectInstalledTrees() const {
        for (const auto& [variant, folder] : kVariantFolders) {
            SCOPED_TRACE(variant);
            const ServedUpdate& update = updates_.at(variant);
            const fs::path stored = catalogue_ / "files" / fs::path(update.uri).filename();
            const fs::path archive = dir_ / (variant + ".7z");
            ASSERT_TRUE(DecryptFile(stored, update.key, archive));
            const fs::path expected = dir_ / "expected" / folder;
            const fs::path log = dir_ / "7zz.log";
            ASSERT_EQ(RunProgram({"7zz", "x", "-y", "-o" + expected.string(), archive.string()}, log), 0)
                << ReadFileOrEmpty(log);
            const CliContent::Listing wanted = CliContent::List(expected);
            EXPECT_GT(wanted.size(), 3u);
            EXPECT_EQ(CliContent::Differences(wanted, CliContent::List(Folder() / folder)), "");
        }
    }

    // The services were asked, the files never: those came from nginx.
    void ExpectNoFileFromTheServices() const {
        EXPECT_NE(refserver_->Output().find("/updatedescription"), std::string::npos) << refserver_->Output();
        EXPECT_EQ(refserver_->Output().find("/files/"), std::string::npos) << refserver_->Output();
    }

    TempDir dir_{"wendra-package-e2e"};
    std::unique_ptr<NginxServer> nginx_;
    std::unique_ptr<RefServerProcess> refserver_;
    fs::path catalogue_;
    std::map<std::string, ServedUpdate> updates_;
};

TEST_F(InstalledCatalogueTest, FilesFromNginxInstallByteForByte) {
    const std::unique_ptr<CliRun> run = StartCli();
    ASSERT_EQ(run->Finish(180s), 0) << run->Transcript();
    ExpectInstalledTrees();
    ExpectNoFileFromTheServices();
    for (const auto& [variant, update] : updates_) {
        SCOPED_TRACE(variant);
        std::uint64_t served = 0;
        for (const NginxAccessEntry& e : nginx_->RequestsFor(NginxUri(update))) {
            EXPECT_EQ(e.method, "GET");
            EXPECT_TRUE(e.status == 200 || e.status == 206) << e.status;
            served += e.bodyBytesSent;
        }
        EXPECT_EQ(served, update.size) << "every byte of the file once";
    }
}

// kill -9 in the middle of a file from nginx; the next run asks nginx for the rest only.
TEST_F(InstalledCatalogueTest, AfterAKillTheNextRunFetchesTheRestFromNginxWithARange) {
    const ServedUpdate& first = updates_.at("catalogue");
    const fs::path partial = Folder() / (first.filename + ".tmp");
    {
        const std::unique_ptr<CliRun> run = StartCli();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::error_code ec;
        while (std::chrono::steady_clock::now() < deadline &&
               !(fs::exists(partial, ec) && fs::file_size(partial, ec) >= kKillAfterBytes))
            std::this_thread::sleep_for(10ms);
        run->Signal(SIGKILL);
        ASSERT_EQ(run->Finish(30s), 128 + SIGKILL) << run->Transcript();
    }
    std::error_code ec;
    const std::uint64_t kept = fs::file_size(partial, ec);
    ASSERT_FALSE(ec) << "no partial download at " << partial;
    ASSERT_GE(kept, kKillAfterBytes);
    ASSERT_LT(kept, first.size) << "the kill came after the whole file";
    const std::unique_ptr<CliRun> again = StartCli();
    ASSERT_EQ(again->Finish(180s), 0) << again->Transcript();
    ExpectInstalledTrees();
    ExpectNoFileFromTheServices();

    // Unranged requests are the killed run's (nginx logs it once it notices the client is gone,
    // which may be after the new run began) and the new run's size probe, whose body it does not
    // read; the new run's ranged requests ask for the rest only.
    std::vector<NginxAccessEntry> ranged;
    for (const NginxAccessEntry& e : nginx_->RequestsFor(NginxUri(first), 2, 500ms)) {
        if (!e.range.empty()) ranged.push_back(e);
    }
    ASSERT_FALSE(ranged.empty()) << "no ranged request; the new run's log:\n"
                                 << ReadFileOrEmpty(dir_ / "tmp" / "WendraLog.txt");
    EXPECT_EQ(ranged.front().range, "bytes=" + std::to_string(kept) + "-" + std::to_string(first.size - 1));
    std::uint64_t served = 0;
    for (const NginxAccessEntry& e : ranged) {
        EXPECT_EQ(e.status, 206) << e.range;
        served += e.bodyBytesSent;
    }
    EXPECT_EQ(served, first.size - kept) << "only the rest, not a byte twice";
}

}  // namespace
}  // namespace wendra::test
