/*
 * Buffers stream output in a fixed 4096-byte area and writes it to the owned descriptor through
 * WriteAll whenever the area is full or the stream syncs; the destructor flushes what is pending.
 */
#include "cli/FdOutputStream.h"

#include "util/FdIo.h"

namespace wendra::cli {

CFdOutputStream::Buffer::Buffer(UniqueFd fd) : fd_(std::move(fd)) {
    setp(bytes_.data(), bytes_.data() + bytes_.size());
}

bool CFdOutputStream::Buffer::Drain() {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    const bool written = size == 0 || WriteAll(fd_.Get(), pbase(), size);
    setp(bytes_.data(), bytes_.data() + bytes_.size());
    return written;
}

CFdOutputStream::Buffer::int_type CFdOutputStream::Buffer::overflow(int_type c) {
    if (!Drain()) return traits_type::eof();
    // An eof argument only asks for a drain; not_eof reports success without storing a character.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int CFdOutputStream::Buffer::sync() {
    return Drain() ? 0 : -1;
}

CFdOutputStream::CFdOutputStream(UniqueFd fd) : std::ostream(nullptr), buffer_(std::move(fd)) {
    rdbuf(&buffer_);
}

CFdOutputStream::~CFdOutputStream() {
    flush();
}

}  // namespace wendra::cli
