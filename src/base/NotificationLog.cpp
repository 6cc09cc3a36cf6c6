#include "base/NotificationLog.h"

namespace wendra {

void CNotificationLog::SetLog(ILogInterface* log) {
    const std::lock_guard lock(mutex_);
    log_ = log;
}

ILogInterface* CNotificationLog::GetLog() const {
    const std::lock_guard lock(mutex_);
    return log_;
}

bool CNotificationLog::Notify(const std::string& text, LogLevel level) {
    // An empty text stays empty: the line then holds only the log's time prefix.
    const std::string line = (text.empty() || !GetLevelTags()) ? text : FormatTaggedLine(level, 9, text);
    const std::lock_guard lock(mutex_);
    if (log_ == nullptr) return false;
    log_->Write(line);
    return true;
}

}  // namespace wendra
