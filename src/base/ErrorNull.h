#pragma once

#include "base/IErrorHandlerInterface.h"

namespace wendra {

// The handler in force before start-up installs the real one and after shutdown: it swallows
// every report and answers 0.
class CErrorNull : public IErrorHandlerInterface {
public:
    int ErrorException(int code, const std::exception* exception) override;
    int ErrorHex(int code, std::uint32_t value) override;
    int ErrorNumber(int code, std::uint32_t value) override;
    int ErrorText(int code, std::optional<std::string_view> detail) override;
    int Error(int code) override;
    std::uint32_t GetLastErrorCode() const override;

    // The one process-wide instance.
    static CErrorNull& Instance();
};

}  // namespace wendra
