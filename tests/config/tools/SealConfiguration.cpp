// Packs a configuration document the way the program reads it: zlib behind a 4-byte length, then
// Blowfish-ECB with the configuration key behind a 4-byte length.
// Usage: wendra_test_seal <document.xml> <output>
#include <cstdio>
#include <vector>

#include "config/WendraProvider.h"
#include "util/FileBytes.h"
#include "util/HexCoding.h"
#include "util/TransformChain.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <document.xml> <output>\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> document;
    if (wendra::ReadWholeFile(argv[1], document, 64ULL << 20) != wendra::ReadFileResult::kOk) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    wendra::CTransformChain chain(wendra::eCompress, wendra::eEncrypt);
    chain.SetKey(wendra::HexToBytes(wendra::CWendraProvider::kConfigurationKey));
    std::vector<std::uint8_t> sealed;
    if (!chain.Run(document, sealed)) {
        std::fprintf(stderr, "packing failed (error %d)\n", static_cast<int>(chain.error));
        return 1;
    }
    if (wendra::WriteFileAtomically(argv[2], sealed) != wendra::WriteFileResult::kOk) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
