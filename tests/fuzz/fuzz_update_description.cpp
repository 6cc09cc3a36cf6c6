// Update-description answers as the service sends them: parse with and without beta and https,
// then walk what was stored. No input may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/SecureUpdateDescriptionArray.h"
#include "core/UpdateDescriptionParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    for (const bool beta : {false, true}) {
        wendra::CSecureUpdateDescriptionArray updates;
        wendra::ParseUpdateDescriptionAnswer(answer, beta, !beta, updates);
        const wendra::CSecureUpdateDescription* offered = updates.GetOffered();
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < updates.GetSize(); ++i)
            bytes += updates.GetAt(i).address.size();
        if (offered != nullptr && !offered->IsOnline()) __builtin_trap();
        (void)bytes;
    }
    return 0;
}
