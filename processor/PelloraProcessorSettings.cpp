/*
 * Keeps the light or dark theme in a per-user settings file, apart from the saved plug-in state,
 * so a new instance starts with the last choice. The theme is read once when a processor is built
 * and written only when it changes.
 */
#include "processor/PelloraProcessor.h"

namespace
{
const char* const darkThemeKey = "darkTheme";
} // namespace

juce::PropertiesFile::Options PelloraProcessor::getSettingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Pellora";
    options.filenameSuffix = ".settings";
    options.folderName = "Halvard Quine";
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

juce::File PelloraProcessor::getSettingsFile()
{
    // The framework's Linux default for these options would be ~/Halvard Quine; the XDG configuration folder is
    // where per-user settings belong.
    const auto options = getSettingsFileOptions();
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (options.folderName)
        .getChildFile (options.applicationName + options.filenameSuffix);
}

bool PelloraProcessor::readDarkThemeSetting()
{
    juce::PropertiesFile file (getSettingsFile(), getSettingsFileOptions());

    // The file's lock is held while its whole property set is read.
    const juce::ScopedLock lock (file.getLock());
    const auto& values = file.getAllProperties();

    if (!values.containsKey (darkThemeKey))
        return false;

    // The value is read as an integer, so any nonzero number means dark and text that is not a
    // number means light.
    return values[darkThemeKey].getIntValue() != 0;
}

void PelloraProcessor::setDarkTheme (bool dark)
{
    // The exchange stores and compares in one step, so setting the same theme again touches no
    // file.
    if (darkTheme.exchange (dark) == dark)
        return;

    juce::PropertiesFile file (getSettingsFile(), getSettingsFileOptions());
    file.setValue (darkThemeKey, dark);

    const juce::ScopedLock lock (file.getLock());
    if (file.needsToBeSaved())
        file.save();
}
