#include "config/XmlByteDecoder.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "config/XmlDom.h"
#include "util/TextCompare.h"

namespace wendra {
namespace {

bool StartsWith(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

// Byte order marks and the zero bytes that UTF-16 and UTF-32 put around "<".
bool ParserDetects(std::string_view bytes) {
    if (StartsWith(bytes, "\xEF\xBB\xBF") || StartsWith(bytes, "\xFE\xFF") || StartsWith(bytes, "\xFF\xFE")) {
        return true;
    }
    const std::string_view head = bytes.substr(0, 4);
    return head.find('\0') != std::string_view::npos;
}

// Names that mean "read the bytes as UTF-8": UTF-8 itself, its ASCII subset, and a declaration
// naming UTF-16/32 on bytes that are plainly 8-bit (an in-memory text written out as UTF-8).
bool MeansUtf8(const std::string& name) {
    return name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii" ||
           StartsWith(name, "utf-16") || StartsWith(name, "utf-32") || StartsWith(name, "ucs-");
}

class IconvHandle {
public:
    explicit IconvHandle(const std::string& from) : handle_(::iconv_open("UTF-8", from.c_str())) {}
    ~IconvHandle() {
        if (valid()) ::iconv_close(handle_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Runs one conversion call (input null = flush the shift state), growing out on E2BIG.
    bool Run(char** in, std::size_t* inLeft, std::string& out, std::size_t& used) {
        for (;;) {
            char* next = out.data() + used;
            std::size_t outLeft = out.size() - used;
            const std::size_t result = ::iconv(handle_, in, inLeft, &next, &outLeft);
            used = out.size() - outLeft;
            if (result != static_cast<std::size_t>(-1)) return true;
            if (errno != E2BIG) return false;
            out.resize(out.size() * 2 + 16);
        }
    }

private:
    iconv_t handle_;
};

}  // namespace

XmlByteDecoder::XmlByteDecoder(std::string_view bytes) : bytes_(bytes) {
    if (ParserDetects(bytes)) {
        plan_ = eParserDetects;
        return;
    }
    std::string declaration;
    std::size_t start = 0;
    std::size_t end = 0;
    // Only a declaration at the very start counts.
    if (StartsWith(bytes, "<?xml") && CXMLDOM::FindDeclaration(bytes, declaration, start, end)) {
        std::string pair;
        CXMLDOM::GetDeclarationAttribute(std::string_view(declaration).substr(5), "encoding", pair,
                                         declared_);
    }
    plan_ = MeansUtf8(ToLowerAscii(declared_)) ? eUtf8 : eConvert;
}

bool XmlByteDecoder::ConvertToUtf8(std::string& out) const {
    IconvHandle converter(declared_);
    if (!converter.valid()) return false;
    out.assign(bytes_.size() + bytes_.size() / 2 + 16, '\0');
    std::size_t used = 0;
    char* in = const_cast<char*>(bytes_.data());  // iconv's signature; the input is not written
    std::size_t inLeft = bytes_.size();
    if (!converter.Run(&in, &inLeft, out, used) || inLeft != 0) return false;
    if (!converter.Run(nullptr, nullptr, out, used)) return false;
    out.resize(used);
    return true;
}

}  // namespace wendra
