/*
 * Tests CDigestRing, a fixed set of slots that producer threads fill by chunk sequence number,
 * with the chunks reaching an MD5 digest in sequence order. A producer whose slot is still held by
 * an earlier chunk waits, and Abandon releases such waiters. Each producer acquires a slot for its
 * sequence, copies bytes in and publishes them with their length. The main thread calls Finish
 * with the chunk count and gets the hex digest, or empty text when the ring was built without a
 * digest or was abandoned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/RandomText.h"
#include "util/DigestRing.h"
#include "util/HexCoding.h"
#include "util/MD5Digest.h"

namespace wendra {
namespace {

using namespace std::chrono_literals;

// Hex MD5 of the whole stream in one call, which is the reference the ring's streamed digest must
// match.
std::string Md5Of(const std::string& bytes) {
    return ToHexLower(
        MD5Digest::DigestBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

struct RingCase {
    std::size_t slots;
    std::size_t slotSize;
    std::size_t length;
    int producers;
};

class DigestRingStream : public ::testing::TestWithParam<RingCase> {};

// Producers take chunks in turn and finish them out of order (the later one often first); the
// digest still sees the stream in order, through a ring smaller than the stream.
TEST_P(DigestRingStream, DigestsTheStreamInOrder) {
    const RingCase& c = GetParam();
    const std::string stream = test::RandomText(c.length, static_cast<std::uint32_t>(c.length));
    // Ceiling division: length 1000 with slotSize 64 gives 16 chunks, the last holding 40 bytes.
    // Length 0 gives 0 chunks, so producers return at once and Finish(0) must give the digest of
    // empty input.
    const std::uint64_t chunks = (c.length + c.slotSize - 1) / c.slotSize;
    CDigestRing ring(c.slots, c.slotSize, true);
    std::atomic<std::uint64_t> next{0};
    auto produce = [&](int producer) {
        for (;;) {
            // fetch_add hands each sequence number to exactly one producer, so no chunk is taken
            // twice or skipped.
            const std::uint64_t sequence = next.fetch_add(1);
            if (sequence >= chunks) return;
            std::uint8_t* slot = ring.Acquire(sequence);
            ASSERT_NE(slot, nullptr);
            const std::size_t at = sequence * c.slotSize;
            const std::size_t n = std::min(c.slotSize, c.length - at);
            std::memcpy(slot, stream.data() + at, n);
            // Sleeping on about a third of the chunks, shifted by producer index, makes later
            // chunks get published before earlier ones.
            if ((sequence + producer) % 3 == 0) std::this_thread::sleep_for(1ms);
            ring.Publish(sequence, n);
        }
    };
    std::vector<std::thread> threads;
    for (int p = 0; p < c.producers; ++p)
        threads.emplace_back(produce, p);
    // Finish runs on the main thread while producers are still working, so the expected full
    // digest means it waits for every chunk; the threads are joined only afterwards.
    const std::string digest = ring.Finish(chunks);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(digest, Md5Of(stream));
}

// The shapes cover a one-slot ring, an empty stream, a stream shorter than one slot, a last chunk
// that does not fill its slot (100000 over 4096), and more producers than slots (four producers on
// two 8-byte slots).
INSTANTIATE_TEST_SUITE_P(Shapes, DigestRingStream,
                         ::testing::Values(RingCase{1, 64, 1000, 1}, RingCase{4, 1000, 0, 2},
                                           RingCase{4, 1000, 999, 2}, RingCase{3, 4096, 100000, 3},
                                           RingCase{16, 65536, 3000001, 2}, RingCase{2, 8, 4096, 4}));

// A producer that runs a whole ring ahead waits for the chunk that holds its slot, and is woken by
// Abandon when that chunk never comes.
TEST(DigestRingTest, AProducerAheadWaitsUntilItsSlotIsFreeOrTheRingIsAbandoned) {
    // Waiting and Abandon must behave the same whether or not the ring digests.
    for (const bool digest : {true, false}) {
        CDigestRing ring(2, 16, digest);
        ASSERT_NE(ring.Acquire(0), nullptr);
        ASSERT_NE(ring.Acquire(1), nullptr);
        // With two slots, sequence 2 needs the slot held by sequence 0, so this Acquire stays
        // blocked until chunk 0 is published.
        auto ahead = std::async(std::launch::async, [&] { return ring.Acquire(2) != nullptr; });
        EXPECT_EQ(ahead.wait_for(100ms), std::future_status::timeout);
        ring.Publish(1, 16);  // not the chunk that holds slot 0
        EXPECT_EQ(ahead.wait_for(100ms), std::future_status::timeout);
        ring.Publish(0, 16);
        ASSERT_EQ(ahead.wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(ahead.get());

        // Sequence 4 needs sequence 2's slot, but chunk 2 is never published, so only Abandon ends
        // this wait, and Acquire then returns null.
        auto stuck = std::async(std::launch::async, [&] { return ring.Acquire(4) != nullptr; });
        EXPECT_EQ(stuck.wait_for(100ms), std::future_status::timeout);
        ring.Abandon();
        ASSERT_EQ(stuck.wait_for(5s), std::future_status::ready);
        EXPECT_FALSE(stuck.get());
        // After Abandon, Finish gives empty text even though this ring was built with the digest
        // on.
        EXPECT_EQ(ring.Finish(3), "");
    }
}

TEST(DigestRingTest, WithoutADigestOnlyTheOrderIsKept) {
    CDigestRing ring(1, 8, false);
    std::uint8_t* slot = ring.Acquire(0);
    ASSERT_NE(slot, nullptr);
    ring.Publish(0, 8);
    ASSERT_NE(ring.Acquire(1), nullptr);
    ring.Publish(1, 3);
    EXPECT_EQ(ring.Finish(2), "");
}

}  // namespace
}  // namespace wendra
