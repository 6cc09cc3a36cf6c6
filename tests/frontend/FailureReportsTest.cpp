#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frontend/FailureReports.h"

namespace wendra::frontend {
namespace {

std::vector<int> Codes(const std::vector<CFailureReports::Report>& reports) {
    std::vector<int> codes;
    for (const CFailureReports::Report& report : reports)
        codes.push_back(report.code);
    return codes;
}

// A box stands for the newest report when it shows its line, its code in brackets or its detail;
// it then takes the reports before it as well (at most three), and no later box shows them again.
TEST(FailureReports, ABoxTakesTheReportsItFollows) {
    const struct {
        const char* name;
        std::string box;
        std::vector<int> taken;
    } cases[] = {
        {"code in brackets", "There has been a problem with the server [3019]", {3020, 3001, 3019}},
        {"the line itself", "An error has occurred! (3019)", {3020, 3001, 3019}},
        {"the detail", "no ticket: sorry", {3020, 3001, 3019}},
        {"another code", "There has been a problem with the server [3001]", {}},
        {"a question of its own", "Do you really want to abort the download?", {}},
    };
    for (const auto& c : cases) {
        CFailureReports reports;
        reports.Add(3100, std::string_view("211"), "An error has occurred! (3100) [\"211\"]");
        reports.Add(3020, std::nullopt, "An error has occurred! (3020)");
        reports.Add(3001, std::string_view("629"), "An error has occurred! (3001) [\"629\"]");
        reports.Add(3019, std::string_view("no ticket"), "An error has occurred! (3019)");
        EXPECT_EQ(Codes(reports.TakeForBox(c.box)), c.taken) << c.name;
        // Behind the user once a box was shown, whether it stood for them or not.
        EXPECT_TRUE(reports.TakeForBox("[3019]").empty()) << c.name;
        // A new report is the next box's again, alone.
        reports.Add(3005, std::string_view("profile error 1 (629) "), "An error has occurred! (3005)");
        EXPECT_EQ(Codes(reports.TakeForBox("[3005]")), std::vector<int>{3005}) << c.name;
    }
}

TEST(FailureReports, LinesAndTheNewestDownloadFailure) {
    CFailureReports reports;
    EXPECT_FALSE(reports.TakeDownloadFailure());
    reports.Add(3100, std::string_view("211"), "first");
    reports.Add(3012, std::string_view("4 MB"), "space");
    reports.Add(3100, std::string_view("223"), "second");
    const std::optional<CFailureReports::Report> failure = reports.TakeDownloadFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->detail, std::optional<std::string>("223"));
    EXPECT_FALSE(reports.TakeDownloadFailure());
    ASSERT_TRUE(reports.FindLine("space"));
    EXPECT_EQ(reports.FindLine("space")->code, 3012);
    EXPECT_FALSE(reports.FindLine("never reported"));
    // Only the newest are kept.
    for (std::size_t i = 0; i < CFailureReports::kKept; ++i)
        reports.Add(3020, std::nullopt, "filler");
    EXPECT_FALSE(reports.FindLine("space"));
}

}  // namespace
}  // namespace wendra::frontend
