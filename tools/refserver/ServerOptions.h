#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/ListenAddress.h"

namespace wendra::refserver {

// The command line of wendra-refserver.
struct ServerOptions {
    enum class Outcome { kRun, kHelp, kUsage };

    std::filesystem::path catalogue;
    catalogue::ListenAddress listen{"127.0.0.1", 8470};
    std::uint64_t rate = 0;  // bytes per second per file transfer; 0 = unthrottled
    std::filesystem::path tlsCert;
    std::filesystem::path tlsKey;

    // kUsage with a reason for an unknown option, a missing or bad value, or a missing --catalogue.
    static Outcome Parse(const std::vector<std::string>& args, ServerOptions& out, std::string& reason);
    static const char* Usage();
};

}  // namespace wendra::refserver
