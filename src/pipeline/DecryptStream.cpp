#include "pipeline/DecryptStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "util/DigestRing.h"
#include "util/FdIo.h"
#include "util/FileBytes.h"
#include "util/HexCoding.h"
#include "util/UniqueFd.h"

namespace wendra {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlock = CBlowfish::kBlockSize;
// Reads and writes go in 1 MiB calls: a whole 16 MB write() costs the kernel more per byte, and
// small portions let deciphering and copying overlap on the two halves of a piece.
constexpr std::size_t kIoChunk = std::size_t{1} << 20;
// The plain text waits for the digest in a ring of 1 MiB chunks: 16 MiB in all, the memory of one
// full piece, while the digest follows the cipher across the pieces without holding it up.
constexpr std::size_t kRingSlots = 16;
// The hidden named output's ending, as a left-over is recognised.
constexpr std::string_view kTempSuffix = ".part";

using Kind = DecryptFailure::Kind;

// The errno of the call that just failed; EIO for one that gave no reason.
int LastError() {
    return errno != 0 ? errno : EIO;
}

bool WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset, DecryptFailure& failure) {
    errno = 0;
    if (WriteAllAt(fd, data, size, offset)) return true;
    failure = {Kind::kCannotWrite, LastError()};
    return false;
}

// One piece, deciphered in chunks that both threads take in turn. CBC decryption of a block needs
// only the cipher block before it, so every chunk starts from the cipher block that precedes it in
// the source and the chunks are independent of each other.
struct PieceJob {
    const CBlowfish* cipher = nullptr;
    CDigestRing* ring = nullptr;
    std::size_t chunkSize = 0;        // the ring's slot size
    std::uint64_t firstSequence = 0;  // the ring's number of the piece's first chunk
    std::uint64_t offset = 0;         // in the cipher text, which begins at byte 8 of the source
    std::size_t length = 0;
    std::size_t chunks = 0;
    bool last = false;  // the text's last piece: its last block (the padding) is not written here
    int sourceFd = -1;
    int outputFd = -1;
    CBlowfish::Vector firstChain{};  // the vector of the piece's first block
    CBlowfish::Vector lastChain{};   // the piece's last cipher block, once done
    CBlowfish::Vector lastPlain{};   // of the text's last piece: its last plain block, once done
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    DecryptFailure failure;  // of the first chunk that failed; read after the join
};

void RunChunks(PieceJob& job) {
    for (;;) {
        const std::size_t index = job.next.fetch_add(1, std::memory_order_relaxed);
        if (index >= job.chunks || job.failed.load(std::memory_order_relaxed)) return;
        const std::size_t at = index * job.chunkSize;
        const std::size_t n = std::min(job.chunkSize, job.length - at);
        std::uint8_t* chunk = job.ring->Acquire(job.firstSequence + index);
        CBlowfish::Vector chain = job.firstChain;
        // Null only once the other thread failed, which recorded why.
        DecryptFailure failure;
        // The cipher block before this chunk sits at source offset 8 + (offset + at) - 8.
        bool done =
            chunk != nullptr &&
            (index == 0 || ReadCipherAt(job.sourceFd, chain.data(), kBlock, job.offset + at, failure)) &&
            ReadCipherAt(job.sourceFd, chunk, n, kBlock + job.offset + at, failure);
        if (done && !job.cipher->DecryptCbc(chunk, chunk, n, chain)) {
            failure = {Kind::kBadLength, 0};
            done = false;
        }
        const bool lastChunk = index + 1 == job.chunks;
        const bool textEnd = job.last && lastChunk;
        const std::size_t keep = textEnd ? n - kBlock : n;
        done = done && (keep == 0 || WriteAt(job.outputFd, chunk, keep, job.offset + at, failure));
        // The digest takes the plain text without its padding; an impossible padding length fails
        // the text.
        std::size_t plain = n;
        if (done && textEnd) {
            const std::uint8_t padding = chunk[n - 1];
            done = padding != 0 && padding <= kBlock;
            if (!done) failure = {Kind::kBadPadding, 0};
            plain = n - padding;
            std::copy(chunk + n - kBlock, chunk + n, job.lastPlain.begin());
        }
        if (!done) {
            if (!job.failed.exchange(true, std::memory_order_relaxed)) job.failure = failure;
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
    job.chunks = (job.length + job.chunkSize - 1) / job.chunkSize;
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

}  // namespace

// The output while it is written: a file without a name in the destination's folder, so that a
// failure leaves nothing that passes for the finished archive. File systems without unnamed files
// get a hidden named one, removed again unless it was linked.
class CPlainOutput {
public:
    CPlainOutput() = default;
    CPlainOutput(const CPlainOutput&) = delete;
    CPlainOutput& operator=(const CPlainOutput&) = delete;
    ~CPlainOutput() {
        fd_.Reset();
        if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
    }

    // These give 0 once done, else the errno of the call that failed.
    int Create(const fs::path& destination) {
        struct stat st {};
        if (destination.empty() || !destination.has_filename()) return EINVAL;
        if (::stat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
        destination_ = destination;
        folder_ = destination.parent_path();
        if (folder_.empty()) folder_ = ".";

        fd_ = UniqueFd(::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        // The unnamed file gets its name through /proc; without /proc it could never get one.
        if (fd_.Valid() && ::access(ProcPath().c_str(), F_OK) == 0) return 0;
        fd_.Reset();
        fd_ = CreateTempBeside(folder_ / destination_.filename(), temp_, kTempSuffix);
        return fd_.Valid() ? 0 : LastError();
    }

    int Fd() const { return fd_.Get(); }

    int Sync() { return ::fsync(fd_.Get()) == 0 ? 0 : LastError(); }

    int Link() {
        fs::path named = temp_;
        if (named.empty()) {
            // linkat cannot replace a file: link under a fresh hidden name, then rename over.
            for (int attempt = 0; attempt < 100 && named.empty(); ++attempt) {
                fs::path candidate = TempNameBeside(folder_ / destination_.filename(), kTempSuffix);
                if (::linkat(AT_FDCWD, ProcPath().c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
                    0)
                    named = std::move(candidate);
                else if (errno != EEXIST)
                    return LastError();
            }
            if (named.empty()) return EEXIST;
        }
        if (::rename(named.c_str(), destination_.c_str()) != 0) {
            const int error = LastError();
            ::unlink(named.c_str());
            temp_.clear();
            return error;
        }
        committed_ = true;
        fd_.Close();
        SyncFolder(folder_);
        return 0;
    }

private:
    std::string ProcPath() const { return "/proc/self/fd/" + std::to_string(fd_.Get()); }

    fs::path destination_;
    fs::path folder_;
    fs::path temp_;
    UniqueFd fd_;
    bool committed_ = false;
};

std::vector<std::uint8_t> CipherKeyFromHex(std::string_view keyHex) {
    // The update descriptions give 20 bytes; anything longer is no key of theirs.
    constexpr std::size_t kMaxKeyBytes = 20;
    std::vector<std::uint8_t> key = HexToBytes(keyHex);
    if (key.size() > kMaxKeyBytes) key.clear();
    return key;
}

bool ReadCipherAt(int fd, void* data, std::size_t size, std::uint64_t offset, DecryptFailure& failure) {
    errno = 0;
    if (ReadExactlyAt(fd, data, size, offset)) return true;
    // No errno: the file ended before the bytes it had when it was measured.
    failure = errno != 0 ? DecryptFailure{Kind::kCannotRead, errno} : DecryptFailure{Kind::kBadLength, 0};
    return false;
}

CDecryptStream::CDecryptStream() = default;

CDecryptStream::~CDecryptStream() {
    // The digest thread ends before the output it may still be reading from goes.
    ring_.reset();
}

bool CDecryptStream::Begin(const fs::path& destination, std::span<const std::uint8_t> key,
                           const CBlowfish::Vector& chain, std::uint64_t expectedLength, bool digest) {
    if (!cipher_.SetKey(key)) return Fail({Kind::kBadKey, 0});
    chain_ = chain;
    // A short text needs no more ring than its own chunks.
    const auto chunks = static_cast<std::size_t>(
        std::clamp<std::uint64_t>((expectedLength + kIoChunk - 1) / kIoChunk, 1, kRingSlots));
    const auto slotSize = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(expectedLength / kBlock * kBlock, kBlock, kIoChunk));
    ring_ = std::make_unique<CDigestRing>(chunks, slotSize, digest);
    output_ = std::make_unique<CPlainOutput>();
    if (const int error = output_->Create(destination); error != 0) return Fail({Kind::kCannotWrite, error});
    return true;
}

bool CDecryptStream::Decrypt(int sourceFd, std::size_t length, bool last) {
    if (failed_ || ended_ || !output_) return false;
    if (length == 0 || length % kBlock != 0) return Fail({Kind::kBadLength, 0});
    PieceJob job;
    job.cipher = &cipher_;
    job.ring = ring_.get();
    job.chunkSize = ring_->SlotSize();
    job.firstSequence = sequence_;
    job.offset = done_;
    job.length = length;
    job.last = last;
    job.sourceFd = sourceFd;
    job.outputFd = output_->Fd();
    job.firstChain = chain_;
    if (!DecryptPiece(job)) return Fail(job.failure);
    chain_ = job.lastChain;
    sequence_ += job.chunks;
    if (last) lastPlain_ = job.lastPlain;
    // Start writing the piece back now, so that the final sync has little left to wait for.
    if (!last)
        ::sync_file_range(output_->Fd(), static_cast<off_t>(done_), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
    done_ += length;
    ended_ = last;
    return true;
}

bool CDecryptStream::Finish(std::string& digest) {
    digest.clear();
    if (failed_ || !ended_) return false;
    // The last plain block: its last byte gives the padding length (checked with the last chunk).
    const std::uint8_t padding = lastPlain_[kBlock - 1];
    if (padding == 0 || padding > kBlock) return Fail({Kind::kBadPadding, 0});
    DecryptFailure failure;
    if (!WriteAt(output_->Fd(), lastPlain_.data(), kBlock - padding, done_ - kBlock, failure))
        return Fail(failure);
    digest = ring_->Finish(sequence_);
    // Its memory is not needed while the output waits to be linked.
    ring_.reset();
    return true;
}

bool CDecryptStream::Sync() {
    if (!output_) return false;
    if (const int error = output_->Sync(); error != 0) return Fail({Kind::kCannotWrite, error});
    return true;
}

bool CDecryptStream::Link() {
    if (!output_) return false;
    if (const int error = output_->Link(); error != 0) return Fail({Kind::kCannotWrite, error});
    return true;
}

bool CDecryptStream::Fail(DecryptFailure failure) {
    failed_ = true;
    if (failure_.kind == Kind::kNone) failure_ = failure;
    return false;
}

}  // namespace wendra
