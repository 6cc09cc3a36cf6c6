#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/ConsoleApp.h"
#include "support/ScopedEnv.h"

namespace wendra::cli {
namespace {

// The environment is the way to hand over passwords that no other user can read; once read, they
// must not be passed on to the programs started later (browser, file manager).
TEST(ConsoleApp, PasswordsAreTakenFromTheEnvironmentAndRemoved) {
    const struct {
        std::optional<std::string> password;
        std::optional<std::string> proxyPassword;
    } cases[] = {
        {"secret", "proxy secret"},   {"only", std::nullopt},
        {std::nullopt, "proxy only"}, {"", std::nullopt},  // set but empty: an empty preset, as -P "" gives
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const test::ScopedEnv password(CConsoleApp::kPasswordVariable, c.password);
        const test::ScopedEnv proxyPassword(CConsoleApp::kProxyPasswordVariable, c.proxyPassword);
        CConsoleApp::Environment environment;
        CConsoleApp::TakeSecretsFromEnvironment(environment);
        EXPECT_EQ(environment.password, c.password);
        EXPECT_EQ(environment.proxyPassword, c.proxyPassword);
        EXPECT_EQ(std::getenv(CConsoleApp::kPasswordVariable), nullptr);
        EXPECT_EQ(std::getenv(CConsoleApp::kProxyPasswordVariable), nullptr);
    }
}

}  // namespace
}  // namespace wendra::cli
