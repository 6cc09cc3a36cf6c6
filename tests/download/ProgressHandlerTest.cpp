// The progress handler and the speed calculator on a fake clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "download/DownloadFile.h"
#include "download/DownloadSpeedCalculator.h"
#include "download/ProgressHandlerDefault.h"

namespace wendra::test {
namespace {

using Handler = CDownloadFile::CProgressHandlerDefault;
using Calculator = CDownloadFile::CDownloadSpeedCalculatorDefault;

struct Report {
    std::uint64_t done;
    std::uint64_t total;
    std::uint32_t speed;
    std::uint32_t remaining;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "{" << r.done << ", " << r.total << ", " << r.speed << ", " << r.remaining << "}";
}

class Recorder : public CDownloadFile::CProgress {
public:
    std::vector<Report> reports;
    bool answer = true;
    bool OnProgress(std::uint64_t done, std::uint64_t total, std::uint32_t speed,
                    std::uint32_t remaining) override {
        reports.push_back({done, total, speed, remaining});
        return answer;
    }
};

// One piece: it arrives at tick `at` with `bytes`.
struct Piece {
    std::uint64_t at;
    std::uint32_t bytes;
};

struct HandlerCase {
    const char* name;
    std::uint64_t toLoad, before, total;
    std::vector<Piece> pieces;
    std::vector<Report> expected;
};

class HandlerTable : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(HandlerTable, ReportsAsComputed) {
    const HandlerCase& c = GetParam();
    std::uint64_t now = 5000;  // Start happens at tick 5000
    Recorder recorder;
    Handler handler(&recorder, [&now] { return now; });
    ASSERT_TRUE(handler.Start(c.toLoad, c.before, c.total));
    for (const Piece& piece : c.pieces) {
        now = 5000 + piece.at;
        EXPECT_TRUE(handler.Progress(piece.bytes));
    }
    EXPECT_EQ(recorder.reports, c.expected);
}

// Steady pieces of 10000 bytes every 100 ms: 100000 bytes per second.
std::vector<Piece> Steady(std::uint64_t from, std::uint64_t until, std::uint32_t bytes = 10000,
                          std::uint64_t step = 100) {
    std::vector<Piece> pieces;
    for (std::uint64_t at = from; at <= until; at += step)
        pieces.push_back({at, bytes});
    return pieces;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandlerTable,
    ::testing::Values(
        // An already complete file: one report at once, speed 0, remaining 0.
        HandlerCase{"complete", 0, 700, 700, {{0, 0}}, {{700, 700, 0, 0}}},
        // Nothing before a full second; then the newest interval gives the speed, the average the
        // remaining time: 1000 ms with 100000 bytes -> 100000 B/s, 1900000 left -> 19 + 1.
        HandlerCase{"first second", 2000000, 0, 2000000, Steady(100, 1000), {{100000, 2000000, 100000, 20}}},
        // The example: 1016 ms with 101600 bytes: speed 100000, average 101600, 1000000 left -> 10.
        HandlerCase{
            "example", 1101600, 0, 1101600, {{500, 50000}, {1016, 51600}}, {{101600, 1101600, 100000, 10}}},
        // Bytes already on disk count in `done`, not in the speed.
        HandlerCase{
            "resumed", 500000, 1000, 501000, Steady(250, 1250, 50000, 250), {{201000, 501000, 200000, 2}}},
        // The last byte reports at once, with 1 s remaining when the average is known.
        HandlerCase{"last piece early",
                    150000,
                    0,
                    150000,
                    {{1000, 100000}, {1200, 50000}},
                    {{100000, 150000, 100000, 1}, {150000, 150000, 250000, 1}}},
        // The last byte before a whole second was summed: no average, remaining 0.
        HandlerCase{"short transfer",
                    30000,
                    0,
                    30000,
                    {{100, 10000}, {200, 10000}, {300, 10000}},
                    {{30000, 30000, 100000, 0}}},
        // Two reports in the same tick: the second interval is 0 ms long: speed 0.
        HandlerCase{"zero interval",
                    30000,
                    0,
                    30000,
                    {{1000, 10000}, {1000, 20000}},
                    {{10000, 30000, 10000, 3}, {30000, 30000, 0, 1}}},
        // A slow second interval: current speed drops at once, the average follows slowly.
        HandlerCase{"slowdown",
                    10000000,
                    0,
                    10000000,
                    {{1000, 400000}, {3000, 100000}},
                    {{400000, 10000000, 400000, 25}, {500000, 10000000, 50000, 58}}}),
    [](const ::testing::TestParamInfo<HandlerCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(ProgressHandler, OnlyTheNewestTenIntervalsCountForTheAverage) {
    std::uint64_t now = 0;
    Recorder recorder;
    Handler handler(&recorder, [&now] { return now; });
    handler.Start(1000000000, 0, 1000000000);
    // Ten seconds at 1000 B/s, then one at 12000 B/s: the oldest second drops out of the ring.
    for (int i = 1; i <= 10; ++i) {
        now = i * 1000;
        handler.Progress(1000);
    }
    auto* calculator = dynamic_cast<Calculator*>(handler.GetCalculator());
    ASSERT_NE(calculator, nullptr);
    EXPECT_EQ(calculator->GetAverageSpeed(), 1000u);
    now = 11000;
    handler.Progress(12000);
    EXPECT_EQ(calculator->GetCount(), 10u);
    EXPECT_EQ(calculator->GetAverageSpeed(), (9 * 1000u + 12000u) / 10u);
    EXPECT_EQ(recorder.reports.back().speed, 12000u);
    EXPECT_EQ(recorder.reports.back().remaining, (1000000000u - 22000u) / 2100u + 1);
}

TEST(ProgressHandler, CancelTakesEffectAtTheFirstReportNotTheFirstPiece) {
    std::uint64_t now = 0;
    Recorder recorder;
    recorder.answer = false;
    Handler handler(&recorder, [&now] { return now; });
    handler.Start(100000, 0, 100000);
    now = 10;
    EXPECT_TRUE(handler.Progress(1000));
    now = 999;
    EXPECT_TRUE(handler.Progress(1000));
    now = 1000;
    EXPECT_FALSE(handler.Progress(1000));
    EXPECT_EQ(recorder.reports.size(), 1u);
}

TEST(ProgressHandler, SecondStartKeepsTheCalculatorsPoints) {
    std::uint64_t now = 0;
    Recorder recorder;
    Handler handler(&recorder, [&now] { return now; });
    handler.Start(200000, 0, 400000);
    now = 2000;
    handler.Progress(200000);  // average 100000 B/s
    auto* calculator = handler.GetCalculator();

    handler.Start(200000, 200000, 400000);
    EXPECT_EQ(handler.GetCalculator(), calculator);
    now = 2500;
    handler.Progress(50000);
    // The report throttle starts again at Start, the average still has the first interval.
    EXPECT_EQ(recorder.reports.size(), 1u);
    now = 3000;
    handler.Progress(50000);
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[1], (Report{300000, 400000, 100000, 2}));
}

TEST(ProgressHandler, WithoutStartThereIsNoCalculatorAndNoReport) {
    Recorder recorder;
    Handler handler(&recorder, [] { return std::uint64_t{0}; });
    EXPECT_TRUE(handler.Progress(100));
    EXPECT_TRUE(recorder.reports.empty());
}

struct CalculatorCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> points;  // duration ms, bytes
    std::uint32_t current;
    std::uint32_t average;
    std::uint64_t remainingFor1M;
};

class CalculatorTable : public ::testing::TestWithParam<CalculatorCase> {};

TEST_P(CalculatorTable, SpeedsAndRemainingTime) {
    const CalculatorCase& c = GetParam();
    Calculator calculator;
    for (const auto& [duration, bytes] : c.points)
        EXPECT_TRUE(calculator.AddMeasuringPoint(duration, bytes));
    EXPECT_EQ(calculator.GetRemainingSeconds(1000000), c.remainingFor1M);
    EXPECT_EQ(calculator.GetCurrentSpeed(), c.current);
    EXPECT_EQ(calculator.GetAverageSpeed(), c.average);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalculatorTable,
    ::testing::Values(CalculatorCase{"empty", {}, 0, 0, 0},
                      CalculatorCase{"under a second", {{999, 5000}}, 5005, 0, 0},
                      CalculatorCase{"one second", {{1000, 250000}}, 250000, 250000, 5},
                      // Whole seconds of the summed duration divide: 2999 ms count as 2 s.
                      CalculatorCase{"whole seconds", {{1500, 300000}, {1499, 300000}}, 200133, 300000, 4},
                      CalculatorCase{"zero duration newest", {{1000, 1000}, {0, 0}}, 0, 1000, 1001},
                      // Eleven points: the first (with 1 byte) is overwritten by the eleventh.
                      CalculatorCase{"ring of ten",
                                     {{1000, 1},
                                      {1000, 100},
                                      {1000, 100},
                                      {1000, 100},
                                      {1000, 100},
                                      {1000, 100},
                                      {1000, 100},
                                      {1000, 100},
                                      {1000, 100},
                                      {1000, 100},
                                      {1000, 1100}},
                                     1100,
                                     200,
                                     5001},
                      // Speeds beyond 32 bits are held at the largest value rather than wrapping.
                      CalculatorCase{"huge", {{1000, 10000000000ull}}, 4294967295u, 4294967295u, 1}),
    [](const ::testing::TestParamInfo<CalculatorCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(SpeedCalculatorBase, MeasuresNothing) {
    CDownloadFile::CDownloadSpeedCalculator base;
    EXPECT_FALSE(base.AddMeasuringPoint(1000, 1000));
    EXPECT_FALSE(base.Recalculate());
    EXPECT_EQ(base.GetCurrentSpeed(), 0u);
    EXPECT_EQ(base.GetRemainingSeconds(1000), 0u);
}

}  // namespace
}  // namespace wendra::test
