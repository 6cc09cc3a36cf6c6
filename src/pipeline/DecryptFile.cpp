#include "pipeline/DecryptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "util/Blowfish.h"
#include "util/DigestRing.h"
#include "util/FdIo.h"
#include "util/FileBytes.h"
#include "util/HexCoding.h"
#include "util/UniqueFd.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = CBlowfish::kBlockSize;
constexpr std::size_t kPieceUnit = 8000;
constexpr std::size_t kSmallBufferSize = 64000;
constexpr std::size_t kMaxKeyBytes = 20;
// Reads and writes go in 1 MiB calls: a whole 16 MB write() costs the kernel more per byte, and
// small portions let deciphering and copying overlap on the two halves of a piece.
constexpr std::size_t kIoChunk = std::size_t{1} << 20;
// The plain text waits for the digest in a ring of 1 MiB chunks: 16 MiB in all, the memory of one
// full piece, while the digest follows the cipher across the pieces without holding it up.
constexpr std::size_t kRingSlots = 16;
// The hidden named output's ending, as a left-over is recognised.
constexpr std::string_view kTempSuffix = ".part";

// The output while it is written: a file without a name in the destination's folder, so that a
// failure leaves nothing that passes for the finished archive. Only a complete file takes the
// destination's name, synced first unless the caller keeps the source until it has synced it.
// File systems without unnamed files get a hidden named one, removed again on failure.
class COutputFile {
public:
    COutputFile() = default;
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;
    ~COutputFile() {
        fd_.Reset();
        if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
    }

    bool Create(const fs::path& destination) {
        struct stat st {};
        if (destination.empty() || !destination.has_filename()) return false;
        if (::stat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
        destination_ = destination;
        folder_ = destination.parent_path();
        if (folder_.empty()) folder_ = ".";

        fd_ = UniqueFd(::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        // The unnamed file gets its name through /proc; without /proc it could never get one.
        if (fd_.Valid() && ::access(ProcPath().c_str(), F_OK) == 0) return true;
        fd_.Reset();
        fd_ = CreateNamed(temp_);
        return fd_.Valid();
    }

    int Fd() const { return fd_.Get(); }

    bool Commit(DecryptSync sync) {
        if (sync == DecryptSync::kBeforeNaming && ::fsync(fd_.Get()) != 0) return false;
        fs::path named = temp_;
        if (named.empty()) {
            // linkat cannot replace a file: link under a fresh hidden name, then rename over.
            for (int attempt = 0; attempt < 100 && named.empty(); ++attempt) {
                fs::path candidate = TempName();
                if (::linkat(AT_FDCWD, ProcPath().c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
                    0)
                    named = std::move(candidate);
                else if (errno != EEXIST)
                    return false;
            }
            if (named.empty()) return false;
        }
        if (::rename(named.c_str(), destination_.c_str()) != 0) {
            ::unlink(named.c_str());
            temp_.clear();
            return false;
        }
        committed_ = true;
        fd_.Close();
        SyncFolder(folder_);
        return true;
    }

private:
    std::string ProcPath() const { return "/proc/self/fd/" + std::to_string(fd_.Get()); }

    fs::path TempName() const { return TempNameBeside(folder_ / destination_.filename(), kTempSuffix); }

    UniqueFd CreateNamed(fs::path& temp) const {
        return CreateTempBeside(folder_ / destination_.filename(), temp, kTempSuffix);
    }

    fs::path destination_;
    fs::path folder_;
    fs::path temp_;
    UniqueFd fd_;
    bool committed_ = false;
};

// One piece, deciphered in chunks that both threads take in turn. CBC decryption of a block needs
// only the cipher block before it, so every chunk starts from the cipher block that precedes it in
// the source and the chunks are independent of each other.
struct PieceJob {
    const CBlowfish* cipher = nullptr;
    CDigestRing* ring = nullptr;
    std::uint64_t firstSequence = 0;  // the ring's number of the piece's first chunk
    std::uint64_t offset = 0;         // in the cipher text, which begins at byte 8 of the source
    std::size_t length = 0;
    std::size_t chunks = 0;
    bool last = false;  // the file's last piece: its last block (the padding) is not written here
    int sourceFd = -1;
    int outputFd = -1;
    CBlowfish::Vector firstChain{};  // the vector of the piece's first block
    CBlowfish::Vector lastChain{};   // the piece's last cipher block, once done
    CBlowfish::Vector lastPlain{};   // of the file's last piece: its last plain block, once done
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
};

void RunChunks(PieceJob& job) {
    for (;;) {
        const std::size_t index = job.next.fetch_add(1, std::memory_order_relaxed);
        if (index >= job.chunks || job.failed.load(std::memory_order_relaxed)) return;
        const std::size_t at = index * kIoChunk;
        const std::size_t n = std::min(kIoChunk, job.length - at);
        std::uint8_t* chunk = job.ring->Acquire(job.firstSequence + index);
        CBlowfish::Vector chain = job.firstChain;
        // The cipher block before this chunk sits at source offset 8 + (offset + at) - 8.
        bool done = chunk != nullptr &&
                    (index == 0 || ReadExactlyAt(job.sourceFd, chain.data(), kBlock, job.offset + at)) &&
                    ReadExactlyAt(job.sourceFd, chunk, n, kBlock + job.offset + at) &&
                    job.cipher->DecryptCbc(chunk, chunk, n, chain);
        const bool lastChunk = index + 1 == job.chunks;
        const bool fileEnd = job.last && lastChunk;
        const std::size_t keep = fileEnd ? n - kBlock : n;
        done = done && (keep == 0 || WriteAllAt(job.outputFd, chunk, keep, job.offset + at));
        // The digest takes the plain text without its padding; an impossible padding length fails
        // the file.
        std::size_t plain = n;
        if (done && fileEnd) {
            const std::uint8_t padding = chunk[n - 1];
            done = padding != 0 && padding <= kBlock;
            plain = n - padding;
            std::copy(chunk + n - kBlock, chunk + n, job.lastPlain.begin());
        }
        if (!done) {
            job.failed.store(true, std::memory_order_relaxed);
            // The other thread may wait for a slot that this chunk would have freed.
            job.ring->Abandon();
            return;
        }
        job.ring->Publish(job.firstSequence + index, plain);
        // Only the thread of the last chunk writes these; they are read after the join.
        if (lastChunk) job.lastChain = chain;
    }
}

bool DecryptPiece(PieceJob& job) {
    job.chunks = (job.length + kIoChunk - 1) / kIoChunk;
    std::thread helper;
    if (job.chunks > 1) {
        try {
            helper = std::thread([&job] { RunChunks(job); });
        } catch (const std::system_error&) {
            // No thread to be had: this one does all chunks.
        }
    }
    RunChunks(job);
    if (helper.joinable()) helper.join();
    return !job.failed.load();
}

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
    // A short file needs no more ring than its own chunks.
    const auto chunksInAll = static_cast<std::size_t>(
        std::min<std::uint64_t>((cipherLength + kIoChunk - 1) / kIoChunk, kRingSlots));
    CDigestRing ring(chunksInAll, static_cast<std::size_t>(std::min<std::uint64_t>(kIoChunk, cipherLength)),
                     digest != nullptr);

    COutputFile output;
    if (!output.Create(destinationPath)) return false;

    // Pieces as the format's writer made them: full buffers, then the remaining whole units of
    // 8000 bytes, then the rest.
    CBlowfish cipher;
    std::uint64_t offset = 0;
    std::uint64_t sequence = 0;
    CBlowfish::Vector lastPlain{};
    while (offset < cipherLength) {
        const auto length = static_cast<std::size_t>(
            offset < wholeUnits ? std::min<std::uint64_t>(bufferSize, wholeUnits - offset)
                                : cipherLength - offset);
        const bool last = offset + length == cipherLength;
        if (!cipher.SetKey(key)) return false;
        PieceJob job;
        job.cipher = &cipher;
        job.ring = &ring;
        job.firstSequence = sequence;
        job.offset = offset;
        job.length = length;
        job.last = last;
        job.sourceFd = source.Get();
        job.outputFd = output.Fd();
        job.firstChain = chain;
        if (!DecryptPiece(job)) return false;
        chain = job.lastChain;
        sequence += job.chunks;
        if (last) lastPlain = job.lastPlain;
        // Start writing the piece back now, so that the final sync has little left to wait for.
        if (!last)
            ::sync_file_range(output.Fd(), static_cast<off_t>(offset), static_cast<off_t>(length),
                              SYNC_FILE_RANGE_WRITE);
        offset += length;
        if (callback != nullptr && !callback->Continue(offset, cipherLength)) return false;
    }

    // The last plain block: its last byte gives the padding length (checked with the last chunk).
    const std::uint8_t padding = lastPlain[kBlock - 1];
    if (padding == 0 || padding > kBlock) return false;
    if (!WriteAllAt(output.Fd(), lastPlain.data(), kBlock - padding, cipherLength - kBlock)) return false;
    if (digest != nullptr) {
        digest->text = ring.Finish(sequence);
        if (digest->text.empty()) return false;
        if (digest->accept && !digest->accept(digest->text)) return false;
    }
    return output.Commit(sync);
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
