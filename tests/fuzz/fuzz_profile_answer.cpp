// Profile answers: checked and loaded as the login does, then the look-ups the run makes on an
// accepted profile. No input may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/XmlDom.h"
#include "services/UserProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    wendra::CUserProfile profile;
    wendra::CXMLDOM accepted;
    if (profile.ParseAnswer(accepted, answer)) {
        std::string xml;
        if (!accepted.GetXml(xml) || !profile.LoadDocument(xml)) __builtin_trap();
        std::string url;
        profile.GetServiceUrl("ticket_access", url);
        profile.GetServiceUrl("o'\"]|//*", url);
        profile.GetValue("authorization/service/value", url);
    }
    return 0;
}
