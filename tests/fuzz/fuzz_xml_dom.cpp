// Any bytes handed to the XML document loaders: no crash, no hang, no read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/XmlDom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    wendra::CXMLDOM text;
    if (text.LoadXml(input)) {
        std::string xml;
        text.GetXml(xml);
        wendra::CXMLDOM again;
        // What the document serialises must load again.
        if (!again.LoadXml(xml)) __builtin_trap();
        text.SelectNode("authorization/service[@name='ticket_access']/value[@key='url']");
    }
    wendra::CXMLDOM bytes;
    bytes.LoadBytes(input);
    return 0;
}
