/*
 * Writes a demo installation tree from one seeded generator, so a given variant and level yield
 * the same bytes on each run. Seed hashes the variant name and mixes in the level. Write builds a
 * Generator from that seed and draws from it in a fixed sequence through Catalogue, Suppliers,
 * Notes and Binary, handing each result to Put. The order of these draws is part of the output:
 * moving or adding one changes every file written after it. FixTimes then stamps the whole tree
 * with one fixed time, so archives built from it match as well.
 */
#include "DemoContent.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

namespace wendra::publish {
namespace {

// 2026-01-01 00:00:00 UTC: every file and folder gets this time, so archives come out the same too.
constexpr std::time_t kFixedTime = 1767225600;

// Word lists indexed through Generator::Below. Their sizes enter the draws, so editing either list
// changes all generated text that follows.
const char* const kNouns[] = {"bolt",  "washer",  "gasket", "bracket", "housing", "sensor", "filter",
                              "valve", "bearing", "seal",   "clamp",   "hose",    "pump",   "cover",
                              "shaft", "spring",  "nut",    "pin",     "ring",    "plate"};
const char* const kPlaces[] = {"front", "rear", "left", "right", "upper", "lower", "inner", "outer"};

class Generator {
public:
    // A zero seed is replaced because the shift-and-xor steps in Next keep a zero state at zero
    // forever, which would make every draw 0.
    explicit Generator(std::uint64_t seed) : state_(seed == 0 ? 0x9E3779B97F4A7C15ull : seed) {}
    // Three shift-xor steps advance the state. The final multiply only scrambles the returned
    // value and never feeds back into state_.
    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // Reduces a draw modulo n, so results lie in 0 to n-1 and n must not be zero; Below(3) gives
    // 0, 1 or 2.
    std::uint64_t Below(std::uint64_t n) { return Next() % n; }

private:
    std::uint64_t state_;
};

// Hashes the variant bytes one at a time, then xors in the level times a constant. The same
// variant therefore gets a different seed at each level, and level 0 leaves the name hash
// unchanged because 0 times the constant is 0.
std::uint64_t Seed(std::string_view variant, int level) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : variant)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return hash ^ (static_cast<std::uint64_t>(level) * 0x9E3779B97F4A7C15ull);
}

// Puts a place word at even positions and a noun at odd ones, joined by single spaces. Count 3
// gives place, noun, place; count 0 gives an empty string.
std::string Words(Generator& g, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += i % 2 == 0 ? kPlaces[g.Below(std::size(kPlaces))] : kNouns[g.Below(std::size(kNouns))];
    }
    return text;
}

// Each row draws a description of 2 to 4 words, a price of 1 to 900 euros with 0 to 99 cents, and
// a stock of 0 to 4999. Part numbers step by 7 from 100000, so row 2 is ORV-100014.
std::string Catalogue(Generator& g, std::string_view variant, int rows) {
    std::string csv = "part_number;description;price_eur;stock;variant\n";
    char line[160];
    for (int i = 0; i < rows; ++i) {
        const std::string description = Words(g, 2 + static_cast<int>(g.Below(3)));
        std::snprintf(line, sizeof line, "ORV-%06u;%s;%u.%02u;%u;", static_cast<unsigned>(100000 + i * 7),
                      description.c_str(), static_cast<unsigned>(1 + g.Below(900)),
                      static_cast<unsigned>(g.Below(100)), static_cast<unsigned>(g.Below(5000)));
        // The variant is appended after the formatted part, so a long variant name is not cut off
        // by the fixed line buffer.
        csv += line;
        csv.append(variant);
        csv += '\n';
    }
    return csv;
}

// Supplier ids count up from S0001. Each row draws a noun for the name, one of eight countries and
// a lead time of 2 to 61 days.
std::string Suppliers(Generator& g, int rows) {
    std::string csv = "supplier_id;name;country;lead_days\n";
    const char* const countries[] = {"DE", "FR", "IT", "CZ", "PL", "SE", "ES", "NL"};
    char line[128];
    for (int i = 0; i < rows; ++i) {
        std::snprintf(line, sizeof line, "S%04d;%s works;%s;%u\n", i + 1, kNouns[g.Below(std::size(kNouns))],
                      countries[g.Below(std::size(countries))], static_cast<unsigned>(2 + g.Below(60)));
        csv += line;
    }
    return csv;
}

// Twelve paragraphs of eight three-word sentences follow the numbered heading, which is 96 calls
// to Words for each note.
std::string Notes(Generator& g, int number) {
    std::string text = "Service note " + std::to_string(number) + "\n\n";
    for (int paragraph = 0; paragraph < 12; ++paragraph) {
        for (int sentence = 0; sentence < 8; ++sentence)
            text += "Check the " + Words(g, 3) + ". ";
        text += "\n\n";
    }
    return text;
}

// Fills the buffer eight bytes per draw, lowest byte first. When size is not a multiple of 8, only
// the low bytes of the last draw are used, so 10 bytes take two draws and keep 2 bytes of the
// second.
std::string Binary(Generator& g, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t v = g.Next();
        for (std::size_t k = 0; k < 8 && i + k < size; ++k)
            bytes[i + k] = static_cast<char>(v >> (8 * k));
    }
    return bytes;
}

// Errors from creating parent folders are ignored here; they show up when the stream cannot open,
// which fails the check below. Checking after close also catches errors raised when buffered data
// is flushed.
bool Put(const std::filesystem::path& path, const std::string& bytes, std::string& reason) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        reason = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Sets access and modification times of every entry to kFixedTime, changing symbolic links
// themselves rather than their targets. Errors are ignored, and the walk stops at the first
// iteration error. The iterator never yields the root, so the root is stamped separately at the
// end.
void FixTimes(const std::filesystem::path& folder) {
    const timespec times[2] = {{kFixedTime, 0}, {kFixedTime, 0}};
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ::utimensat(AT_FDCWD, it->path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    ::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

// Returns false with the reason of the first failed write. Later files are then not written and
// times are not fixed.
bool DemoContent::Write(const std::filesystem::path& folder, std::string_view variant, int level,
                        std::string& reason) {
    Generator g(Seed(variant, level));
    const std::string title = "ORVA " + std::string(variant) + ", update level " + std::to_string(level);
    const std::string readme = title +
                               "\n\nA demo installation made by wendra-publish. The parts list is in\n"
                               "parts/catalogue.csv, the suppliers in parts/suppliers.csv, service notes in\n"
                               "docs/ and drawings in media/.\n";
    // The && chain stops at the first failure. Each generator draw happens while evaluating a
    // Put's arguments, before that Put runs, so the draw sequence is the same whenever all writes
    // succeed.
    bool ok = Put(folder / "README.txt", readme, reason) &&
              Put(folder / "LEVEL", std::to_string(level) + "\n", reason) &&
              Put(folder / "parts" / "catalogue.csv", Catalogue(g, variant, 1500 + 300 * level), reason) &&
              Put(folder / "parts" / "suppliers.csv", Suppliers(g, 200), reason);
    // Level L gets L + 1 notes: level 0 has only note-1, and level 2 has note-1 to note-3.
    for (int i = 1; ok && i <= level + 1; ++i)
        ok = Put(folder / "docs" / ("note-" + std::to_string(i) + ".txt"), Notes(g, i), reason);
    // Levels from 2 up hold a third 96 KiB drawing.
    const int drawings = level >= 2 ? 3 : 2;
    for (int i = 1; ok && i <= drawings; ++i)
        ok = Put(folder / "media" / ("drawing-" + std::to_string(i) + ".bin"), Binary(g, 96 * 1024), reason);
    if (ok) FixTimes(folder);
    return ok;
}

}  // namespace wendra::publish
