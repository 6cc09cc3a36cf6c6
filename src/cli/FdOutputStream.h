#pragma once

#include <array>
#include <ostream>
#include <streambuf>

#include "util/UniqueFd.h"

namespace wendra::cli {

// An output stream onto a descriptor it owns (the terminal opened as /dev/tty). Buffered; a flush
// writes everything.
class CFdOutputStream : public std::ostream {
public:
    explicit CFdOutputStream(UniqueFd fd);
    ~CFdOutputStream() override;
    CFdOutputStream(const CFdOutputStream&) = delete;
    CFdOutputStream& operator=(const CFdOutputStream&) = delete;

    int Fd() const { return buffer_.Fd(); }

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(UniqueFd fd);
        int Fd() const { return fd_.Get(); }

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        bool Drain();

        UniqueFd fd_;
        std::array<char, 4096> bytes_{};
    };

    Buffer buffer_;
};

}  // namespace wendra::cli
