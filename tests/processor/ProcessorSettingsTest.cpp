/*
 * Tests the per-user settings file that holds the theme choice. It checks where the file lives,
 * reading the stored value as an integer, writing at once and only on a real change, and keeping
 * other keys. It also checks that a state restore changes the theme in memory without writing to
 * the file. The fixture deletes the settings folder before and after each test, so every test
 * starts with no file. storedValue reads the XML directly and does not go through the processor.
 */
#include "ProcessorTestSupport.h"
#include "processor/PelloraProcessor.h"

#include <gtest/gtest.h>

namespace
{
class ProcessorSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Any file left behind by an earlier test would otherwise decide the starting theme.
        settingsFolder().deleteRecursively();
        ASSERT_FALSE (settingsFile().exists());
    }

    void TearDown() override { settingsFolder().deleteRecursively(); }

    static juce::File settingsFolder()
    {
        // The folder sits under the test's temporary home in a ".config" subfolder, the path
        // getSettingsFile is expected to return.
        return pelr::test::temporaryHomeFolder().getChildFile (".config").getChildFile ("Halvard Quine");
    }

    static juce::File settingsFile() { return settingsFolder().getChildFile ("Pellora.settings"); }

    // Builds a properties document with the given VALUE children. A failed ASSERT here only
    // returns from this helper, not from the calling test.
    static void writeSettings (const juce::String& valuesXml)
    {
        ASSERT_TRUE (settingsFolder().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + valuesXml + "</PROPERTIES>\n"));
    }

    /** The stored value of a key, read straight from the XML file. */
    static juce::String storedValue (const juce::String& key)
    {
        // The two marker strings let a failed expectation show whether the file or the key was
        // missing.
        const auto xml = juce::parseXML (settingsFile());
        if (xml == nullptr)
            return "<no file>";
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            if (e->getStringAttribute ("name") == key)
                return e->getStringAttribute ("val");
        return "<no key>";
    }
};
} // namespace

TEST_F (ProcessorSettings, FileLivesInTheXdgConfigurationFolder)
{
    EXPECT_EQ (PelloraProcessor::getSettingsFile(), settingsFile());

    const auto o = PelloraProcessor::getSettingsFileOptions();
    EXPECT_EQ (o.applicationName, "Pellora");
    EXPECT_EQ (o.filenameSuffix, ".settings");
    EXPECT_EQ (o.folderName, "Halvard Quine");
    EXPECT_EQ (o.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (o.commonToAllUsers);
    EXPECT_FALSE (o.ignoreCaseOfKeyNames);
    EXPECT_FALSE (o.doNotSave);
    // The options delay saving by 3000 ms, yet the switching test reads the file right after
    // setDarkTheme, so a theme change must not wait for that delay.
    EXPECT_EQ (o.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
}

TEST_F (ProcessorSettings, NoFileMeansLightAndNothingIsCreated)
{
    PelloraProcessor p;
    EXPECT_FALSE (p.isDarkTheme());
    EXPECT_FALSE (PelloraProcessor::readDarkThemeSetting());
    // Reading the setting when there is no file must not create the folder.
    EXPECT_FALSE (settingsFolder().exists());
}

TEST_F (ProcessorSettings, SwitchingWritesAtOnceAndOnlyOnARealChange)
{
    PelloraProcessor p;

    p.setDarkTheme (true);
    EXPECT_TRUE (p.isDarkTheme());
    EXPECT_EQ (storedValue ("darkTheme"), "1");

    p.setDarkTheme (false);
    EXPECT_EQ (storedValue ("darkTheme"), "0");

    // The same theme again writes nothing: a removed file stays removed.
    ASSERT_TRUE (settingsFile().deleteFile());
    // Switching to the theme that is already current writes nothing, so the deleted file is not
    // recreated.
    p.setDarkTheme (false);
    EXPECT_FALSE (settingsFile().exists());

    PelloraProcessor next;
    // With the file gone, a new instance falls back to light.
    EXPECT_FALSE (next.isDarkTheme());
}

TEST_F (ProcessorSettings, NewInstanceReadsTheStoredTheme)
{
    {
        PelloraProcessor p;
        p.setDarkTheme (true);
    }
    PelloraProcessor p;
    EXPECT_TRUE (p.isDarkTheme());
}

TEST_F (ProcessorSettings, StoredValuesReadAsIntegers)
{
    // The value is read as an integer: any nonzero number is dark, and "dark" reads as 0. Key
    // names are case-sensitive, because ignoreCaseOfKeyNames is false, and an empty document reads
    // as light.
    const std::pair<const char*, bool> cases[] = {
        { "<VALUE name=\"darkTheme\" val=\"1\"/>", true },
        { "<VALUE name=\"darkTheme\" val=\"2\"/>", true },
        { "<VALUE name=\"darkTheme\" val=\"-1\"/>", true },
        { "<VALUE name=\"darkTheme\" val=\"0\"/>", false },
        { "<VALUE name=\"darkTheme\" val=\"dark\"/>", false },
        { "<VALUE name=\"DarkTheme\" val=\"1\"/>", false },
        { "<VALUE name=\"darktheme\" val=\"1\"/>", false },
        { "", false },
    };

    for (const auto& [xml, dark] : cases)
    {
        // Each case overwrites the whole file before both the static reader and a new instance are
        // checked.
        writeSettings (xml);
        EXPECT_EQ (PelloraProcessor::readDarkThemeSetting(), dark) << xml;
        PelloraProcessor p;
        EXPECT_EQ (p.isDarkTheme(), dark) << xml;
    }
}

TEST_F (ProcessorSettings, UnreadableFileMeansLight)
{
    ASSERT_TRUE (settingsFolder().createDirectory());
    // A file that does not parse as properties reads as light.
    ASSERT_TRUE (settingsFile().replaceWithText ("this is not a properties file <<<"));
    EXPECT_FALSE (PelloraProcessor::readDarkThemeSetting());
}

TEST_F (ProcessorSettings, OtherKeysSurviveAThemeChange)
{
    writeSettings ("<VALUE name=\"windowX\" val=\"120\"/><VALUE name=\"darkTheme\" val=\"0\"/>");
    PelloraProcessor p;
    p.setDarkTheme (true);
    EXPECT_EQ (storedValue ("darkTheme"), "1");
    // The theme write updates only its own key, so windowX keeps its value.
    EXPECT_EQ (storedValue ("windowX"), "120");
}

TEST_F (ProcessorSettings, ChoosingTheThemeThatARestoreAlreadySetWritesNothing)
{
    writeSettings ("<VALUE name=\"darkTheme\" val=\"0\"/>");
    PelloraProcessor p;

    // A state blob with theme="dark" switches the theme in memory, but the stored "0" is left
    // alone.
    juce::XmlElement xml ("Pellora");
    xml.setAttribute ("theme", "dark");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (p.isDarkTheme());
    EXPECT_EQ (storedValue ("darkTheme"), "0");

    // The theme is already dark from the restore, so this is not a real change and nothing is
    // written.
    p.setDarkTheme (true);
    EXPECT_EQ (storedValue ("darkTheme"), "0");
}
