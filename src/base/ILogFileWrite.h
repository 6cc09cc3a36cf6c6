#pragma once

#include <string>

namespace wendra {

// The ways of putting a line into a log file. None of them reports a failure: a line that cannot be
// written is lost and the caller goes on.
class ILogFileWrite {
public:
    virtual ~ILogFileWrite() = default;

    // Time prefix + text + CR LF, then the size check; the file stays open.
    virtual void WriteLine(const std::string& text) = 0;
    // WriteLine under the log's lock, then close the file.
    virtual void WriteLineLocked(const std::string& text) = 0;
    // Text + CR LF without prefix and without size check; the file stays open.
    virtual void WriteRaw(const std::string& text) = 0;
    // WriteRaw under the log's lock, then close the file.
    virtual void WriteRawLocked(const std::string& text) = 0;
    // U+0001 when marker is set, then text + CR LF, then the size check; the file stays open.
    virtual void WriteMarked(const std::string& text, bool marker) = 0;
    // WriteMarked, then close the file (without taking the lock).
    virtual void WriteMarkedAndClose(const std::string& text, bool marker) = 0;
};

}  // namespace wendra
