/*
 * Collects, under one mutex, the notification lines and the failure reports that the worker thread
 * produces, so that the front end can take them. Both queues keep at most kMaxMessages entries and
 * drop the oldest. Reports are matched to their printed line later with TakeReport.
 */
#include "cli/ConsoleMessages.h"

namespace wendra::cli {

bool CConsoleMessages::Notify(const std::string& text, LogLevel level) {
    // Start and end lines are dropped but still reported as handled.
    if (level == LogLevel::Start || level == LogLevel::End) return true;
    const std::lock_guard lock(mutex_);
    messages_.emplace_back(level, text);
    if (messages_.size() > kMaxMessages) messages_.pop_front();
    return true;
}

// Moves every queued message out and leaves the queue empty.
std::vector<CConsoleMessages::Message> CConsoleMessages::Take() {
    const std::lock_guard lock(mutex_);
    std::vector<Message> taken(std::make_move_iterator(messages_.begin()),
                               std::make_move_iterator(messages_.end()));
    messages_.clear();
    return taken;
}

void CConsoleMessages::AddReport(int code, std::optional<std::string_view> detail, const std::string& line) {
    Report report{code, detail ? std::optional<std::string>(std::string(*detail)) : std::nullopt, line};
    const std::lock_guard lock(mutex_);
    // A download failure is also kept apart, replacing an earlier one, so that TakeDownloadFailure
    // finds it even after TakeReport has removed it from the queue.
    if (code == kDownloadFailed) downloadFailure_ = report;
    reports_.push_back(std::move(report));
    if (reports_.size() > kMaxMessages) reports_.pop_front();
}

std::optional<CConsoleMessages::Report> CConsoleMessages::TakeReport(const std::string& line) {
    const std::lock_guard lock(mutex_);
    // The oldest report with this exact line is the one taken.
    for (auto it = reports_.begin(); it != reports_.end(); ++it) {
        if (it->line != line) continue;
        Report report = std::move(*it);
        reports_.erase(it);
        return report;
    }
    return std::nullopt;
}

std::optional<CConsoleMessages::Report> CConsoleMessages::TakeDownloadFailure() {
    const std::lock_guard lock(mutex_);
    std::optional<Report> report;
    // Swapping leaves no stored failure, so the next call returns none until another one arrives.
    report.swap(downloadFailure_);
    return report;
}

}  // namespace wendra::cli
