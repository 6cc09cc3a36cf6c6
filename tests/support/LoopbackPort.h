#pragma once

#include <chrono>
#include <cstdint>

namespace wendra::test {

// A TCP port on 127.0.0.1 that was free a moment ago: bound to port 0, read back, released.
// Another process may take it before the caller binds it, so callers retry on a conflict.
std::uint16_t PickFreeLoopbackPort();

// True when a TCP connection to 127.0.0.1:port is accepted within `timeout`.
bool LoopbackAccepts(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::milliseconds(200));

}  // namespace wendra::test
