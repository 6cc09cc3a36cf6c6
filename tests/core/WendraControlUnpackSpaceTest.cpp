// Before unpacking, the archive's unpacked size is checked against the installation folder's file
// system, with the disk check's question asked through the front end's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/ControlFixture.h"
#include "core/WorkflowStates.h"
#include "pipeline/InstalledMarker.h"
#include "support/FaultServer.h"
#include "util/FormatSize.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Publication;
using test::Snapshot;

// Each test downloads the single variant "north" from server_. The disk-space query is replaced so
// that the installation folder seems to hold only a tenth of the unpacked tree.
class WendraControlUnpackSpace : public test::ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        pub_ = test::Publish(dir_.path(), "north", 200000, 41);
        server_.ServeFile("/north.enc", pub_.encrypted);
        Load(R"(<property name="Download.Variants"><item value="north"/></property>)");
        Describe("north", "<update from=\"0\" to=\"7\" status=\"online\" uri=\"" + server_.Url("/north.enc") +
                              "\" size=\"" + std::to_string(pub_.encrypted.size()) + "\" md5=\"" + pub_.md5 +
                              "\" key=\"" + pub_.keyHex +
                              "\" provided=\"2026-01-01\" released=\"released\" filename=\"north-7.enc\"/>");
        Data().SetSelectedVariants({"north"});
        Data().SelectVariant("north");
        // Adds up the byte sizes of the published tree's files. Directory entries add nothing, and
        // a trailing "+x" is not counted, so content "abc+x" adds three bytes.
        for (const auto& [name, content] : Snapshot(pub_.tree)) {
            if (content != "<dir>") unpacked_ += content.size() - (content.ends_with("+x") ? 2 : 0);
        }
        // The folder's file system has room for a tenth of the tree.
        Control().SetDiskSpaceQuery([this](const std::string& folder, CWendraControl::DiskSpace& space) {
            // Records which folder was asked about, so a test can check that the query targets
            // Folder() and not the folder holding the archive.
            queried_.push_back(folder);
            // For a tree of 100000 bytes this reports 10000 bytes available and 14096 free in
            // total.
            space.available = unpacked_ / 10;
            space.totalFree = unpacked_ / 10 + 4096;
            space.total = 1 << 30;
            return 0;
        });
    }

    fs::path Archive() const { return dl_ / "north-7.enc"; }
    fs::path Folder() const { return dl_ / "north-7"; }

    // The front end's loop: shows the worker's questions until the worker ends (bounded).
    int ServeUntilEnd() {
        int shown = 0;
        // The 60-second limit keeps a worker that never ends from hanging the test. The short
        // sleep spaces out the polls.
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (Control().GetWorker()->IsAlive() && std::chrono::steady_clock::now() < end) {
            // Counts only the polls in which a pending question was actually shown, so a test can
            // require exactly one question or none.
            if (view_.ServeWorkerQuestion()) ++shown;
            std::this_thread::sleep_for(2ms);
        }
        return shown;
    }

    Publication pub_;
    test::FaultServer server_;
    std::uint64_t unpacked_ = 0;
    std::vector<std::string> queried_;  // written on the worker's thread, read after it ended
};

TEST_F(WendraControlUnpackSpace, CancelFailsTheUnpackAndKeepsTheArchive) {
    frontEnd_.answer = MessageBoxAnswer::Cancel;
    ASSERT_TRUE(Control().StartDownload());
    // Exactly one question is shown, and the recording front end answers it with Cancel.
    EXPECT_EQ(ServeUntilEnd(), 1);
    ASSERT_FALSE(Control().GetWorker()->IsAlive());

    // With Cancel the unpack fails with the worker's no-space result code and does not go on.
    EXPECT_EQ(Control().GetWorker()->GetResultCode(), CThreadWork::kUnzipNoSpace);
    EXPECT_EQ(Data().GetState(), State::Failed);
    ASSERT_EQ(queried_.size(), 1u);
    // The query ran once, for the version 7 installation folder.
    EXPECT_EQ(fs::path(queried_[0]), Folder());

    // The shortfall is required minus available, for example 100000 - 10000 = 90000 bytes,
    // formatted by FormatSize for the box and the first report.
    const std::string missing = FormatSize(unpacked_ - unpacked_ / 10);
    ASSERT_EQ(frontEnd_.boxes.size(), 1u);
    EXPECT_EQ(frontEnd_.boxes[0].type, MessageBoxType::OkCancel | MessageBoxType::IconExclamation);
    // The test configuration has no language document: the text's fallback.
    EXPECT_EQ(frontEnd_.boxes[0].text,
              std::string("*Nicht genügend Speicherplatz vorhanden! Es werden ") + missing + " benötigt!");
    // The log line is matched only by this prefix. The trailing comma leaves every field after the
    // user's available size unchecked.
    const std::uint64_t short_ = unpacked_ - unpacked_ / 10;
    const std::string detail = "INFO|" + std::to_string(short_) +
                               " byte (required=" + std::to_string(unpacked_) +
                               ", user=" + std::to_string(unpacked_ / 10) + ",";
    const auto lines = log_.Lines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(detail); }),
              lines.end())
        << detail;
    const auto reports = errors_.Reports();
    // Two reports arrive in order: 3012 carrying the formatted shortfall, then 3404, whose text is
    // not checked.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (std::pair<int, std::string>{3012, missing}));
    EXPECT_EQ(reports[1].first, 3404);

    // Nothing unpacked; the verified archive waits for the next run.
    EXPECT_TRUE(fs::exists(Archive()));
    // The download finished (no .tmp is left) and the archive stays in place, while nothing has
    // been written to the installation folder.
    EXPECT_FALSE(fs::exists(dl_ / "north-7.enc.tmp"));
    EXPECT_TRUE(Snapshot(Folder()).empty());
}

TEST_F(WendraControlUnpackSpace, OkUnpacksDespiteTheWarning) {
    frontEnd_.answer = MessageBoxAnswer::Ok;
    ASSERT_TRUE(Control().StartDownload());
    EXPECT_EQ(ServeUntilEnd(), 1);
    EXPECT_EQ(Data().GetState(), State::Finished);
    // Answering Ok still leaves the single 3012 report, but the unpack goes on and finishes.
    EXPECT_EQ(errors_.Codes(), std::vector<int>{3012});
    auto installed = Snapshot(Folder());
    // The installed marker is taken out of the listing first. erase returning 1 shows the marker
    // was written, and what remains must equal the published tree.
    EXPECT_EQ(installed.erase(CInstalledMarker::kFileName), 1u);
    EXPECT_EQ(installed, Snapshot(pub_.tree));
}

TEST_F(WendraControlUnpackSpace, EnoughSpaceAsksNothing) {
    // This query does not record into queried_. An available size exactly equal to the requirement
    // raises no question, so equality counts as enough.
    Control().SetDiskSpaceQuery([this](const std::string&, CWendraControl::DiskSpace& space) {
        space.available = unpacked_;  // exactly enough
        return 0;
    });
    ASSERT_TRUE(Control().StartDownload());
    EXPECT_EQ(ServeUntilEnd(), 0);
    EXPECT_EQ(Data().GetState(), State::Finished);
    EXPECT_TRUE(frontEnd_.boxes.empty());
    EXPECT_TRUE(errors_.Reports().empty());
}

// The front end never comes round (it is busy quitting): stopping the worker ends its wait.
TEST_F(WendraControlUnpackSpace, StoppingTheWorkerEndsAnUnansweredQuestion) {
    ASSERT_TRUE(Control().StartDownload());
    // Waits for the first reported error code, after which the question is asked. Nobody serves it
    // from here on.
    ASSERT_TRUE(WaitFor([&] { return !errors_.Codes().empty(); }));  // 3012: the question comes
    const auto start = std::chrono::steady_clock::now();
    // StopWorker has to return well within 5 seconds, so the stop alone must end the worker's wait
    // on the unanswered question.
    Control().StopWorker();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(Control().GetWorker()->IsAlive());
    // No box was shown, the archive is kept and the folder stays empty, as with Cancel.
    EXPECT_TRUE(frontEnd_.boxes.empty());
    EXPECT_TRUE(fs::exists(Archive()));
    EXPECT_TRUE(Snapshot(Folder()).empty());
}

}  // namespace
}  // namespace wendra
