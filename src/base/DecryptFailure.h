#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wendra {

// Why a decryption failed: the decryption fills it in, the worker passes it on with its report
// (3204) as a short detail, and the front ends put that into words.
struct DecryptFailure {
    enum class Kind : std::uint8_t {
        kNone,
        kCancelled,      // the caller stopped it
        kBufferSize,     // the caller's piece size is not a multiple of 8000
        kBadKey,         // empty, too long, or refused by the cipher
        kCannotRead,     // the download cannot be opened or read (`error`)
        kBadLength,      // too short, or not whole cipher blocks: cut short or damaged
        kBadPadding,     // an impossible padding length: damaged, or the key does not fit the file
        kCannotWrite,    // the archive cannot be created, written, synced or named (`error`)
        kNoMemory,       // no memory for the buffers
        kDigestRefused,  // complete, but its digest was not accepted
    };

    Kind kind = Kind::kNone;
    // errno of the failing call; 0 when it had none. For a damaged download (length, padding): the
    // errno of its deletion, 0 when it was deleted.
    int error = 0;

    bool operator==(const DecryptFailure&) const = default;
};

// The report's detail for a failure the user can act on: "read 5", "write 28", "length",
// "padding" (deleted; "length 1", "padding 1" when the deletion failed), "key", "memory". Empty for the
// others (none, cancelled, a refused digest, the caller's piece size), which carry no reason of their own.
std::string DecryptFailureDetail(const DecryptFailure& failure);

// The failure a detail of DecryptFailureDetail stands for; nullopt for any other text.
std::optional<DecryptFailure> ParseDecryptFailureDetail(std::string_view detail);

}  // namespace wendra
