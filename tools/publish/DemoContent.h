#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace wendra::publish {

// The content of a demo installation: a small tree of text, CSV and binary files for one variant
// at one level, a few hundred kilobytes, the same bytes (and times) on every run. Higher levels
// hold more parts, more notes and one more drawing.
class DemoContent {
public:
    static bool Write(const std::filesystem::path& folder, std::string_view variant, int level,
                      std::string& reason);
};

}  // namespace wendra::publish
