// The processor in-process on Windows: its settings file goes to the user's application data folder.

#include "processor/PelloraProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST (WindowsSettings, ThemeIsWrittenUnderTheUsersApplicationData)
{
    const wchar_t* appData = _wgetenv (L"APPDATA");
    ASSERT_NE (appData, nullptr);
    const auto expected =
        juce::File (juce::String (appData)).getChildFile ("Halvard Quine").getChildFile ("Pellora.settings");
    expected.deleteFile();

    EXPECT_EQ (PelloraProcessor::getSettingsFileOptions().getDefaultFile(), expected);

    {
        PelloraProcessor processor;
        EXPECT_FALSE (expected.exists()); // reading the theme creates no file
        processor.setDarkTheme (true);
    }

    // Left in place for scripts/test-windows.sh, which finds it in the Wine prefix.
    ASSERT_TRUE (expected.existsAsFile());
    const auto xml = juce::parseXML (expected);
    ASSERT_NE (xml, nullptr);
    const auto* value = xml->getChildByAttribute ("name", "darkTheme");
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getStringAttribute ("val"), "1");
}
