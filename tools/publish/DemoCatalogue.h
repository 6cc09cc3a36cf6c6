#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace wendra::publish {

// `wendra-publish demo`: a complete catalogue for the built-in configuration's variants.
//   - catalogue.xml: the services and the account DEMO / demo / demo, allowed all of them;
//   - per variant, updates from 0 to 1 and from 0 to 2 (full installations; 2 is offered),
//     one to 3 that is offline and one to 4 released as beta, each online one a real 7z archive;
//   - client-config.bin: the packed client configuration pointing at `baseUrl`.
class DemoCatalogue {
public:
    static constexpr const char* kAccount = "DEMO";
    static constexpr const char* kUser = "demo";
    static constexpr const char* kPassword = "demo";

    // `folder` must be missing or empty. Progress lines go to `progress` (may be null). A non-empty
    // `filesUrl` addresses the files as `filesUrl/<file>`, for files/ served by another web server.
    static bool Make(const std::filesystem::path& folder, const std::string& baseUrl, std::FILE* progress,
                     std::string& reason, const std::string& filesUrl = {});
};

}  // namespace wendra::publish
