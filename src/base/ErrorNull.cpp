/*
 * Every operation ignores its arguments and answers 0, and no code is kept, so GetLastErrorCode
 * stays 0.
 */
#include "base/ErrorNull.h"

namespace wendra {

int CErrorNull::ErrorException(int, const std::exception*) {
    return 0;
}

int CErrorNull::ErrorHex(int, std::uint32_t) {
    return 0;
}

int CErrorNull::ErrorNumber(int, std::uint32_t) {
    return 0;
}

int CErrorNull::ErrorText(int, std::optional<std::string_view>) {
    return 0;
}

int CErrorNull::Error(int) {
    return 0;
}

std::uint32_t CErrorNull::GetLastErrorCode() const {
    return 0;
}

CErrorNull& CErrorNull::Instance() {
    // A function-local static, created on first use with thread-safe initialisation.
    static CErrorNull instance;
    return instance;
}

}  // namespace wendra
