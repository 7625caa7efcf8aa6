/*
 * Tests how the processor reports latency and what it always tells the host. A change of "quality"
 * only posts an asynchronous update. When that update is delivered, it sets the reported latency
 * and notifies listeners. prepareToPlay sets the latency from the sample rate and notifies only
 * when the value changes. LatencyNoticeCounter is a listener whose notices field the tests read
 * after each step.
 */
#include "ProcessorTestSupport.h"
#include "processor/PelloraProcessor.h"

#include <gtest/gtest.h>

using pelr::test::LatencyNoticeCounter;
using pelr::test::setPlain;

namespace
{
// Runs any pending asynchronous update at once on this thread, so the tests can check its effect
// without running a message loop.
void deliverAsyncUpdates (PelloraProcessor& p)
{
    p.handleUpdateNowIfNeeded();
}
} // namespace

TEST (ProcessorLatency, QualitySwitchReportsLatencyAfterTheAsynchronousUpdate)
{
    PelloraProcessor p;
    setPlain (p.parameters, "quality", 0.0f);
    p.prepareToPlay (44100.0, 512);
    // Delivering here settles the Live baseline before any listener is attached, so later notice
    // counts start from zero.
    deliverAsyncUpdates (p);
    ASSERT_EQ (p.getLatencySamples(), 0);

    LatencyNoticeCounter counter;
    p.addListener (&counter);

    setPlain (p.parameters, "quality", 1.0f);
    // The parameter has already changed, but the reported latency waits for the posted update,
    // which isPendingUpdate shows is still queued.
    EXPECT_EQ (p.getLatencySamples(), 0); // not before the update has run
    EXPECT_TRUE (p.isUpdatePending());
    deliverAsyncUpdates (p);
    // HQ at 44.1 kHz reports 4096 samples, the figure for rates up to 50 kHz.
    EXPECT_EQ (p.getLatencySamples(), 4096);
    EXPECT_EQ (counter.notices, 1);

    setPlain (p.parameters, "quality", 0.0f);
    deliverAsyncUpdates (p);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (counter.notices, 2);

    // Other parameters post nothing.
    setPlain (p.parameters, "amount", 70.0f);
    setPlain (p.parameters, "bypass", 1.0f);
    // Only "quality" posts an update: amount and bypass leave nothing pending.
    EXPECT_FALSE (p.isUpdatePending());

    p.removeListener (&counter);
}

TEST (ProcessorLatency, SeveralQualityChangesCoalesceIntoOneUpdate)
{
    PelloraProcessor p;
    // The default quality is HQ, so this prepare reports 4096 before the counter is attached.
    p.prepareToPlay (48000.0, 512);
    LatencyNoticeCounter counter;
    p.addListener (&counter);

    setPlain (p.parameters, "quality", 0.0f);
    setPlain (p.parameters, "quality", 1.0f);
    // The three changes end on Live, so the one delivered update goes from 4096 to 0 and produces
    // exactly one notice.
    setPlain (p.parameters, "quality", 0.0f);
    deliverAsyncUpdates (p);

    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (counter.notices, 1);
    p.removeListener (&counter);
}

TEST (ProcessorLatency, PrepareReportsTheLatencyOfTheRateOnlyWhenItChanges)
{
    struct Step
    {
        double rate;
        int latency;
        int noticesAfter;
    };
    // HQ throughout: 4096 up to 50 kHz, 8192 up to 100 kHz, 16384 above.
    const Step steps[] = { { 44100.0, 4096, 1 }, { 48000.0, 4096, 1 },   { 96000.0, 8192, 2 },
                           { 96000.0, 8192, 2 }, { 192000.0, 16384, 3 }, { 50000.0, 4096, 4 } };

    PelloraProcessor p;
    LatencyNoticeCounter counter;
    p.addListener (&counter);

    // Worked through the table: the first prepare goes from 0 to 4096 and gives notice 1. At 48
    // kHz the latency is still 4096, so there is no notice. At 96 kHz it becomes 8192 and gives
    // notice 2. Repeating 96 kHz gives no notice. At 192 kHz it becomes 16384 and gives notice 3.
    // At 50 kHz it returns to 4096 and gives notice 4, so 50 kHz counts as the lowest band.
    for (const auto& s : steps)
    {
        p.prepareToPlay (s.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), s.latency) << s.rate;
        EXPECT_EQ (counter.notices, s.noticesAfter) << s.rate;
    }

    p.removeListener (&counter);
}

TEST (ProcessorLatency, LatencyInMilliseconds)
{
    PelloraProcessor p;
    p.prepareToPlay (96000.0, 512);
    // 8192 samples at 96 kHz is 8192 * 1000 / 96000 = 85.333 ms.
    EXPECT_NEAR (p.getLatencyMs(), 8192.0 * 1000.0 / 96000.0, 1e-9);
    EXPECT_NEAR (p.getLatencyMs(), 85.33, 0.005);

    setPlain (p.parameters, "quality", 0.0f);
    // No update is delivered before this check, so the millisecond figure follows the quality
    // parameter at once rather than the asynchronously reported sample count.
    EXPECT_EQ (p.getLatencyMs(), 0.0);
}

TEST (ProcessorIdentity, FixedAnswersToTheHost)
{
    PelloraProcessor p;
    EXPECT_EQ (p.getName(), "Pellora");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.2);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default"); // the host lists this one program; it needs a name
    p.setCurrentProgram (0);
    p.changeProgramName (0, "Renamed");
    // Renaming the single program is ignored, and its name stays "Default".
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (ProcessorIdentity, BusLayoutRule)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* what;
        bool hasIn;
        Set in;
        bool hasOut;
        Set out;
        bool accepted;
    };
    // Only a matching mono or stereo pair is accepted. Mismatched widths, a missing bus, LCR, 5.1,
    // disabled and discrete sets are all refused.
    const Case cases[] = {
        { "mono to mono", true, Set::mono(), true, Set::mono(), true },
        { "stereo to stereo", true, Set::stereo(), true, Set::stereo(), true },
        { "mono to stereo", true, Set::mono(), true, Set::stereo(), false },
        { "stereo to mono", true, Set::stereo(), true, Set::mono(), false },
        { "no input, stereo out", false, {}, true, Set::stereo(), false },
        { "LCR to LCR", true, Set::createLCR(), true, Set::createLCR(), false },
        { "5.1 to 5.1", true, Set::create5point1(), true, Set::create5point1(), false },
        { "disabled to disabled", true, Set::disabled(), true, Set::disabled(), false },
        { "no buses", false, {}, false, {}, false },
        { "discrete 2 to discrete 2", true, Set::discreteChannels (2), true, Set::discreteChannels (2),
          false },
    };

    PelloraProcessor p;
    for (const auto& c : cases)
    {
        // A bus is added only when its flag is set, so the "no input" and "no buses" cases leave
        // the matching list empty.
        juce::AudioProcessor::BusesLayout layout;
        if (c.hasIn)
            layout.inputBuses.add (c.in);
        if (c.hasOut)
            layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted) << c.what;
    }
}
