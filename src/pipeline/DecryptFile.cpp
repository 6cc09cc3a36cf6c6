#include "pipeline/DecryptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/DecryptStream.h"
#include "util/Blowfish.h"
#include "util/FdIo.h"
#include "util/HexCoding.h"
#include "util/UniqueFd.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = CBlowfish::kBlockSize;
constexpr std::size_t kPieceUnit = 8000;
constexpr std::size_t kSmallBufferSize = 64000;
constexpr std::size_t kMaxKeyBytes = 20;

bool Decrypt(const fs::path& sourcePath, std::string_view keyHex, const fs::path& destinationPath,
             std::size_t bufferSize, IDecryptCallback* callback, DecryptSync sync, DecryptDigest* digest) {
    if (bufferSize % kPieceUnit != 0) return false;
    if (bufferSize == 0) bufferSize = kSmallBufferSize;
    const std::vector<std::uint8_t> key = HexToBytes(keyHex);
    if (key.empty() || key.size() > kMaxKeyBytes) return false;

    // The download file, never what a link in its place points to (the destination is renamed
    // into place, which replaces a link rather than following it).
    UniqueFd source(::open(sourcePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!source.Valid() || ::fstat(source.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The vector, then at least the block that carries the padding length.
    if (size < 2 * kBlock || (size - kBlock) % kBlock != 0) return false;
    const std::uint64_t cipherLength = size - kBlock;
    CBlowfish::Vector chain;
    if (!ReadExactlyAt(source.Get(), chain.data(), kBlock, 0)) return false;
    ::posix_fadvise(source.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::uint64_t wholeUnits = cipherLength / kPieceUnit * kPieceUnit;
    CDecryptStream stream;
    if (!stream.Begin(destinationPath, key, chain, cipherLength, digest != nullptr)) return false;

    // Pieces as the format's writer made them: full buffers, then the remaining whole units of
    // 8000 bytes, then the rest.
    while (stream.Done() < cipherLength) {
        const std::uint64_t offset = stream.Done();
        const auto length = static_cast<std::size_t>(
            offset < wholeUnits ? std::min<std::uint64_t>(bufferSize, wholeUnits - offset)
                                : cipherLength - offset);
        if (!stream.Decrypt(source.Get(), length, offset + length == cipherLength)) return false;
        if (callback != nullptr && !callback->Continue(stream.Done(), cipherLength)) return false;
    }
    std::string text;
    if (!stream.Finish(text)) return false;
    if (digest != nullptr) {
        digest->text = text;
        if (digest->text.empty()) return false;
        if (digest->accept && !digest->accept(digest->text)) return false;
    }
    if (sync == DecryptSync::kBeforeNaming && !stream.Sync()) return false;
    return stream.Link();
}

}  // namespace

bool DecryptFile(const std::filesystem::path& sourcePath, std::string_view keyHex,
                 const std::filesystem::path& destinationPath, std::size_t bufferSize,
                 IDecryptCallback* callback, DecryptSync sync, DecryptDigest* digest) {
    try {
        return Decrypt(sourcePath, keyHex, destinationPath, bufferSize, callback, sync, digest);
    } catch (const std::exception&) {
        return false;  // out of memory for the buffer
    }
}

}  // namespace wendra
