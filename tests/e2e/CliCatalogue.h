#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace wendra::test::cli_e2e {

// An update as `wendra-publish package` added it.
struct PackagedUpdate {
    std::string fileName;    // the archive's name in the download folder
    std::string servedName;  // the encrypted file's name below files/
    std::uint64_t size = 0;  // of the encrypted file
};

// A catalogue folder for wendra-refserver with the demo's accounts and services but only the
// updates packaged here, and client configurations that reach a server of it.
class CliCatalogue {
public:
    // The demo catalogue made by the real `wendra-publish demo` into `scratch`, with its services
    // at a placeholder address that ClientConfig replaces. Throws when the tool fails.
    static std::filesystem::path MakeDemo(const std::filesystem::path& scratch);

    // A catalogue in the new folder `folder` with the accounts of `demo` and no updates.
    CliCatalogue(const std::filesystem::path& folder, const std::filesystem::path& demo);

    const std::filesystem::path& Folder() const { return folder_; }
    // Packages `archive` as the update of `variant` from level 0 to `to` (beta or released).
    PackagedUpdate Package(const std::string& variant, int to, const std::filesystem::path& archive,
                           bool beta = false);
    // The demo's client configuration with its services at `baseUrl` and the given properties
    // changed, packed into `out` by wendra-publish.
    void ClientConfig(const std::string& baseUrl, const std::map<std::string, std::string>& properties,
                      const std::filesystem::path& out) const;

private:
    std::filesystem::path folder_;
    std::string configXml_;
};

}  // namespace wendra::test::cli_e2e
