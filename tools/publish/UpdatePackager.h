#pragma once

#include <filesystem>
#include <string>

#include "catalogue/UpdateEntry.h"

namespace wendra::publish {

// Adds updates to a variant's description in a catalogue folder.
class UpdatePackager {
public:
    struct Request {
        std::filesystem::path catalogue;
        std::string variant;
        int from = 0;
        int to = 0;
        bool beta = false;
        std::filesystem::path archive;
        // For a variant without a description yet; default: what the built-in configuration says.
        std::string service;
        std::string entity;
        // Where the files/ folder is served from, when not by wendra-refserver: the address is then
        // stored absolute. Empty: stored relative ("files/<name>").
        std::string filesBaseUrl;
    };

    static constexpr std::size_t kKeyLength = 20;

    // Encrypts the archive into files/ under a fresh name with a fresh 20-byte key and vector,
    // computes its digest and size, and appends the online update to the description.
    // False with a reason; nothing is left behind then.
    static bool Package(const Request& request, catalogue::UpdateEntry& added, std::string& reason);

    // Appends an update that is listed but not downloadable (status "offline").
    static bool AddOffline(const Request& request, catalogue::UpdateEntry& added, std::string& reason);
};

}  // namespace wendra::publish
