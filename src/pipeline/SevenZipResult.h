#pragma once

#include <cerrno>
#include <cstdint>

namespace wendra {

// Result codes in 7-Zip's (COM) form: negative values are failures.
using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// The disk is full (the system error number 112 in the failure range), passed back to the caller.
inline constexpr HRESULT kHResultDiskFull = static_cast<HRESULT>(0x80070070u);

// A system error number in the failure range (facility 7), as 7-Zip reports system errors; a full
// disk or quota always gives kHResultDiskFull so that callers can tell it from other failures.
constexpr HRESULT HResultFromErrno(int error) {
    if (error == ENOSPC || error == EDQUOT) return kHResultDiskFull;
    return error <= 0 ? E_FAIL
                      : static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}
// 7-Zip's library could not be loaded or is not the one we were built for (error number 126).
inline constexpr HRESULT kHResultLibraryUnavailable = static_cast<HRESULT>(0x8007007Eu);

constexpr bool Failed(HRESULT result) {
    return result < 0;
}

}  // namespace wendra
