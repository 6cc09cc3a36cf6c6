#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendra::frontend {

// The failure reports of the error handler as a front end hears them (code, detail and the line the
// log gets), kept so that the line can be put into words where the user reads it: in the message
// box that follows a report and in a page's status text. Reports come from any thread.
class CFailureReports {
public:
    struct Report {
        int code = 0;
        std::optional<std::string> detail;
        std::string line;
    };

    // Only the newest are kept.
    static constexpr std::size_t kKept = 32;

    void Add(int code, std::optional<std::string_view> detail, const std::string& line);

    // The newest report whose line this is.
    std::optional<Report> FindLine(std::string_view line) const;
    // The reports not yet shown in a box (at most kPerBox, oldest first), when the box's text stands
    // for the newest: its line, its code in brackets ("[3005]", as the login's boxes add it) or its
    // detail (the size the disk-space box names). The reports before it tell how it came about (the
    // ticket request's failure before "no ticket"). Every box takes the reports made before it, so
    // that a later box does not repeat them nor show one that an earlier box did not stand for.
    std::vector<Report> TakeForBox(std::string_view text);
    static constexpr std::size_t kPerBox = 3;
    // The newest failed download since the last call.
    std::optional<Report> TakeDownloadFailure();

private:
    mutable std::mutex mutex_;
    std::deque<Report> reports_;
    std::size_t boxed_ = 0;  // reports_ from this index on have not been shown in a box
    std::optional<Report> downloadFailure_;
};

}  // namespace wendra::frontend
