#pragma once

#include <cstdint>

namespace wendra {

// Asked after every piece of a decryption with the cipher bytes done so far and in all; false
// stops it. A caller that pauses simply does not return until it may go on.
class IDecryptCallback {
public:
    virtual ~IDecryptCallback() = default;
    virtual bool Continue(std::uint64_t done, std::uint64_t total) = 0;
};

}  // namespace wendra
