/*
 * Converts bytes to and from standard Base64, both as free functions and through Base64Coder,
 * which keeps the plain bytes and the text in buffers of its own. The coder's buffers only grow,
 * in 4096-byte steps. They are zero-filled before each use, and that fill is also what ends the
 * encoded text with a zero byte. The destructor wipes both buffers.
 */
#include "util/Base64Coder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "util/TextConversion.h"

namespace wendra {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeReverse() {
    std::array<std::int8_t, 256> table{};
    // Every byte outside the alphabet, '=' included, maps to -1, which decoding rejects.
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr std::array<std::int8_t, 256> kReverse = MakeReverse();

std::size_t EncodedLength(std::size_t n) {
    // Four characters per started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
    return (n + 2) / 3 * 4;
}

// Writes 4 * ceil(n / 3) characters to out.
void EncodeInto(const std::uint8_t* in, std::size_t n, char* out) {
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and "=="; two give three characters and "=". The
    // bytes "Ma" end as "TWE=".
    if (n - i == 1) {
        const std::uint32_t v = in[i] << 16;
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (n - i == 2) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = '=';
    }
}

}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out(EncodedLength(bytes.size()), '\0');
    EncodeInto(bytes.data(), bytes.size(), out.data());
    return out;
}

bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& out) {
    if (text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> result(text.size() / 4 * 3 - padding);
    std::size_t o = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::int8_t d = 0;
            if (k < digits) {
                d = kReverse[static_cast<unsigned char>(text[i + k])];
                // An '=' anywhere but the padded tail ends here, since its table value is -1.
                if (d < 0) return false;
            }
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        result[o++] = static_cast<std::uint8_t>(v >> 16);
        if (digits >= 3) result[o++] = static_cast<std::uint8_t>(v >> 8);
        if (digits == 4) result[o++] = static_cast<std::uint8_t>(v);
    }
    // out is replaced only after the whole text has decoded.
    out = std::move(result);
    return true;
}

Base64Coder::~Base64Coder() {
    // The coder carries credentials; do not leave them in freed memory.
    if (!encoded_.empty()) explicit_bzero(encoded_.data(), encoded_.size());
    if (!decoded_.empty()) explicit_bzero(decoded_.data(), decoded_.size());
}

template <typename Buffer>
void Base64Coder::Prepare(Buffer& buffer, std::size_t size) {
    // For 5000 bytes the buffer becomes 8192; a buffer already big enough keeps its size but is
    // still cleared in full.
    if (buffer.size() < size) buffer.resize(size / 4096 * 4096 + 4096);
    std::fill(buffer.begin(), buffer.end(), 0);
}

void Base64Coder::Encode(const std::uint8_t* bytes, std::size_t length) {
    Prepare(decoded_, length);
    if (length != 0) std::memcpy(decoded_.data(), bytes, length);
    decodedLength_ = length;
    // Twice the input leaves room for the text and its terminator (4 * ceil(n / 3) + 1).
    Prepare(encoded_, std::max(2 * length, EncodedLength(length) + 1));
    // The zero-filled tail after the text is its terminator; for length 0 the buffer is 4096
    // zeros, so GetEncoded gives an empty text.
    EncodeInto(decoded_.data(), length, encoded_.data());
    encodedLength_ = EncodedLength(length);
}

void Base64Coder::EncodeText(std::string_view text, std::uint32_t codePage) {
    const std::string converted = ToCodePage(text, codePage);
    // With no zero byte, find gives npos, so the whole converted text is encoded.
    const std::size_t length = std::min(converted.size(), converted.find('\0'));
    Encode(reinterpret_cast<const std::uint8_t*>(converted.data()), length);
}

bool Base64Coder::Decode(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    const bool ok = Base64Decode(text, bytes);
    // On failure bytes is still empty, so the old decoded bytes are cleared and the length becomes
    // 0.
    Prepare(decoded_, bytes.size());
    if (!bytes.empty()) std::memcpy(decoded_.data(), bytes.data(), bytes.size());
    decodedLength_ = bytes.size();
    return ok;
}

const char* Base64Coder::GetEncoded() const {
    return encoded_.empty() ? "" : encoded_.data();
}

}  // namespace wendra
