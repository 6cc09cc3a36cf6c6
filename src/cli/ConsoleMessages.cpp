#include "cli/ConsoleMessages.h"

namespace wendra::cli {

bool CConsoleMessages::Notify(const std::string& text, LogLevel level) {
    if (level == LogLevel::Start || level == LogLevel::End) return true;
    const std::lock_guard lock(mutex_);
    messages_.emplace_back(level, text);
    if (messages_.size() > kMaxMessages) messages_.pop_front();
    return true;
}

std::vector<CConsoleMessages::Message> CConsoleMessages::Take() {
    const std::lock_guard lock(mutex_);
    std::vector<Message> taken(std::make_move_iterator(messages_.begin()),
                               std::make_move_iterator(messages_.end()));
    messages_.clear();
    return taken;
}

}  // namespace wendra::cli
