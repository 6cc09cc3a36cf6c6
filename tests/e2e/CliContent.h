#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace wendra::test::cli_e2e {

// Content trees made for the end-to-end runs, their 7z archives, and the byte-for-byte comparison
// of an installed tree with the tree it was packed from.
class CliContent {
public:
    // Every entry below a folder by its relative path: "<folder>" for a folder, else the file's bytes.
    using Listing = std::map<std::string, std::string>;

    // A small tree: nested and empty folders, an empty file, names with spaces and non-ASCII
    // letters, text and pseudo-random binary files. `label` and `seed` make trees differ.
    static void WriteSmallTree(const std::filesystem::path& root, const std::string& label,
                               std::uint32_t seed);
    // One file of pseudo-random bytes (incompressible: its archive is as large as the file).
    static void WriteRandomFile(const std::filesystem::path& path, std::size_t bytes, std::uint32_t seed);
    // Packs everything inside `tree` into `archive` with 7zz; `store` packs without compression.
    // Throws when 7zz fails.
    static void MakeArchive(const std::filesystem::path& tree, const std::filesystem::path& archive,
                            bool store);

    // The tree below `root`, without the installation marker the program adds at its top.
    static Listing List(const std::filesystem::path& root);
    // Empty when both listings are equal, else one line per path that is missing, extra or different.
    static std::string Differences(const Listing& expected, const Listing& actual);
};

}  // namespace wendra::test::cli_e2e
