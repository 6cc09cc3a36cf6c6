#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wendra {

// RFC 4648 Base64 (standard alphabet, '=' padding, no line breaks).
std::string Base64Encode(std::span<const std::uint8_t> bytes);
// Strict decoding: length a multiple of 4, alphabet characters only, padding only at the end.
// False (out untouched) on anything else.
bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& out);

// Encoder and decoder with buffers of their own; the encoded text is always zero-terminated.
class Base64Coder {
public:
    Base64Coder() = default;
    ~Base64Coder();
    Base64Coder(const Base64Coder&) = delete;
    Base64Coder& operator=(const Base64Coder&) = delete;

    void Encode(const std::uint8_t* bytes, std::size_t length);
    void Encode(std::span<const std::uint8_t> bytes) { Encode(bytes.data(), bytes.size()); }
    // Converts the text to `codePage` and encodes it up to its first zero byte. Throws
    // TextConversionError when the text cannot be converted (nothing is encoded then).
    void EncodeText(std::string_view text, std::uint32_t codePage);
    // Decodes Base64 text; false (and an empty decoded buffer) when it is not valid Base64.
    bool Decode(std::string_view text);

    const char* GetEncoded() const;
    std::size_t GetEncodedLength() const { return encodedLength_; }
    std::span<const std::uint8_t> GetDecoded() const { return {decoded_.data(), decodedLength_}; }

private:
    // Grows to the request rounded down to 4096 plus 4096 when too small; zero-fills.
    template <typename Buffer>
    static void Prepare(Buffer& buffer, std::size_t size);

    std::vector<char> encoded_;
    std::size_t encodedLength_ = 0;
    std::vector<std::uint8_t> decoded_;
    std::size_t decodedLength_ = 0;
};

}  // namespace wendra
