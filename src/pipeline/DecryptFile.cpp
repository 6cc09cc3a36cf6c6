/*
 * Deciphers a downloaded Blowfish-CBC file into its destination, piece by piece, through
 * CDecryptStream. DecryptFile wraps Decrypt and turns exceptions into failures. Decrypt first
 * checks the buffer size and key, then opens and checks the source and reads the vector. After
 * that the order is fixed: Begin, a series of stream Decrypt calls with only the last one flagged,
 * Finish, then optionally Sync, and Link last. Every early exit goes through fail, which records
 * the reason.
 */
#include "pipeline/DecryptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/DecryptStream.h"
#include "util/Blowfish.h"
#include "util/FdIo.h"
#include "util/UniqueFd.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = CBlowfish::kBlockSize;
// Buffer sizes and the division into pieces are both counted in these units, each a whole number
// of 8-byte blocks.
constexpr std::size_t kPieceUnit = 8000;
constexpr std::size_t kSmallBufferSize = 64000;

using Kind = DecryptFailure::Kind;

bool Decrypt(const fs::path& sourcePath, std::string_view keyHex, const fs::path& destinationPath,
             std::size_t bufferSize, IDecryptCallback* callback, DecryptSync sync, DecryptDigest* digest,
             DecryptFailure& failure) {
    const auto fail = [&failure](DecryptFailure why) {
        failure = why;
        return false;
    };
    // 0 passes this check (0 % 8000 is 0) and is then replaced by 64000.
    if (bufferSize % kPieceUnit != 0) return fail({Kind::kBufferSize, 0});
    if (bufferSize == 0) bufferSize = kSmallBufferSize;
    const std::vector<std::uint8_t> key = CipherKeyFromHex(keyHex);
    if (key.empty()) return fail({Kind::kBadKey, 0});

    // The download file, never what a link in its place points to (the destination is renamed
    // into place, which replaces a link rather than following it).
    UniqueFd source(::open(sourcePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Keeps the errno of the failed open.
    if (!source.Valid()) return fail({Kind::kCannotRead, errno});
    struct stat st {};
    if (::fstat(source.Get(), &st) != 0) return fail({Kind::kCannotRead, errno});
    // A directory reports EISDIR; any other non-regular kind, such as a FIFO or a device, carries
    // no errno.
    if (!S_ISREG(st.st_mode)) return fail({Kind::kCannotRead, S_ISDIR(st.st_mode) ? EISDIR : 0});
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The vector, then at least the block that carries the padding length.
    if (size < 2 * kBlock || (size - kBlock) % kBlock != 0) return fail({Kind::kBadLength, 0});
    const std::uint64_t cipherLength = size - kBlock;
    CBlowfish::Vector chain;
    // ReadCipherAt fills `failure` itself, so the function returns without going through fail.
    if (!ReadCipherAt(source.Get(), chain.data(), kBlock, 0, failure)) return false;
    ::posix_fadvise(source.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // For cipherLength 150016, wholeUnits is 18 * 8000 = 144000.
    const std::uint64_t wholeUnits = cipherLength / kPieceUnit * kPieceUnit;
    CDecryptStream stream;
    if (!stream.Begin(destinationPath, key, chain, cipherLength, digest != nullptr))
        return fail(stream.Failure());

    // Pieces as the format's writer made them: full buffers, then the remaining whole units of
    // 8000 bytes, then the rest.
    while (stream.Done() < cipherLength) {
        const std::uint64_t offset = stream.Done();
        // With bufferSize 64000 and cipherLength 150016, the pieces are 64000, 64000, 16000 (the
        // units left up to 144000), then 6016.
        const auto length = static_cast<std::size_t>(
            offset < wholeUnits ? std::min<std::uint64_t>(bufferSize, wholeUnits - offset)
                                : cipherLength - offset);
        // The flag marks the piece that holds the padding block.
        if (!stream.Decrypt(source.Get(), length, offset + length == cipherLength))
            return fail(stream.Failure());
        // Progress is reported after every piece; a false answer ends the run with kCancelled.
        if (callback != nullptr && !callback->Continue(stream.Done(), cipherLength))
            return fail({Kind::kCancelled, 0});
    }
    std::string text;
    if (!stream.Finish(text)) return fail(stream.Failure());
    if (digest != nullptr) {
        digest->text = text;
        // The digest was asked for and stopped without one: no reason of its own.
        if (digest->text.empty()) return fail({});
        // An empty accept function lets every digest through.
        if (digest->accept && !digest->accept(digest->text)) return fail({Kind::kDigestRefused, 0});
    }
    // With kLeftToCaller the file is named without being synced here.
    if (sync == DecryptSync::kBeforeNaming && !stream.Sync()) return fail(stream.Failure());
    // Link gives the file its destination name; on failure, fail records the stream's reason and
    // returns false.
    return stream.Link() || fail(stream.Failure());
}

}  // namespace

bool DecryptFile(const std::filesystem::path& sourcePath, std::string_view keyHex,
                 const std::filesystem::path& destinationPath, std::size_t bufferSize,
                 IDecryptCallback* callback, DecryptSync sync, DecryptDigest* digest,
                 DecryptFailure* failure) {
    DecryptFailure why;
    bool done = false;
    try {
        done = Decrypt(sourcePath, keyHex, destinationPath, bufferSize, callback, sync, digest, why);
    } catch (const std::bad_alloc&) {
        // Memory failures get a kind of their own; any other exception leaves the default failure.
        why = {Kind::kNoMemory, 0};  // for the buffers
    } catch (const std::exception&) {
        why = {};
    }
    // On success the caller gets the default failure, whatever `why` holds.
    if (failure != nullptr) *failure = done ? DecryptFailure{} : why;
    return done;
}

}  // namespace wendra
