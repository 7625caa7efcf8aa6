// Test entry point for the JUCE-based test binaries: points HOME and XDG_CONFIG_HOME at a fresh temporary
// folder, so that no test ever reads or writes a real user's settings, and runs JUCE's message manager on
// this thread (no window is ever opened, so no display is needed).

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{
std::string temporaryHome;
} // namespace

namespace pelr::test
{
juce::File temporaryHomeFolder()
{
    return juce::File (temporaryHome);
}
} // namespace pelr::test

int main (int argc, char** argv)
{
    char pattern[] = "/tmp/pellora-test-home-XXXXXX";
    if (mkdtemp (pattern) == nullptr)
        return 2;

    temporaryHome = pattern;
    setenv ("HOME", pattern, 1);
    setenv ("XDG_CONFIG_HOME", (temporaryHome + "/.config").c_str(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    juce::File (temporaryHome).deleteRecursively();
    return result;
}
