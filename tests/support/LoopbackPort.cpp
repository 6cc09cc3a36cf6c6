/*
 * Helpers for tests on 127.0.0.1. PickFreeLoopbackPort asks the kernel for an unused port.
 * LoopbackAccepts uses a non-blocking connect to check whether something listens on a port within
 * a time-out.
 */
#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "util/UniqueFd.h"

namespace wendra::test {

namespace {

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

std::uint16_t PickFreeLoopbackPort() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address = LoopbackAddress(0);
    // Port 0 makes the kernel choose one, and getsockname reads the choice back.
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
    socklen_t length = sizeof address;
    if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("getsockname: ") + std::strerror(errno));
    // The socket closes on return, so the port is free for the caller, though nothing reserves it
    // afterwards.
    return ntohs(address.sin_port);
}

bool LoopbackAccepts(std::uint16_t port, std::chrono::milliseconds timeout) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) return false;
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    // Any error other than EINPROGRESS, such as ECONNREFUSED, means no listener.
    if (errno != EINPROGRESS) return false;
    pollfd p{fd.Get(), POLLOUT, 0};
    // A time-out (0) and an error (-1) both give false.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
    int error = 0;
    socklen_t length = sizeof error;
    // The socket turns writable even when the connect failed; SO_ERROR tells which happened.
    return ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace wendra::test
