#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/MD5Digest.h"

namespace wendra {

// A ring of large buffers that producers fill with the chunks of a byte stream, and an MD5 digest
// that takes the chunks in stream order on a thread of its own. Chunk n lives in slot n % slots;
// a slot is handed out again only once the digest has taken the chunk before it, so memory stays
// at slots x slotSize and a producer waits when it runs that far ahead. Producers may fill
// different chunks at once from different threads. Without a digest the ring only keeps the order.
class CDigestRing {
public:
    CDigestRing(std::size_t slots, std::size_t slotSize, bool digest);
    ~CDigestRing();
    CDigestRing(const CDigestRing&) = delete;
    CDigestRing& operator=(const CDigestRing&) = delete;

    std::size_t SlotSize() const { return slotSize_; }

    // The slot of chunk `sequence` (0, 1, 2, ... in stream order) once it is free; null after
    // Abandon. Each sequence number is acquired once.
    std::uint8_t* Acquire(std::uint64_t sequence);
    // The first `length` bytes of the chunk's slot belong to the stream (0 is allowed).
    void Publish(std::uint64_t sequence, std::size_t length);
    // Waits until every chunk up to `count` (exclusive) has been published and digested; the digest
    // of the stream as 32 lowercase hexadecimal digits, empty without a digest or after Abandon.
    std::string Finish(std::uint64_t count);
    // Wakes every waiter; Acquire gives null from now on, the digest stops.
    void Abandon();

private:
    void Consume();
    // Takes the chunks that are ready, in order; with `lock` held.
    bool TakeReady(std::unique_lock<std::mutex>& lock);

    const std::size_t slots_;
    const std::size_t slotSize_;
    std::unique_ptr<std::uint8_t[]> memory_;
    MD5Digest md5_;

    std::mutex mutex_;
    std::condition_variable freed_;
    std::condition_variable ready_;
    // Per slot: the sequence number + 1 of the chunk published into it, 0 while none is.
    std::vector<std::uint64_t> published_;
    std::vector<std::size_t> lengths_;
    std::uint64_t consumed_ = 0;  // chunks taken by the digest
    bool abandoned_ = false;
    bool digest_;
    std::thread thread_;
};

}  // namespace wendra
