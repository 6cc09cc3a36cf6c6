/*
 * Deciphers a download while it is still being written, on a thread of its own. Start records the
 * bytes already on disk and runs Follow on a new thread. The writer reports growth with Grown and
 * completion with EndOfInput, and Wait joins the thread and hands back the outcome and digest.
 * written_, ended_ and stopping_ are guarded by mutex_ and signalled through changed_. Follow
 * always holds the last whole block back until input ends, because that block may carry the
 * padding; it then deciphers the tail, compares the digest and syncs.
 */
#include "pipeline/DecryptFollower.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "pipeline/DecryptFile.h"
#include "util/FdIo.h"
#include "util/TextCompare.h"

namespace wendra {

namespace {

constexpr std::uint64_t kBlock = CBlowfish::kBlockSize;

}  // namespace

CDecryptFollower::CDecryptFollower(Settings settings) : settings_(std::move(settings)) {}

// stopping_ wakes WaitForBytes, so Follow returns kStopped at its next wait; the join keeps the
// thread from outliving the object.
CDecryptFollower::~CDecryptFollower() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool CDecryptFollower::OpenSource() {
    if (source_.Valid()) return true;
    // Opened relative to folderFd; O_NOFOLLOW refuses a link in the name's place.
    source_ = UniqueFd(::openat(settings_.folderFd, settings_.sourceName.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!source_.Valid() || ::fstat(source_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Whatever was opened is closed on failure, so a later call tries again.
        source_.Reset();
        return false;
    }
    ::posix_fadvise(source_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

bool CDecryptFollower::Start() {
    // What an earlier run wrote is there already: caught up on before the first new byte. Nothing
    // writes to the file while this runs.
    if (OpenSource()) {
        struct stat st {};
        // No lock is needed here because the thread does not exist yet. The count includes the
        // 8-byte vector, as Follow's subtraction expects.
        if (::fstat(source_.Get(), &st) == 0) written_ = static_cast<std::uint64_t>(st.st_size);
    }
    try {
        thread_ = std::thread([this] {
            // outcome_ is read only after join in Wait, so it needs no lock.
            outcome_ = Follow();
            // Nothing is read any more: the download file may go.
            source_.Reset();
        });
    } catch (const std::system_error&) {
        // The thread could not be started; no Follow runs.
        return false;
    }
    return true;
}

void CDecryptFollower::Grown(std::uint64_t size) {
    {
        const std::lock_guard lock(mutex_);
        written_ = size;
    }
    changed_.notify_one();
}

void CDecryptFollower::EndOfInput() {
    {
        const std::lock_guard lock(mutex_);
        // From now on every wait returns at once.
        ended_ = true;
    }
    changed_.notify_one();
}

CDecryptFollower::Outcome CDecryptFollower::Wait(std::string& digest) {
    // A second Wait finds nothing to join and returns the stored results again.
    if (thread_.joinable()) thread_.join();
    digest = digest_;
    return outcome_;
}

bool CDecryptFollower::WaitForBytes(std::uint64_t bytes, std::uint64_t& written, bool& ended) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || ended_ || written_ >= bytes; });
    written = written_;
    ended = ended_;
    // Returns false only when stopping; the counters are filled in either case.
    return !stopping_;
}

CDecryptFollower::Outcome CDecryptFollower::Follow() {
    const std::vector<std::uint8_t> key = CipherKeyFromHex(settings_.keyHex);
    if (key.empty()) return Outcome::kFailed;
    std::uint64_t written = 0;
    bool ended = false;
    // The vector first.
    if (!WaitForBytes(kBlock, written, ended)) return Outcome::kStopped;
    if (written < kBlock || !OpenSource()) return Outcome::kFailed;
    CBlowfish::Vector chain{};
    if (!ReadExactlyAt(source_.Get(), chain.data(), kBlock, 0)) return Outcome::kFailed;
    // expectedSize includes the vector; a size of one block or less gives 0.
    const std::uint64_t expected = settings_.expectedSize > kBlock ? settings_.expectedSize - kBlock : 0;
    if (!stream_.Begin(settings_.destination, key, chain, expected, true)) return Outcome::kFailed;

    for (;;) {
        const std::uint64_t done = stream_.Done();
        // Past the vector: what is deciphered, a block more, and the block kept back. The writer
        // reports whole writes of its buffer, so a fast transfer is still followed in large pieces.
        if (!WaitForBytes(kBlock + done + 2 * kBlock, written, ended)) return Outcome::kStopped;
        const std::uint64_t cipher = written - kBlock;
        if (ended) {
            // The finished cipher must be whole blocks and reach at least one block past what is
            // deciphered, the padding block.
            if (cipher % kBlock != 0 || cipher < done + kBlock) return Outcome::kFailed;
            break;
        }
        // The last whole block may be the text's last one, which carries the padding.
        const std::uint64_t usable = cipher / kBlock * kBlock;
        if (usable < done + 2 * kBlock) continue;
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kDecryptBufferSize, usable - kBlock - done));
        // An empty mayGoOn means going on.
        if (settings_.mayGoOn && !settings_.mayGoOn()) return Outcome::kStopped;
        if (!stream_.Decrypt(source_.Get(), length, false)) return Outcome::kFailed;
    }
    // The tail.
    const std::uint64_t cipher = written - kBlock;
    // The writer may have run far ahead, so the tail can take several pieces.
    while (stream_.Done() < cipher) {
        const std::uint64_t done = stream_.Done();
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kDecryptBufferSize, cipher - done));
        if (settings_.mayGoOn && !settings_.mayGoOn()) return Outcome::kStopped;
        if (!stream_.Decrypt(source_.Get(), length, done + length == cipher)) return Outcome::kFailed;
    }
    // Begin asked for a digest, so an empty one is a failure.
    if (!stream_.Finish(digest_) || digest_.empty()) return Outcome::kFailed;
    // The comparison ignores letter case; a mismatch returns before Sync.
    if (!EqualsNoCase(digest_, settings_.expectedDigest)) return Outcome::kMismatch;
    return stream_.Sync() ? Outcome::kVerified : Outcome::kFailed;
}

}  // namespace wendra
