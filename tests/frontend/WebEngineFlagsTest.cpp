// The engine's command line: the sandbox goes off for root only, software rendering unless the user
// chose otherwise, and the user's own flags stay in force.
#include <gtest/gtest.h>

#include <string>

#include "frontend/WebEngineFlags.h"

namespace wendra::frontend {
namespace {

struct FlagsCase {
    const char* name;
    const char* user;
    bool root;
    const char* expected;
    bool sandboxOff;
};

class WebEngineFlagsTest : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(WebEngineFlagsTest, Compose) {
    const FlagsCase& c = GetParam();
    const CWebEngineFlags::Start start = CWebEngineFlags::Compose(c.user, c.root);
    EXPECT_EQ(start.flags, c.expected);
    EXPECT_EQ(start.sandboxOff, c.sandboxOff);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebEngineFlagsTest,
    ::testing::Values(
        FlagsCase{"UserNothingSet", "", false, "--disable-gpu", false},
        FlagsCase{"RootNothingSet", "", true, "--no-sandbox --disable-gpu", true},
        // The user's flags come last, where the engine's last-wins rule keeps them.
        FlagsCase{"UserFlagsKept", "--lang=de --remote-debugging-port=9222", false,
                  "--disable-gpu --lang=de --remote-debugging-port=9222", false},
        FlagsCase{"RootWithUserFlags", "--lang=de", true, "--no-sandbox --disable-gpu --lang=de", true},
        // The user turned it off already: nothing to add, nothing this program did.
        FlagsCase{"RootUserSandboxOff", "--no-sandbox", true, "--disable-gpu --no-sandbox", false},
        // A user who names the GPU or GL gets exactly that.
        FlagsCase{"UserChoseGpu", "--ignore-gpu-blocklist", false, "--ignore-gpu-blocklist", false},
        FlagsCase{"UserChoseGl", "--use-gl=egl", true, "--no-sandbox --use-gl=egl", true},
        // A word that only contains the switch's name is a different switch.
        FlagsCase{"LookAlikeIsNotTheSwitch", "--no-sandboxing", true,
                  "--no-sandbox --disable-gpu --no-sandboxing", true}),
    [](const ::testing::TestParamInfo<FlagsCase>& info) { return std::string(info.param.name); });

TEST(WebEngineFlagsHasFlagTest, WordsSwitchesAndValues) {
    EXPECT_TRUE(CWebEngineFlags::HasFlag("--a --no-sandbox", "--no-sandbox"));
    EXPECT_TRUE(CWebEngineFlags::HasFlag("\t--lang=de\n", "--lang"));
    EXPECT_FALSE(CWebEngineFlags::HasFlag("--langs=de", "--lang"));
    EXPECT_FALSE(CWebEngineFlags::HasFlag("x--no-sandbox", "--no-sandbox"));
    EXPECT_FALSE(CWebEngineFlags::HasFlag("", "--no-sandbox"));
}

}  // namespace
}  // namespace wendra::frontend
