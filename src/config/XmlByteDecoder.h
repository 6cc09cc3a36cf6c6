#pragma once

#include <string>
#include <string_view>

namespace wendra {

// Decides how the bytes of an XML document are decoded: by the parser itself (byte order mark,
// UTF-16/32 layout), as UTF-8, or converted to UTF-8 first from the 8-bit encoding that their
// declaration names (iconv), since the parser knows no 8-bit encoding but Latin-1.
class XmlByteDecoder {
public:
    enum EPlan { eParserDetects, eUtf8, eConvert };

    explicit XmlByteDecoder(std::string_view bytes);

    EPlan Plan() const { return plan_; }
    // For eConvert: the bytes as UTF-8; false when the encoding is unknown or a byte is invalid.
    bool ConvertToUtf8(std::string& out) const;

private:
    std::string_view bytes_;
    std::string declared_;
    EPlan plan_ = eUtf8;
};

}  // namespace wendra
