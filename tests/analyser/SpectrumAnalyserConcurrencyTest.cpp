#include "analyser/SpectrumAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int historySize = 4096;

/** One call of push as the producer saw it: the samples first..first + length - 1, of which at least the
    first surelyQueued had room (the reader only ever frees space, so push sees at least as much). */
struct PushRecord
{
    std::int64_t first;
    int length;
    int surelyQueued;
};

/** Two drained samples that were not neighbours in the pushed sequence. */
struct Gap
{
    std::int64_t before;
    std::int64_t after;
};

// Sample number n (from 1) travels as two floats that each hold 24 bits exactly: the original carries bits
// 0..23, the result bits 12..35 with bits 12..23 scrambled by bits 0..11. A pair read out of step (or a
// slot mixed from two pushes) disagrees on bits 12..23, and n is known in full without any wrap.
constexpr std::int64_t low24 = 0xFFFFFF;
constexpr std::int64_t low12 = 0xFFF;

std::int64_t scramble (std::int64_t bits0to11)
{
    return (bits0to11 * 2897 + 1234) & low12;
}

double encodeOriginal (std::int64_t n)
{
    return (double) (n & low24);
}

double encodeResult (std::int64_t n)
{
    return -(double) (((n >> 12) ^ scramble (n & low12)) & low24);
}

/** The sample number of a drained pair, 0 for a cleared slot, -1 for a pair that does not belong together. */
std::int64_t decode (float original, float result)
{
    if (original == 0.0f && result == 0.0f)
        return 0;
    const auto o = (std::int64_t) original;
    const auto r = (std::int64_t) -result;
    if ((float) o != original || (float) -r != result || o < 0 || o > low24 || r < 0 || r > low24)
        return -1;
    const std::int64_t bits12to35 = r ^ scramble (o & low12);
    if ((bits12to35 & low12) != (o >> 12))
        return -1;
    return ((bits12to35 >> 12) << 24) | o;
}
} // namespace

// The audio thread pushes pieces of random length of the numbered samples 1, 2, 3 ... while the message
// thread drains at irregular moments, with pauses long enough to fill the FIFO. Every drain is checked:
// pairs in step, values in order, no duplicate, no stale or torn slot, gaps only where the producer ran out
// of room, and only ever the tail of a push.
TEST (SpectrumAnalyserConcurrency, DrainedPairsAreInOrderInStepAndContiguousExceptDrops)
{
    constexpr auto duration = std::chrono::milliseconds (2000);
    constexpr int maxPiece = 3000;

    auto analyser = std::make_unique<SpectrumAnalyser>();
    std::vector<PushRecord> pushes;
    pushes.reserve (1 << 19);
    std::atomic<bool> producerDone { false };

    // The producer runs flat out, with short rests now and then, so that it is writing nearly whenever the
    // consumer reads and the FIFO alternates between overflowing and having room.
    std::thread producer (
        [&]
        {
            std::mt19937 rng (20240611);
            std::uniform_int_distribution<int> pieceLength (0, maxPiece);
            std::vector<double> original ((size_t) maxPiece), result ((size_t) maxPiece);
            std::int64_t next = 1;
            const auto start = std::chrono::steady_clock::now();

            for (int call = 0; std::chrono::steady_clock::now() - start < duration; ++call)
            {
                const int n = pieceLength (rng);
                for (int i = 0; i < n; ++i)
                {
                    original[(size_t) i] = encodeOriginal (next + i);
                    result[(size_t) i] = encodeResult (next + i);
                }
                const int freeBefore = analyser->fifo.getFreeSpace();
                analyser->push (original.data(), result.data(), n);
                pushes.push_back ({ next, n, std::min (n, freeBefore) });
                next += n;

                if (call % 64 == 63)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
            producerDone = true;
        });

    std::int64_t lastSeen = 0;
    int lastPos = analyser->historyPos;
    std::vector<Gap> gaps;
    int drains = 0, emptyDrains = 0, failures = 0;

    auto drainAndCheck = [&]
    {
        analyser->drainFifo();
        ++drains;
        const int pos = analyser->historyPos;
        const auto& originalHistory = analyser->originalHistory;
        const auto& resultHistory = analyser->resultHistory;

        std::int64_t previous = 0, firstNew = 0;
        int numNew = 0;
        for (int i = 0; i < historySize && failures < 20; ++i)
        {
            const auto slot = (size_t) ((pos + i) % historySize);
            const auto value = decode (originalHistory[slot], resultHistory[slot]);

            if (value < 0)
            {
                ADD_FAILURE() << "pair out of step or torn at slot " << slot << ": " << originalHistory[slot]
                              << ", " << resultHistory[slot];
                ++failures;
                continue;
            }
            if (value == 0)
            {
                // Zeros come only from a cleared history, so they can only be older than every sample.
                if (previous != 0)
                {
                    ADD_FAILURE() << "zero after sample " << previous;
                    ++failures;
                }
                continue;
            }
            if (value <= previous)
            {
                ADD_FAILURE() << "sample " << value << " after " << previous
                              << " (duplicate or out of order)";
                ++failures;
            }
            if (value > lastSeen)
            {
                if (numNew == 0)
                    firstNew = value;
                else if (value != previous + 1)
                    gaps.push_back ({ previous, value });
                ++numNew;
            }
            previous = value;
        }

        if (numNew == 0)
        {
            ++emptyDrains;
            EXPECT_EQ (pos, lastPos);
            EXPECT_EQ (previous, 0) << "an empty drain must clear the histories";
        }
        else
        {
            if (previous < lastSeen)
            {
                ADD_FAILURE() << "newest sample " << previous << " older than " << lastSeen;
                ++failures;
            }
            if (numNew < historySize)
            {
                // Every drained sample is visible: the position moved by their count and the first one
                // follows the last sample of the previous drain.
                EXPECT_EQ (pos, (lastPos + numNew) % historySize);
                if (firstNew != lastSeen + 1)
                    gaps.push_back ({ lastSeen, firstNew });
            }
            lastSeen = previous;
        }
        lastPos = pos;
    };

    std::mt19937 rng (7);
    std::uniform_int_distribution<int> pauseMicros (0, 500);
    for (int tick = 0; !producerDone.load() && failures < 20; ++tick)
    {
        drainAndCheck();
        // Now and then a stall like a busy message thread, long enough for the FIFO to overflow.
        std::this_thread::sleep_for (std::chrono::microseconds (tick % 50 == 49 ? 20000 : pauseMicros (rng)));
    }
    producer.join();
    drainAndCheck();
    drainAndCheck(); // nothing left: clears

    ASSERT_EQ (failures, 0);
    ASSERT_FALSE (pushes.empty());
    EXPECT_GT (drains, 100);

    // Every gap must consist of whole push tails that may not have fitted, and must end where a push
    // began (a full FIFO drops the end of a push, never its start or middle).
    std::vector<PushRecord> nonEmpty;
    for (const auto& p : pushes)
        if (p.length > 0)
            nonEmpty.push_back (p);

    auto pushHolding = [&] (std::int64_t value)
    {
        auto it = std::upper_bound (nonEmpty.begin(), nonEmpty.end(), value,
                                    [] (std::int64_t v, const PushRecord& p) { return v < p.first; });
        return std::prev (it);
    };

    std::int64_t dropped = 0;
    for (const auto& g : gaps)
    {
        EXPECT_EQ (pushHolding (g.after)->first, g.after) << "gap ends inside a push at " << g.after;
        for (auto it = pushHolding (g.before + 1); it != nonEmpty.end() && it->first < g.after; ++it)
        {
            const std::int64_t missingFrom = std::max (g.before + 1, it->first);
            EXPECT_GE (missingFrom, it->first + it->surelyQueued)
                << "sample " << missingFrom << " had room but was lost";
        }
        dropped += g.after - g.before - 1;
    }
    EXPECT_GT (dropped, 0) << "the stalls should have overflowed the FIFO";

    // Everything that surely fitted arrived, up to the last push.
    const auto lastFitted = std::find_if (nonEmpty.rbegin(), nonEmpty.rend(),
                                          [] (const PushRecord& p) { return p.surelyQueued > 0; });
    ASSERT_NE (lastFitted, nonEmpty.rend());
    EXPECT_GE (lastSeen, lastFitted->first + lastFitted->surelyQueued - 1);
    EXPECT_LE (lastSeen, nonEmpty.back().first + nonEmpty.back().length - 1);
    EXPECT_GE (emptyDrains, 1);
}
