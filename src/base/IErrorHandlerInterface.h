#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

namespace wendra {

// Receiver of numbered failure reports. Each operation answers 1 when the caller may go on,
// any other value to stop.
class IErrorHandlerInterface {
public:
    virtual ~IErrorHandlerInterface() = default;

    // The exception may be absent; its message becomes the detail.
    virtual int ErrorException(int code, const std::exception* exception) = 0;
    // Detail "%08X" of the value.
    virtual int ErrorHex(int code, std::uint32_t value) = 0;
    // Detail "%lu" of the value (system error numbers).
    virtual int ErrorNumber(int code, std::uint32_t value) = 0;
    // Detail text, may be absent.
    virtual int ErrorText(int code, std::optional<std::string_view> detail) = 0;
    // No detail.
    virtual int Error(int code) = 0;

    // Code of the last reported error, 0 when none was reported.
    virtual std::uint32_t GetLastErrorCode() const = 0;
};

}  // namespace wendra
