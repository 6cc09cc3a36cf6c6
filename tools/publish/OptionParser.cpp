/*
 * Splits arguments into known options and positionals in one pass. Anything not starting with
 * "--", and everything after a bare "--", is positional, including "-" and "-h". Flags may repeat.
 * A value option takes the next argument as it is, even one that starts with "--".
 */
#include "OptionParser.h"

#include <algorithm>

namespace wendra::publish {

bool OptionParser::Parse(const std::vector<std::string>& args, std::string& reason) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg.rfind("--", 0) != 0) {
            positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (std::find(flagOptions_.begin(), flagOptions_.end(), arg) != flagOptions_.end()) {
            flags_.insert(arg);
            continue;
        }
        if (std::find(valueOptions_.begin(), valueOptions_.end(), arg) == valueOptions_.end()) {
            reason = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= args.size()) {
            reason = arg + " needs a value";
            return false;
        }
        if (!values_.emplace(arg, args[i + 1]).second) {
            reason = arg + " is given twice";
            return false;
        }
        ++i;
    }
    return true;
}

// An absent option and an option given an empty value both return an empty string; Has tells them
// apart.
std::string OptionParser::Value(std::string_view name) const {
    const auto it = values_.find(std::string(name));
    return it == values_.end() ? std::string() : it->second;
}

}  // namespace wendra::publish
