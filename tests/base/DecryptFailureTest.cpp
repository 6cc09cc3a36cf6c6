#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/DecryptFailure.h"

namespace wendra {
namespace {

using Kind = DecryptFailure::Kind;

// The worker writes the detail and the front ends read it: every reason the user can act on
// comes back as it went, and the others send no detail at all.
TEST(DecryptFailureDetail, ReadsBackWhatItWrote) {
    const struct {
        DecryptFailure failure;
        const char* detail;
    } cases[] = {
        {{Kind::kCannotWrite, ENOSPC}, "write 28"},
        {{Kind::kCannotRead, EIO}, "read 5"},
        {{Kind::kCannotRead, 0}, "read 0"},
        {{Kind::kBadLength, 0}, "length"},
        {{Kind::kBadPadding, 0}, "padding"},
        {{Kind::kBadLength, EPERM}, "length 1"},
        {{Kind::kBadPadding, EIO}, "padding 5"},
        {{Kind::kBadKey, 0}, "key"},
        {{Kind::kNoMemory, 0}, "memory"},
        {{Kind::kNone, 0}, ""},
        {{Kind::kCancelled, 0}, ""},
        {{Kind::kDigestRefused, 0}, ""},
        {{Kind::kBufferSize, 0}, ""},
    };
    for (const auto& c : cases) {
        const std::string detail = DecryptFailureDetail(c.failure);
        EXPECT_EQ(detail, c.detail);
        if (detail.empty()) continue;
        const std::optional<DecryptFailure> back = ParseDecryptFailureDetail(detail);
        ASSERT_TRUE(back.has_value()) << detail;
        EXPECT_TRUE(*back == c.failure) << detail;
    }
}

// Any other text of a 3204 report (a sentence about a link in the archive's place) is no reason.
TEST(DecryptFailureDetail, OtherTextsAreNoReason) {
    for (const char* text :
         {"", "write", "write ", "write 28 ", "write x", "write -1", "key 3", "memory 0", "lengthy",
          "padding!", "padding -1", " key", "\"/d/cat-2.bin\" is a symbolic link"})
        EXPECT_FALSE(ParseDecryptFailureDetail(text).has_value()) << text;
}

}  // namespace
}  // namespace wendra
