/*
 * Hands out slots of one fixed buffer to producers by sequence number and feeds published chunks
 * to MD5 strictly in sequence order. The feeding happens on a consumer thread or, when there is
 * none, inside Publish. One mutex guards the published and length tables, consumed_ and
 * abandoned_. ready_ wakes the consumer, and freed_ wakes producers waiting in Acquire and the
 * caller of Finish.
 */
#include "util/DigestRing.h"

#include <system_error>

namespace wendra {

// A slot count of 0 becomes 1, so sequence % slots_ always has a nonzero divisor.
CDigestRing::CDigestRing(std::size_t slots, std::size_t slotSize, bool digest)
    : slots_(slots == 0 ? 1 : slots),
      slotSize_(slotSize),
      memory_(std::make_unique_for_overwrite<std::uint8_t[]>(slots_ * slotSize_)),
      published_(slots_, 0),
      lengths_(slots_, 0),
      digest_(digest) {
    md5_.Init();
    if (!digest_) return;
    try {
        thread_ = std::thread([this] { Consume(); });
    } catch (const std::system_error&) {
        // No thread to be had: the producers digest the chunks as they publish them.
    }
}

CDigestRing::~CDigestRing() {
    Abandon();
    if (thread_.joinable()) thread_.join();
}

std::uint8_t* CDigestRing::Acquire(std::uint64_t sequence) {
    std::unique_lock lock(mutex_);
    // Chunk n reuses the slot of chunk n - slots, so it waits until that one is taken: with 4
    // slots, chunk 6 waits for consumed_ to reach 3.
    freed_.wait(lock, [&] { return abandoned_ || sequence < consumed_ + slots_; });
    if (abandoned_) return nullptr;
    return memory_.get() + (sequence % slots_) * slotSize_;
}

void CDigestRing::Publish(std::uint64_t sequence, std::size_t length) {
    std::unique_lock lock(mutex_);
    const std::size_t slot = sequence % slots_;
    // Stored as sequence + 1 so that 0 can mean empty even for chunk 0.
    published_[slot] = sequence + 1;
    lengths_[slot] = length;
    // Without a thread, whether no digest was asked for or none could be started, the producer
    // takes the ready chunks itself under the lock.
    if (thread_.joinable())
        ready_.notify_one();
    else
        TakeReady(lock);
}

bool CDigestRing::TakeReady(std::unique_lock<std::mutex>&) {
    bool took = false;
    for (;;) {
        const std::size_t slot = consumed_ % slots_;
        // Stops at the first gap: a chunk published early waits until all chunks before it arrive.
        if (published_[slot] != consumed_ + 1) break;
        if (digest_) md5_.Update(memory_.get() + slot * slotSize_, lengths_[slot]);
        published_[slot] = 0;
        ++consumed_;
        took = true;
    }
    if (took) freed_.notify_all();
    return took;
}

void CDigestRing::Consume() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [&] { return abandoned_ || published_[consumed_ % slots_] == consumed_ + 1; });
        if (abandoned_) return;
        const std::size_t slot = consumed_ % slots_;
        const std::size_t length = lengths_[slot];
        // The slot is the producers' again only after consumed_ moves on: hashed without the lock.
        lock.unlock();
        md5_.Update(memory_.get() + slot * slotSize_, length);
        lock.lock();
        published_[slot] = 0;
        ++consumed_;
        freed_.notify_all();
    }
}

std::string CDigestRing::Finish(std::uint64_t count) {
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return abandoned_ || consumed_ >= count; });
        // More chunks taken than count also gives an empty result.
        if (abandoned_ || consumed_ != count) return {};
        abandoned_ = true;  // the stream is complete: the digest thread may end
        ready_.notify_all();
        freed_.notify_all();
    }
    // Joined outside the lock, since Consume needs the mutex to return from its wait.
    if (thread_.joinable()) thread_.join();
    return digest_ ? md5_.FinalText() : std::string();
}

void CDigestRing::Abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    ready_.notify_all();
    freed_.notify_all();
}

}  // namespace wendra
