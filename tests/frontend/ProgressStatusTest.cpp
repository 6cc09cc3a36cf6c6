// The status a front end reads from the data after each update, with the program's own texts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/DataFixture.h"
#include "core/WendraView.h"
#include "core/WorkflowStates.h"
#include "frontend/ProgressStatus.h"

namespace wendra::frontend {
namespace {

using test::Answer;
using test::Online;
using namespace std::chrono_literals;

// A configuration fragment listing the two variants north and south.
const char* const kTwoVariants = R"(
  <property name="Download.Variants"><item value="north"/><item value="south"/></property>)";

class ProgressStatus : public test::DataFixture {
protected:
    // Each variant gets a parsed update: north 3,500,000 bytes and south 7,000,000, so the total
    // is 10.5 MB. Both are selected and north is left as the current variant.
    void LoadWithOffers(const char* configuration) {
        Load(configuration);
        Data().SetLanguage("en");
        view_.SetData(&Data());
        Data().SelectVariant("north");
        ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(5, "n.7z", "released", "3500000"))));
        Data().SelectVariant("south");
        ASSERT_TRUE(Data().ParseUpdateDescription(Answer(Online(5, "s.7z", "released", "7000000"))));
        Data().SetSelectedVariants({"north", "south"});
        Data().SelectVariant("north");
    }

    CWendraView view_;
    CProgressStatus status_;
    // One fixed start lets every case give its moment as an offset from it.
    const CProgressStatus::Clock::time_point start_ = CProgressStatus::Clock::now();
};

TEST_F(ProgressStatus, ThroughTheSteps) {
    LoadWithOffers(kTwoVariants);
    ASSERT_TRUE(Data().SetState(State::Running));
    Data().SetStep(Step::Download);
    Data().SetWorkingVariant("north");
    // 1,500,000 of north's 3,500,000 bytes is 42% (42.86 rounded down), and of the 10.5 MB total
    // it is 14%.
    Data().SetVariantDownloadedSize("north", 1'500'000);
    // 1,500,000 bytes per second times 8 is 12,000,000 bits, shown as 12 MBit/s.
    Data().SetSpeed(1'500'000);
    // 3725 seconds is 1 h 2 min 5 s, shown as 01:02:05.
    Data().SetRemainingSeconds(3725);

    const struct {
        int step;
        std::chrono::seconds at;
        const char* line;
    } cases[] = {
        {Step::Download, 0s,
         "Download  north  42%  Size 1.5 MB / 3.5 MB  Speed 12 MBit/s  Remaining time 01:02:05  "
         "Total Size 1.5 MB / 10.5 MB (14%)"},
        {Step::Decrypt, 10s, "Decrypt  north  Size 1.5 MB / 3.5 MB  Time 00:00:00"},
        {Step::Decrypt, 12s, "Decrypt  north  Size 1.5 MB / 3.5 MB  Time 00:00:02"},
        // The clock runs on from decrypting into verifying.
        {Step::Verify, 15s, "Verify  north  Size 1.5 MB / 3.5 MB  Time 00:00:05"},
        // and starts again for unpacking.
        {Step::Unpack, 17s, "Unpacking  north  25%  Size 500 KB / 2 MB  Time 00:00:00"},
        {Step::Unpack, 80s, "Unpacking  north  25%  Size 500 KB / 2 MB  Time 00:01:03"},
        {Step::Done, 81s, "Finished  100%"},
    };
    Data().SetExtractTotal(2'000'000);
    Data().SetExtractCompleted(500'000);
    Data().SetExtractPercent(25);
    // The same status_ serves every case, so its timer starts at the first Decrypt read (10 s),
    // shows 2 s at 12 s and 5 s at Verify (15 s), then restarts at Unpack: 80 s minus 17 s is 63
    // s, 00:01:03. Unpack takes its percent and sizes from the extract values set above.
    for (const auto& c : cases) {
        Data().SetStep(c.step);
        const CProgressValues values = status_.Read(Data(), view_, start_ + c.at);
        EXPECT_EQ(values.step, c.step);
        EXPECT_EQ(values.Compose(), c.line) << c.step << " at " << c.at.count();
    }
}

TEST_F(ProgressStatus, NotRunningShowsNeitherSpeedNorTimeAndOneVariantNoName) {
    // The state is never set to Running, so speed and remaining time are left out; without the
    // variant list no variant name is shown.
    LoadWithOffers("");
    Data().SetStep(Step::Download);
    Data().SetSpeed(1'500'000);
    Data().SetRemainingSeconds(60);
    // Nothing downloaded yet of a known total: the total alone, the bar at 0.
    EXPECT_EQ(status_.Read(Data(), view_, start_).Compose(),
              "Download  0%  Size 3.5 MB  Total Size 10.5 MB (0%)");
}

// A page that selects another variant (a back button) while the worker is at one: the status
// stays with the worker's variant, its size and its bytes.
TEST_F(ProgressStatus, ShowsTheWorkersVariantNotTheCurrentOne) {
    // South holds 3.5 of 7 MB, which is 50%; with north's 3.5 MB the total is 7 of 10.5 MB, 66%
    // rounded down.
    LoadWithOffers(kTwoVariants);
    ASSERT_TRUE(Data().SetState(State::Running));
    Data().SetStep(Step::Download);
    Data().SetVariantDownloadedSize("north", 3'500'000);
    Data().SetWorkingVariant("south");
    Data().SetVariantDownloadedSize("south", 3'500'000);
    Data().SelectVariant("north");
    EXPECT_EQ(status_.Read(Data(), view_, start_).Compose(),
              "Download  south  50%  Size 3.5 MB / 7 MB  Total Size 7 MB / 10.5 MB (66%)");
    // Verify reads at the same moment as the first Read, so its timer shows zero.
    Data().SetStep(Step::Verify);
    EXPECT_EQ(status_.Read(Data(), view_, start_).Compose(),
              "Verify  south  Size 3.5 MB / 7 MB  Time 00:00:00");
}

TEST_F(ProgressStatus, StepNamesFollowTheLanguage) {
    LoadWithOffers("");
    // The language changes after loading; Read looks up the step name again each time.
    Data().SetLanguage("de");
    Data().SetStep(Step::Unpack);
    EXPECT_EQ(status_.Read(Data(), view_, start_).stepName, "Entpacken");
}

}  // namespace
}  // namespace wendra::frontend
