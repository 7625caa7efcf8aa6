// The audio thread allocates nothing and never waits: blocks with automation of every parameter, curve changes
// from the message thread, quality switches and the message thread holding the curve lock during a block.

#include "ProcessorTestSupport.h"
#include "processor/PelloraProcessor.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using ProcessorAccess = PelloraProcessorTestAccess;

namespace
{
constexpr int blockSize = 256;
constexpr int numBlocks = 300;

/** What the VST3 wrapper does with host automation on the audio thread. */
void automate (juce::RangedAudioParameter& p, float normalised)
{
    p.setValue (normalised);
    p.sendValueChangedMessageToListeners (normalised);
}

ThinningCurve curveNumber (int n)
{
    ThinningCurve c;
    c.numPoints = 1 + n % 6;
    for (int i = 0; i < c.numPoints; ++i)
        c.points[(size_t) i] = { 100.0 * (i + 1) + n % 50, (n % 21) / 10.0, 0.5 + (n % 7) * 0.4 };
    return c;
}
} // namespace

TEST (ProcessorRealtime, AudioThreadAllocatesNothingAndNeverWaits)
{
    PelloraProcessor p;
    p.prepareToPlay (48000.0, blockSize);

    std::vector<juce::RangedAudioParameter*> params;
    for (auto* param : p.getParameters())
        params.push_back (dynamic_cast<juce::RangedAudioParameter*> (param));

    // Let the message queue reach its working size before counting: posting the latency update may grow it once.
    automate (*p.parameters.getParameter ("quality"), 0.0f);
    automate (*p.parameters.getParameter ("quality"), 1.0f);
    p.handleUpdateNowIfNeeded();

    std::atomic<bool> stop { false }, lockHeld { false }, blockDoneWhileHeld { false };
    std::atomic<int> blocksDone { 0 };
    std::size_t allocations = 0;
    bool finite = true;

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> f (2, blockSize);
            juce::AudioBuffer<double> d (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (7);
            const pelr::test::ScopedAllocationCounter counter;

            for (int b = 0; b < numBlocks; ++b)
            {
                for (size_t i = 0; i < params.size(); ++i)
                    if (params[i]->paramID != "bypass" && (params[i]->paramID != "quality" || b % 50 == 25))
                        automate (*params[i], random.nextFloat());

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const float x = 0.3f * std::sin (0.05f * (float) (b * blockSize + i)) +
                                        0.01f * random.nextFloat();
                        f.setSample (ch, i, x);
                        d.setSample (ch, i, x);
                    }

                if (b % 2 == 0)
                    p.processBlock (f, midi);
                else if (b % 7 == 0)
                    p.processBlockBypassed (d, midi);
                else
                    p.processBlock (d, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        finite = finite && std::isfinite (f.getSample (ch, i)) &&
                                 std::isfinite (d.getSample (ch, i));

                if (lockHeld.load())
                    blockDoneWhileHeld = true;

                blocksDone = b + 1;
            }

            allocations = counter.count();
            stop = true;
        });

    // Message thread: curve edits, the analyser's consumer, and once the curve lock held across whole blocks.
    int n = 0;
    bool heldAcrossBlocks = false;
    while (!stop.load())
    {
        p.setCurve (curveNumber (n++));
        p.analyser.drainFifo();
        p.handleUpdateNowIfNeeded();

        if (!heldAcrossBlocks && blocksDone.load() > numBlocks / 3)
        {
            p.setCurve (curveNumber (n++)); // a new version, so the audio thread tries the lock
            const juce::SpinLock::ScopedLockType held (ProcessorAccess::curveLock (p));
            lockHeld = true;
            const int start = blocksDone.load();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            // Wait for two blocks: if the audio thread waited for this lock, they would never come.
            while (blocksDone.load() < start + 2 && !stop.load() &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            lockHeld = false;
            heldAcrossBlocks = true;
        }
    }

    audio.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (blockDoneWhileHeld.load());
    EXPECT_TRUE (finite);
    EXPECT_GT (n, 1);
}
