#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wendra::publish {

// The "--name value" and "--flag" options of one subcommand, and the arguments that are neither.
class OptionParser {
public:
    OptionParser(std::vector<std::string> valueOptions, std::vector<std::string> flagOptions)
        : valueOptions_(std::move(valueOptions)), flagOptions_(std::move(flagOptions)) {}

    // False with a reason for an unknown option, a value option without a value, or one given twice.
    bool Parse(const std::vector<std::string>& args, std::string& reason);

    bool Has(std::string_view name) const { return values_.count(std::string(name)) != 0; }
    std::string Value(std::string_view name) const;
    bool Flag(std::string_view name) const { return flags_.count(std::string(name)) != 0; }
    const std::vector<std::string>& Positional() const { return positional_; }

private:
    std::vector<std::string> valueOptions_;
    std::vector<std::string> flagOptions_;
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::vector<std::string> positional_;
};

}  // namespace wendra::publish
