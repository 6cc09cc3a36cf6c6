/*
 * Keeps the newest kKept failure reports under one mutex, with boxed_ as the index where reports
 * not yet shown in a box begin, and a separate slot for the latest download failure. Add appends
 * and trims the oldest, TakeForBox hands out the unshown tail when a box's text stands for the
 * newest report, and TakeDownloadFailure empties the slot.
 */
#include "frontend/FailureReports.h"

#include <algorithm>

#include "base/ErrorCodes.h"

namespace wendra::frontend {

void CFailureReports::Add(int code, std::optional<std::string_view> detail, const std::string& line) {
    Report report{code, detail ? std::optional<std::string>(std::string(*detail)) : std::nullopt, line};
    const std::lock_guard lock(mutex_);
    // The slot lives apart from the deque, so trimming old reports does not lose it.
    if (code == ErrorCode::kDownloadFailed) downloadFailure_ = report;
    reports_.push_back(std::move(report));
    if (reports_.size() > kKept) {
        reports_.pop_front();
        // Dropping the front shifts every index down by one, so boxed_ follows to keep marking the
        // same report.
        if (boxed_ > 0) --boxed_;
    }
}

std::optional<CFailureReports::Report> CFailureReports::FindLine(std::string_view line) const {
    const std::lock_guard lock(mutex_);
    for (auto it = reports_.rbegin(); it != reports_.rend(); ++it) {
        if (it->line == line) return *it;
    }
    return std::nullopt;
}

std::vector<CFailureReports::Report> CFailureReports::TakeForBox(std::string_view text) {
    const std::lock_guard lock(mutex_);
    // True when no report has arrived since the last box, or when none has arrived at all.
    if (boxed_ >= reports_.size()) return {};
    const Report& newest = reports_.back();
    std::string bracketed = std::to_string(newest.code);
    bracketed.insert(bracketed.begin(), '[');
    bracketed.push_back(']');
    const bool shows =
        text.find(newest.line) != std::string_view::npos || text.find(bracketed) != std::string_view::npos ||
        (newest.detail && !newest.detail->empty() && text.find(*newest.detail) != std::string_view::npos);
    // Whatever the box, the reports before it are behind the user now.
    const std::size_t from = std::max(boxed_, reports_.size() - std::min(reports_.size(), kPerBox));
    // boxed_ advances even when the box does not match. With 10 reports and boxed_ at 6, from is
    // max(6, 7) = 7, giving the three reports at 7, 8 and 9.
    boxed_ = reports_.size();
    if (!shows) return {};
    return {reports_.begin() + static_cast<std::ptrdiff_t>(from), reports_.end()};
}

std::optional<CFailureReports::Report> CFailureReports::TakeDownloadFailure() {
    const std::lock_guard lock(mutex_);
    std::optional<Report> failure = std::move(downloadFailure_);
    downloadFailure_.reset();
    return failure;
}

}  // namespace wendra::frontend
