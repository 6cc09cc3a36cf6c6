#pragma once

#include <cstdint>

namespace wendra {

// Told by the writer of a file how far its bytes have reached the file, so that a reader on
// another thread can follow the file without ever reading past what was written.
class IFileGrowth {
public:
    virtual ~IFileGrowth() = default;
    // On the writer's thread, after the file was opened and after every write: the file now holds
    // `size` bytes.
    virtual void Grown(std::uint64_t size) = 0;
};

}  // namespace wendra
