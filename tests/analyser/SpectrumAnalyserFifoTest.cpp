/*
 * Single-threaded tests of SpectrumAnalyser's FIFO and history. push rounds the double pairs to
 * float into originalFifo and resultFifo through fifo, a 32768-slot ring that keeps one slot free
 * and drops what does not fit. drainFifo moves what is ready into the 4096-slot originalHistory
 * and resultHistory at historyPos, and clears both when nothing is ready. The helpers push ramps
 * whose result is the original negated, so a slot read from the wrong pair shows at once, and they
 * read the history by age back from historyPos.
 */
#include "analyser/SpectrumAnalyser.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int capacity = 32768;
constexpr int historySize = 4096;

// The analyser's vectors alone are a few hundred kilobytes; keep it off the test's stack.
std::unique_ptr<SpectrumAnalyser> makeAnalyser()
{
    return std::make_unique<SpectrumAnalyser>();
}

/** Pushes count samples first, first + 1, ... as the original and their negatives as the result. */
void pushRamp (SpectrumAnalyser& a, int count, double first)
{
    std::vector<double> original ((size_t) count), result ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        original[(size_t) i] = first + i;
        result[(size_t) i] = -(first + i);
    }
    a.push (original.data(), result.data(), count);
}

/** The slot the next push writes to (valid while the FIFO is not full). */
int writeEnd (const SpectrumAnalyser& a)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // Asking for one slot without finishing the write leaves the FIFO unchanged; start1 is where
    // the next sample would go, and a full FIFO would give size1 0.
    a.fifo.prepareToWrite (1, start1, size1, start2, size2);
    EXPECT_EQ (size1, 1);
    return start1;
}

/** History entry age back from the newest (age 0 is the newest drained sample). */
float newestOriginal (const SpectrumAnalyser& a, int age)
{
    // historyPos is the next slot to write, so the newest entry is one before it; adding 2 *
    // historySize keeps the operand non-negative, e.g. historyPos 0 and age 100 give 8091 % 4096 =
    // 3995.
    return a.originalHistory[(size_t) ((a.historyPos - 1 - age + 2 * historySize) % historySize)];
}

float newestResult (const SpectrumAnalyser& a, int age)
{
    return a.resultHistory[(size_t) ((a.historyPos - 1 - age + 2 * historySize) % historySize)];
}
} // namespace

TEST (SpectrumAnalyserFifo, StartsEmptyWithFloorBands)
{
    auto a = makeAnalyser();
    EXPECT_EQ (a->fifo.getTotalSize(), capacity);
    EXPECT_EQ (a->fifo.getNumReady(), 0);
    EXPECT_EQ (a->historyPos, 0);
    EXPECT_EQ (a->sampleRate.load(), 48000.0);
    EXPECT_FALSE (a->hasSignal);
    for (int j = 0; j < SpectrumAnalyser::numBands; ++j)
    {
        EXPECT_EQ (a->originalBands[j], -120.0f);
        EXPECT_EQ (a->resultBands[j], -120.0f);
    }
    // Periodic Hann: zero at the start, one in the middle, no second zero at the end.
    EXPECT_EQ (a->window[0], 0.0);
    EXPECT_EQ (a->window[2048], 1.0);
    EXPECT_NEAR (a->window[1024], 0.5, 1e-15);
    // The periodic window repeats every 4096 samples and is symmetric about 2048, so the last
    // entry equals the second.
    EXPECT_NEAR (a->window[4095], a->window[1], 1e-15);
    EXPECT_GT (a->window[4095], 0.0);
}

TEST (SpectrumAnalyserFifo, PushWrapsAroundTheEndOfTheStorage)
{
    auto a = makeAnalyser();
    // After 32700 samples are drained the read position is 32700, so the next push starts there.
    pushRamp (*a, 32700, 1.0);
    a->drainFifo();
    ASSERT_EQ (writeEnd (*a), 32700);

    pushRamp (*a, 100, 100001.0);
    EXPECT_EQ (a->fifo.getNumReady(), 100);
    // 68 slots fill 32700..32767 and the other 32 wrap to 0..31.
    EXPECT_EQ (writeEnd (*a), 32);
    for (int i = 0; i < 68; ++i)
    {
        EXPECT_EQ (a->originalFifo[(size_t) (32700 + i)], 100001.0f + (float) i);
        EXPECT_EQ (a->resultFifo[(size_t) (32700 + i)], -100001.0f - (float) i);
    }
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (a->originalFifo[(size_t) i], 100069.0f + (float) i);
        EXPECT_EQ (a->resultFifo[(size_t) i], -100069.0f - (float) i);
    }

    a->drainFifo();
    EXPECT_EQ (a->fifo.getNumReady(), 0);
    // 32800 drained samples leave the position at 32800 - 8 * 4096 = 32.
    EXPECT_EQ (a->historyPos, (32700 + 100) % historySize);
    for (int age = 0; age < 100; ++age)
    {
        EXPECT_EQ (newestOriginal (*a, age), 100100.0f - (float) age);
        EXPECT_EQ (newestResult (*a, age), -100100.0f + (float) age);
    }
    EXPECT_EQ (newestOriginal (*a, 100), 32700.0f);
}

TEST (SpectrumAnalyserFifo, FullFifoDropsTheNewestSamplesAndKeepsTheQueuedOnes)
{
    auto a = makeAnalyser();
    pushRamp (*a, 32700, 1.0);
    // Only 32767 - 32700 = 67 slots are free, so 40001..40067 queue and 40068..40100 are dropped.
    pushRamp (*a, 100, 40001.0);
    EXPECT_EQ (a->fifo.getNumReady(), capacity - 1);
    EXPECT_EQ (a->fifo.getFreeSpace(), 0);

    pushRamp (*a, 100, 50001.0);
    EXPECT_EQ (a->fifo.getNumReady(), capacity - 1);

    // Nothing queued was overwritten and the one slot kept free was not touched.
    EXPECT_EQ (a->originalFifo[0], 1.0f);
    EXPECT_EQ (a->originalFifo[32699], 32700.0f);
    EXPECT_EQ (a->originalFifo[32766], 40067.0f);
    // Slot 32767 is the one kept free, still zero from construction.
    EXPECT_EQ (a->originalFifo[32767], 0.0f);

    a->drainFifo();
    // 32767 drained samples: 32767 - 7 * 4096 = 4095.
    EXPECT_EQ (a->historyPos, (capacity - 1) % historySize);
    for (int age = 0; age < 67; ++age)
    {
        EXPECT_EQ (newestOriginal (*a, age), 40067.0f - (float) age);
        EXPECT_EQ (newestResult (*a, age), -40067.0f + (float) age);
    }
    // Age 67 reaches the last sample of the first push, so the dropped samples left no trace.
    EXPECT_EQ (newestOriginal (*a, 67), 32700.0f);
}

TEST (SpectrumAnalyserFifo, PushOfNothingChangesNothing)
{
    auto a = makeAnalyser();
    pushRamp (*a, 10, 1.0);
    const double dummy[1] = { 5.0 };
    // dummy only supplies valid pointers; neither a zero nor a negative count queues anything.
    a->push (dummy, dummy, 0);
    a->push (dummy, dummy, -3);
    EXPECT_EQ (a->fifo.getNumReady(), 10);
    EXPECT_EQ (writeEnd (*a), 10);
    EXPECT_EQ (a->originalFifo[10], 0.0f);
}

TEST (SpectrumAnalyserFifo, PushRoundsToTheNearestFloat)
{
    auto a = makeAnalyser();
    const double original[2] = { 0.1, 1.0 / 3.0 };
    const double result[2] = { -2.0 / 3.0, 1e-3 };
    a->push (original, result, 2);
    EXPECT_EQ (a->originalFifo[0], 0.1f);
    EXPECT_EQ (a->originalFifo[1], 1.0f / 3.0f);
    EXPECT_EQ (a->resultFifo[0], -2.0f / 3.0f);
    EXPECT_EQ (a->resultFifo[1], 1e-3f);
}

TEST (SpectrumAnalyserFifo, LargeDrainKeepsTheLast4096OldestAtHistoryPos)
{
    auto a = makeAnalyser();
    pushRamp (*a, 5000, 1.0);
    a->drainFifo();
    // 5000 % 4096 = 904: only the last 4096 samples, 905..5000, survive, the oldest at slot 904
    // where the next write goes.
    EXPECT_EQ (a->historyPos, 904);
    for (int i = 0; i < historySize; ++i)
    {
        const auto slot = (size_t) ((904 + i) % historySize);
        EXPECT_EQ (a->originalHistory[slot], (float) (5000 - historySize + 1 + i)) << i;
        EXPECT_EQ (a->resultHistory[slot], -a->originalHistory[slot]) << i;
    }
}

TEST (SpectrumAnalyserFifo, EmptyDrainClearsBothHistoriesButKeepsThePosition)
{
    auto a = makeAnalyser();
    pushRamp (*a, 3000, 1.0);
    a->drainFifo();
    ASSERT_EQ (a->historyPos, 3000);
    ASSERT_EQ (a->originalHistory[2999], 3000.0f);

    a->drainFifo();
    EXPECT_EQ (a->historyPos, 3000);
    for (int i = 0; i < historySize; ++i)
    {
        EXPECT_EQ (a->originalHistory[(size_t) i], 0.0f);
        EXPECT_EQ (a->resultHistory[(size_t) i], 0.0f);
    }

    // And again: every empty drain clears, whatever the drain before found.
    a->originalHistory[17] = 3.0f;
    a->drainFifo();
    EXPECT_EQ (a->originalHistory[17], 0.0f);
}

TEST (SpectrumAnalyserFifo, DrainOfOneSampleChangesOneEntryOfEach)
{
    auto a = makeAnalyser();
    pushRamp (*a, 6000, 1.0);
    a->drainFifo();
    const auto originalBefore = a->originalHistory;
    const auto resultBefore = a->resultHistory;
    const int pos = a->historyPos;

    // 6000 drained samples left the position at 6000 - 4096 = 1904, so the one new sample lands in
    // slot 1904 and the position becomes 1905.
    pushRamp (*a, 1, 77.5);
    a->drainFifo();
    EXPECT_EQ (a->historyPos, pos + 1);
    for (int i = 0; i < historySize; ++i)
    {
        const auto s = (size_t) i;
        if (i == pos)
        {
            EXPECT_EQ (a->originalHistory[s], 77.5f);
            EXPECT_EQ (a->resultHistory[s], -77.5f);
        }
        else
        {
            EXPECT_EQ (a->originalHistory[s], originalBefore[s]) << i;
            EXPECT_EQ (a->resultHistory[s], resultBefore[s]) << i;
        }
    }
}

TEST (SpectrumAnalyserFifo, HistoryPositionWrapsAfter4095)
{
    auto a = makeAnalyser();
    // 4095 samples fill slots 0..4094; the next two land in 4095 and 0, wrapping the position to
    // 1.
    pushRamp (*a, 4095, 1.0);
    a->drainFifo();
    EXPECT_EQ (a->historyPos, 4095);
    pushRamp (*a, 2, 4096.0);
    a->drainFifo();
    EXPECT_EQ (a->historyPos, 1);
    EXPECT_EQ (a->originalHistory[4095], 4096.0f);
    EXPECT_EQ (a->originalHistory[0], 4097.0f);
    EXPECT_EQ (a->originalHistory[1], 2.0f); // now the oldest
}

TEST (SpectrumAnalyserFifo, PairsStayInStepAcrossPiecesAndWraps)
{
    // Pieces of varied length, drained at varied moments, cross both the FIFO and the history wrap.
    auto a = makeAnalyser();
    // The lengths sum to 30878 per round, and the most queued between drains (12000 + 2 + 5003 =
    // 17005) stays under 32767, so nothing is dropped and the final position is 185268 % 4096 =
    // 948.
    const int lengths[] = { 1, 4000, 31, 9000, 0, 777, 12000, 2, 5003, 64 };
    double next = 1.0;
    int total = 0;
    for (int round = 0; round < 6; ++round)
        for (int n : lengths)
        {
            std::vector<double> original ((size_t) n), result ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                original[(size_t) i] = next + i;
                // Every value stays below 2^18, so both x and 0.5 * x + 0.25 are exact as floats
                // and the pairing check can compare exactly.
                result[(size_t) i] = 0.5 * (next + i) + 0.25;
            }
            a->push (original.data(), result.data(), n);
            next += n;
            total += n;
            if (n % 2 == 1)
                a->drainFifo();

            for (int i = 0; i < historySize; ++i)
            {
                // Zero marks an entry not yet filled; the samples start at 1, so no real entry is
                // zero.
                if (a->originalHistory[(size_t) i] != 0.0f)
                {
                    ASSERT_EQ (a->resultHistory[(size_t) i], 0.5f * a->originalHistory[(size_t) i] + 0.25f);
                }
            }
        }
    a->drainFifo();
    EXPECT_EQ (newestOriginal (*a, 0), (float) (next - 1));
    EXPECT_EQ (a->historyPos, total % historySize);
}

TEST (SpectrumAnalyserFifo, SetSampleRateOnlyStoresTheRate)
{
    auto a = makeAnalyser();
    pushRamp (*a, 300, 1.0);
    a->drainFifo();
    pushRamp (*a, 50, 1000.0);
    // Hand-set bands show whether setSampleRate resets them.
    a->originalBands[3] = -20.0f;
    a->resultBands[4] = -30.0f;
    const auto originalBefore = a->originalHistory;
    const auto resultBefore = a->resultHistory;

    a->setSampleRate (96000.0);
    EXPECT_EQ (a->sampleRate.load(), 96000.0);
    EXPECT_EQ (a->fifo.getNumReady(), 50);
    EXPECT_EQ (a->historyPos, 300);
    EXPECT_EQ (a->originalHistory, originalBefore);
    EXPECT_EQ (a->resultHistory, resultBefore);
    EXPECT_EQ (a->originalBands[3], -20.0f);
    EXPECT_EQ (a->resultBands[4], -30.0f);
    EXPECT_EQ (a->originalBands[5], -120.0f);
}

TEST (SpectrumAnalyserFifo, PushDrainAndUpdateAllocateNothing)
{
    auto a = makeAnalyser();
    std::vector<double> original (4000), result (4000);
    for (size_t i = 0; i < original.size(); ++i)
    {
        original[i] = std::sin (0.05 * (double) i);
        result[i] = 0.5 * original[i];
    }

    // From here on the counter must stay at zero: push, drainFifo and update may not allocate,
    // even when pushes overflow.
    pelr::test::ScopedAllocationCounter counter;
    for (int block = 0; block < 12; ++block)
        a->push (original.data(), result.data(), 4000); // the last pushes overflow and drop
    a->drainFifo();
    a->push (original.data(), result.data(), 512);
    a->update (0.016);
    a->update (0.016); // empty drain
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (a->hasSignal);
}
