#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ScopedEnv.h"

namespace wendra::test {

// Several ScopedEnv at once: each Set lasts until the object goes; the latest setting of a
// variable is undone first, so the value from before the object comes back.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const char* name, const char* value) { Set(name, value); }
    ~ScopedEnvironment() {
        while (!settings_.empty())
            settings_.pop_back();
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // A value of nullptr removes the variable.
    ScopedEnvironment& Set(const char* name, const char* value) {
        settings_.push_back(std::make_unique<ScopedEnv>(
            name, value != nullptr ? std::optional<std::string>(value) : std::nullopt));
        return *this;
    }

    // Removes every variable that steers the application from outside (locale, configuration,
    // folders), so a test sees only what it sets itself.
    ScopedEnvironment& Clean() {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "WENDRA_CONFIG",
                                 "XDG_DOWNLOAD_DIR", "XDG_CONFIG_HOME"})
            Set(name, nullptr);
        return *this;
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> settings_;
};

}  // namespace wendra::test
