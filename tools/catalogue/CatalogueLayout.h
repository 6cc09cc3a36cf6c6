#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace wendra::catalogue {

// Where things live in a catalogue folder:
//   catalogue.xml              services and accounts (read by wendra-refserver)
//   descriptions/<variant>.xml the update description of one variant
//   files/<name>               the encrypted update files
//   client-config.bin          the packed client configuration (written by the demo)
class CatalogueLayout {
public:
    static constexpr std::string_view kSettingsName = "catalogue.xml";
    static constexpr std::string_view kDescriptionsName = "descriptions";
    static constexpr std::string_view kFilesName = "files";
    static constexpr std::string_view kClientConfigName = "client-config.bin";

    explicit CatalogueLayout(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path SettingsFile() const { return root_ / kSettingsName; }
    std::filesystem::path DescriptionsFolder() const { return root_ / kDescriptionsName; }
    std::filesystem::path DescriptionFile(std::string_view variant) const;
    std::filesystem::path FilesFolder() const { return root_ / kFilesName; }
    std::filesystem::path FileOf(std::string_view name) const { return FilesFolder() / std::string(name); }
    std::filesystem::path ClientConfigFile() const { return root_ / kClientConfigName; }

    // The address of a stored file relative to the server's base URL: "files/<name>".
    static std::string RelativeUri(std::string_view name);

    // Makes the root, descriptions/ and files/ as needed.
    bool CreateFolders(std::string& reason) const;

    // A name usable as one path component on every server: 1 to 200 characters of A-Z, a-z, 0-9,
    // '.', '_' and '-', not beginning with '.'. Variant and file names must be such names.
    static bool IsSafeName(std::string_view name);

private:
    std::filesystem::path root_;
};

}  // namespace wendra::catalogue
