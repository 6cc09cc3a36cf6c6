#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "base/IErrorHandlerInterface.h"

namespace wendra {

// Builds the detail of each report and hands it to ErrorText, which here only records the code.
// Derived handlers decide what is logged and shown.
class CErrorHandler : public IErrorHandlerInterface {
public:
    // An exception's message is cut to this many bytes (at a character boundary).
    static constexpr std::size_t kMaxExceptionMessage = 1023;

    CErrorHandler() = default;
    ~CErrorHandler() override;
    CErrorHandler(const CErrorHandler&) = delete;
    CErrorHandler& operator=(const CErrorHandler&) = delete;

    // Detail: the exception's message; an empty detail without an exception.
    int ErrorException(int code, const std::exception* exception) override;
    // Detail "%08X".
    int ErrorHex(int code, std::uint32_t value) override;
    // Detail "%lu".
    int ErrorNumber(int code, std::uint32_t value) override;
    // Records the code; answers 0.
    int ErrorText(int code, std::optional<std::string_view> detail) override;
    // No detail.
    int Error(int code) override;
    std::uint32_t GetLastErrorCode() const override;

    // The text of a report whose code has no message text of its own.
    void SetCaption(std::string_view caption);
    std::string GetCaption() const;

    // The message of an exception as a detail: at most kMaxExceptionMessage bytes, never ending
    // inside a UTF-8 sequence.
    static std::string ExceptionDetail(const std::exception* exception);

protected:
    void SetLastErrorCode(int code) { lastErrorCode_.store(static_cast<std::uint32_t>(code)); }

private:
    mutable std::mutex mutex_;  // the caption is set on the front end's thread, read by the worker
    std::string caption_;
    std::atomic<std::uint32_t> lastErrorCode_{0};
};

}  // namespace wendra
