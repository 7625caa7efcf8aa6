// The Windows bundle under a Windows host: the same audio as the Linux bundle, and the per-user settings file
// read from where Windows keeps a user's application data.

#include "BundleRender.h"
#include "processor/host/PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

#include <windows.h>

namespace
{
juce::File builtBundle()
{
    return juce::File (PELLORA_BUILT_BUNDLE);
}

juce::String themeStoredBy (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    const auto component = pelr::host::componentStateOf (state);
    const auto document =
        juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    return document != nullptr ? document->getStringAttribute ("theme") : juce::String ("(no state)");
}

juce::File applicationData()
{
    const wchar_t* appData = _wgetenv (L"APPDATA");
    return appData != nullptr ? juce::File (juce::String (appData)) : juce::File();
}
} // namespace

// Both builds run the engine in double precision from the same input; what may differ is the last bits of the
// C libraries' sin, exp and log, which the float takes round away and the double takes show near 1e-15.
TEST (WindowsBundle, AudioEqualsTheLinuxBundle)
{
    const char* reference = std::getenv ("PELLORA_LINUX_RENDER");
    ASSERT_NE (reference, nullptr) << "PELLORA_LINUX_RENDER names no file rendered by the Linux build";

    auto linuxTakes = pelr::render::standardTakes();
    ASSERT_TRUE (pelr::render::read (linuxTakes, juce::File (juce::String (reference)))) << reference;

    auto windowsTakes = pelr::render::standardTakes();
    for (size_t t = 0; t < windowsTakes.size(); ++t)
        windowsTakes[t].input.makeCopyOf (linuxTakes[t].input);

    juce::String error;
    ASSERT_TRUE (pelr::render::render (builtBundle(), windowsTakes, error)) << error;

    double largest = 0.0;
    for (size_t t = 0; t < windowsTakes.size(); ++t)
    {
        SCOPED_TRACE (windowsTakes[t].what);
        double difference = 0.0, processed = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < windowsTakes[t].output.getNumSamples(); ++i)
            {
                const double w = windowsTakes[t].output.getSample (ch, i),
                             l = linuxTakes[t].output.getSample (ch, i);
                difference = std::max (difference, std::abs (w - l));
                processed = std::max (processed, std::abs (l - linuxTakes[t].input.getSample (ch, i)));
            }

        std::cout << "  largest difference from Linux, " << windowsTakes[t].what << ": " << difference
                  << '\n';
        largest = std::max (largest, difference);
        EXPECT_GT (processed, 1e-2); // the takes do change the sound
        EXPECT_LE (difference,
                   windowsTakes[t].doublePrecision ? 1e-12 : 2e-7); // about one float step at full scale
    }
    std::cout << "  largest difference from Linux overall: " << largest << '\n';
}

TEST (WindowsBundle, ReadsTheThemeFromTheUsersApplicationData)
{
    const auto appData = applicationData();
    ASSERT_TRUE (appData.isDirectory()) << appData.getFullPathName();
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory), appData);

    const auto settings = appData.getChildFile ("Halvard Quine").getChildFile ("Pellora.settings");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                           "  <VALUE name=\"darkTheme\" val=\"1\"/>\n</PROPERTIES>\n"));
    {
        juce::String error;
        auto plugin = pelr::host::loadInstance (builtBundle(), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        EXPECT_EQ (themeStoredBy (*plugin), "dark");
    }

    ASSERT_TRUE (settings.deleteFile());
    {
        juce::String error;
        auto plugin = pelr::host::loadInstance (builtBundle(), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        EXPECT_EQ (themeStoredBy (*plugin), "light");
    }
    EXPECT_FALSE (settings.exists()); // reading creates no file
}
