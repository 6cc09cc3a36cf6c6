/*
 * Test helpers for byte data: conversions between strings and byte vectors, seeded pseudo-random
 * bytes, and a reference Blowfish run through the openssl command-line tool that the program's
 * cipher output can be compared with.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "util/HexCoding.h"

namespace wendra::test {

inline std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}
inline std::string Text(const std::vector<std::uint8_t>& v) {
    return {v.begin(), v.end()};
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed) {
    // A fixed seed gives the same bytes on every run. Each byte is the low 8 bits of one 32-bit
    // output of the engine.
    std::mt19937 engine(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(engine());
    return out;
}

// Runs `openssl enc` with Blowfish (cipher "bf-cbc" or "bf-ecb", no padding) over `input`.
// Fails the current test when openssl does not succeed.
inline std::vector<std::uint8_t> OpensslBlowfish(const std::string& cipher, bool decrypt,
                                                 const std::vector<std::uint8_t>& key,
                                                 const std::vector<std::uint8_t>& iv,
                                                 const std::vector<std::uint8_t>& input) {
    TempDir dir("wendra-openssl");
    WriteFileBytes(dir / "in", Text(input));
    // The key is passed as raw hex with -K, so openssl derives nothing from a password. Blowfish
    // comes from the legacy provider, and default stays loaded for everything else. With -nopad,
    // the input must be a whole number of 8-byte blocks.
    std::string command = "openssl enc -" + cipher + (decrypt ? " -d" : "") +
                          " -provider legacy -provider default -nopad -K " + ToHexLower(key);
    // An empty iv leaves out -iv, as bf-ecb needs none.
    if (!iv.empty()) command += " -iv " + ToHexLower(iv);
    // Standard error goes to a file, so that a failure shows openssl's own message in the test
    // output.
    command += " -in " + ShellQuote((dir / "in").string()) + " -out " + ShellQuote((dir / "out").string()) +
               " 2>" + ShellQuote((dir / "err").string());
    const int status = RunShell(command);
    EXPECT_EQ(status, 0) << command << "\n" << ReadFileBytes(dir / "err");
    // On failure the test has already been marked failed, and the caller gets an empty vector.
    if (status != 0) return {};
    return Bytes(ReadFileBytes(dir / "out"));
}

}  // namespace wendra::test
