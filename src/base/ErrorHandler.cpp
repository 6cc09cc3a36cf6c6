/*
 * Each typed entry point turns its value into a detail string and calls the virtual ErrorText. A
 * derived handler that overrides only ErrorText therefore sees every report; the base just records
 * the code and answers 0.
 */
#include "base/ErrorHandler.h"

#include <cstdio>

namespace wendra {

CErrorHandler::~CErrorHandler() = default;

std::string CErrorHandler::ExceptionDetail(const std::exception* exception) {
    if (exception == nullptr) return {};
    const char* what = exception->what();
    if (what == nullptr) return {};
    std::string_view message(what);
    if (message.size() > kMaxExceptionMessage) {
        // end is the first byte dropped. If byte 1023 continues a character, the cut moves back to
        // that character's lead byte: a two-byte character at 1022–1023 leaves 1022 bytes.
        std::size_t end = kMaxExceptionMessage;
        // Step back over continuation bytes so that no character is cut in two.
        while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
            --end;
        message = message.substr(0, end);
    }
    return std::string(message);
}

int CErrorHandler::ErrorException(int code, const std::exception* exception) {
    // A missing exception still gives a present, empty detail, not nullopt.
    const std::string detail = ExceptionDetail(exception);
    return ErrorText(code, detail);
}

int CErrorHandler::ErrorHex(int code, std::uint32_t value) {
    char detail[16];
    // 16 bytes hold the eight digits and the terminator; 0x1F becomes "0000001F".
    std::snprintf(detail, sizeof detail, "%08X", static_cast<unsigned>(value));
    return ErrorText(code, std::string_view(detail));
}

int CErrorHandler::ErrorNumber(int code, std::uint32_t value) {
    const std::string detail = std::to_string(value);
    return ErrorText(code, detail);
}

int CErrorHandler::ErrorText(int code, std::optional<std::string_view>) {
    SetLastErrorCode(code);
    return 0;
}

int CErrorHandler::Error(int code) {
    return ErrorText(code, std::nullopt);
}

std::uint32_t CErrorHandler::GetLastErrorCode() const {
    return lastErrorCode_.load();
}

void CErrorHandler::SetCaption(std::string_view caption) {
    const std::lock_guard lock(mutex_);
    caption_ = caption;
}

std::string CErrorHandler::GetCaption() const {
    const std::lock_guard lock(mutex_);
    return caption_;
}

}  // namespace wendra
