// Test entry point for the Windows test programs run under Wine: JUCE's message manager on this thread. The
// Wine prefix lives in the build folder, so the user folders the tests write to are throw-away ones.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
