#pragma once

#include <optional>
#include <string>

namespace wendra::test {

// Sets or removes one environment variable for a scope and restores the earlier state after it.
class ScopedEnv {
public:
    // A `value` of nullopt removes the variable for the scope.
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace wendra::test
