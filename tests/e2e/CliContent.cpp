/*
 * Makes deterministic test content and compares installed trees with it. WriteSmallTree and
 * WriteRandomFile derive every byte from a label and a seed, so the same arguments always give the
 * same tree. MakeArchive packs a tree with 7zz through the shell. List reads a tree back into a
 * map from relative path to content, and Differences compares two such maps path by path.
 */
#include "e2e/CliContent.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include "pipeline/InstalledMarker.h"
#include "support/TempDir.h"

namespace wendra::test::cli_e2e {

namespace fs = std::filesystem;

namespace {

// The value List stores for a folder, which Differences reports as "folder" instead of a size.
constexpr std::string_view kFolderMark = "<folder>";

// Each 64-bit draw fills eight bytes, low byte first, and the tail uses one draw per byte. For
// example, 20 bytes take two draws for bytes 0 to 15, then four more for bytes 16 to 19.
std::string RandomBytes(std::size_t bytes, std::uint32_t seed) {
    std::mt19937_64 random(seed);
    std::string data(bytes, '\0');
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        const std::uint64_t value = random();
        for (std::size_t b = 0; b < 8; ++b)
            data[i + b] = static_cast<char>(value >> (8 * b));
    }
    for (; i < bytes; ++i)
        data[i] = static_cast<char>(random());
    return data;
}

}  // namespace

void CliContent::WriteRandomFile(const fs::path& path, std::size_t bytes, std::uint32_t seed) {
    fs::create_directories(path.parent_path());
    WriteFileBytes(path, RandomBytes(bytes, seed));
}

void CliContent::WriteSmallTree(const fs::path& root, const std::string& label, std::uint32_t seed) {
    fs::create_directories(root / "parts");
    fs::create_directories(root / "media");
    fs::create_directories(root / "docs" / "service notes" / "deep");
    fs::create_directories(root / "empty folder");
    WriteFileBytes(root / "README.txt", "ORVA content " + label + "\nmade for the end-to-end tests\n");
    std::string csv = "number;name;price\n";
    // Row count and numbers depend on the seed. With seed 12 there are 212 rows, and row 3 reads
    // "1036;part 3 <label>;39.50", since (3·12)%7919 = 36 and (3·13)%997 = 39.
    for (std::uint32_t row = 0; row < 200 + seed % 50; ++row)
        csv += std::to_string(1000 + row * seed % 7919) + ";part " + std::to_string(row) + " " + label + ";" +
               std::to_string(row * 13 % 997) + ".50\n";
    WriteFileBytes(root / "parts" / "catalogue.csv", csv);
    WriteFileBytes(root / "parts" / "empty.csv", "");
    // Sizes vary with the seed as well. Seed 12 gives 20012 and 7012 bytes, and the second seed
    // makes the two files differ.
    WriteRandomFile(root / "media" / "drawing-1.bin", 20000 + seed % 4096, seed);
    WriteRandomFile(root / "media" / "drawing 2.bin", 7000 + seed % 1024, seed + 1);
    WriteFileBytes(root / "docs" / "service notes" / "Überprüfung ñ.txt", "Hinweis für " + label + "\n");
    WriteFileBytes(root / "docs" / "service notes" / "deep" / "level.txt", label + "\n");
}

void CliContent::MakeArchive(const fs::path& tree, const fs::path& archive, bool store) {
    // The shell first changes into the tree and archives ".", so paths inside the archive are
    // relative to the tree. Every path is quoted because the names hold spaces. -bd drops the
    // progress display and -y answers yes to every question. All output goes to a .log file beside
    // the archive, whose text the exception carries.
    const std::string command = "cd " + ShellQuote(tree.string()) + " && 7zz a -bd -y" +
                                (store ? " -mx=0" : "") + " " + ShellQuote(archive.string()) + " . >" +
                                ShellQuote(archive.string() + ".log") + " 2>&1";
    if (RunShell(command) != 0)
        throw std::runtime_error("7zz failed for " + archive.string() + ": " +
                                 ReadFileOrEmpty(archive.string() + ".log"));
}

CliContent::Listing CliContent::List(const fs::path& root) {
    Listing listing;
    std::error_code ec;
    // A missing root gives an empty listing, so Differences reports every expected entry as
    // missing.
    if (!fs::is_directory(root, ec)) return listing;
    // By default the iterator does not descend into linked folders, so only the link itself is
    // listed.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(root);
        // Deeper paths carry their folder as a prefix, so only the marker at the top is skipped.
        if (relative == CInstalledMarker::kFileName) continue;
        // is_directory follows links, so a link to a folder is excluded here and recorded by its
        // target instead.
        if (it->is_directory() && !it->is_symlink())
            listing[relative.string()] = kFolderMark;
        else if (it->is_symlink())
            listing[relative.string()] = "<link to " + fs::read_symlink(it->path()).string() + ">";
        else
            listing[relative.string()] = ReadFileBytes(it->path());
    }
    return listing;
}

std::string CliContent::Differences(const Listing& expected, const Listing& actual) {
    std::string report;
    // The report gives sizes, not contents, so large binary files do not flood it.
    auto describe = [](const std::string& value) {
        return value == kFolderMark ? std::string("folder") : std::to_string(value.size()) + " bytes";
    };
    for (const auto& [path, value] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end())
            report += "missing: " + path + "\n";
        else if (found->second != value)
            report += "different: " + path + " (" + describe(value) + " expected, " +
                      describe(found->second) + ")\n";
    }
    // A second pass finds the paths present only in `actual`.
    for (const auto& [path, value] : actual) {
        if (!expected.contains(path)) report += "extra: " + path + " (" + describe(value) + ")\n";
    }
    return report;
}

}  // namespace wendra::test::cli_e2e
