// The editor of the built Pellora.vst3, opened through JUCE's own VST3 hosting as a DAW opens it, in real
// windows on the test's X display.

#include "processor/host/EditorWindow.h"
#include "processor/host/HostDisplay.h"
#include "processor/host/PluginHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Before the test entry point, so before the framework connects to the display.
const bool displayPrepared = pelr::host::display::prepare();

std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::String error;
    auto instance = pelr::host::loadInstance (juce::File (PELLORA_BUILT_BUNDLE), 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** The editor scale in the plug-in's stored state, as the host saves it. */
double storedScale (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto component = pelr::host::componentStateOf (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    return xml != nullptr ? xml->getDoubleAttribute ("editorScale", -1.0) : -1.0;
}

/** Restores a state in which only the editor scale differs from the plug-in's current one. */
void restoreScale (juce::AudioPluginInstance& plugin, double scale)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto component = pelr::host::componentStateOf (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("editorScale", scale);

    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    const auto restored = pelr::host::hostStateWithComponent (changed);
    plugin.setStateInformation (restored.getData(), (int) restored.getSize());
}

void settle (int ms = 150)
{
    pelr::host::runMessageLoopUntil ([] { return false; }, ms);
}

/** The hosted editor, in a window of its own on the desktop; closed when it goes. */
struct OpenEditor
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    explicit OpenEditor (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;

        editor->addToDesktop (juce::ComponentPeer::windowIsResizable);
        editor->setVisible (true);
        settle();
    }

    /** A host's resize request; the plug-in's answer is the size the window keeps. The answer travels through
        the message loop, so on a loaded machine it is awaited until the size has held for a while. */
    juce::Rectangle<int> resizeTo (int width, int height)
    {
        editor->setSize (width, height);
        auto last = editor->getLocalBounds();
        auto heldSince = juce::Time::getMillisecondCounter();
        pelr::host::runMessageLoopUntil (
            [&]
            {
                if (const auto now = editor->getLocalBounds(); now != last)
                {
                    last = now;
                    heldSince = juce::Time::getMillisecondCounter();
                }
                return juce::Time::getMillisecondCounter() - heldSince >= 150;
            },
            3000);
        return editor->getLocalBounds();
    }
};

void expectWithinLimitsAtTheAspect (juce::Rectangle<int> size)
{
    EXPECT_GE (size.getWidth(), 720);
    EXPECT_LE (size.getWidth(), 1920);
    EXPECT_GE (size.getHeight(), 450);
    EXPECT_LE (size.getHeight(), 1200);
    EXPECT_NEAR ((double) size.getWidth() / size.getHeight(), 1.6, 1.6 / 450.0);
}
} // namespace

TEST (HostEditor, OpensResizesClosesAndReopensAtTheStoredSize)
{
    ASSERT_TRUE (displayPrepared);
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->hasEditor());

    {
        OpenEditor open (*plugin);
        ASSERT_NE (open.editor, nullptr);
        EXPECT_EQ (open.editor->getLocalBounds(), juce::Rectangle<int> (960, 600));
        EXPECT_TRUE (open.editor->isOnDesktop());
        // The plug-in's own window is inside the host's: the picture is the editor's size.
        const auto picture = pelr::host::captureWindow (*open.editor);
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (960, 600));

        struct Case
        {
            int width, height, expectedWidth, expectedHeight;
        };
        for (const auto c :
             { Case { 300, 200, 720, 450 }, Case { 3000, 3000, 1920, 1200 }, Case { 1200, 750, 1200, 750 },
               Case { 1500, 700, -1, -1 }, Case { 800, 900, -1, -1 }, Case { 1200, 750, 1200, 750 } })
        {
            SCOPED_TRACE (juce::String (c.width) + " by " + juce::String (c.height));
            const auto size = open.resizeTo (c.width, c.height);
            expectWithinLimitsAtTheAspect (size);
            if (c.expectedWidth > 0)
            {
                EXPECT_EQ (size, juce::Rectangle<int> (c.expectedWidth, c.expectedHeight));
            }
            EXPECT_FLOAT_EQ ((float) storedScale (*plugin), (float) size.getWidth() / 960.0f);
        }
    }

    settle();
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    EXPECT_FLOAT_EQ ((float) storedScale (*plugin), 1.25f);

    // Opened again, at the size it was left at.
    OpenEditor reopened (*plugin);
    ASSERT_NE (reopened.editor, nullptr);
    EXPECT_EQ (reopened.editor->getLocalBounds(), juce::Rectangle<int> (1200, 750));
}

TEST (HostEditor, TwoInstancesOpenAtOnceKeepTheirOwnSizes)
{
    ASSERT_TRUE (displayPrepared);
    auto first = load();
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    {
        OpenEditor a (*first);
        OpenEditor b (*second);
        ASSERT_NE (a.editor, nullptr);
        ASSERT_NE (b.editor, nullptr);

        EXPECT_EQ (a.resizeTo (1440, 900), juce::Rectangle<int> (1440, 900));
        EXPECT_EQ (b.resizeTo (720, 450), juce::Rectangle<int> (720, 450));
        EXPECT_EQ (a.editor->getLocalBounds(), juce::Rectangle<int> (1440, 900));
        EXPECT_FLOAT_EQ ((float) storedScale (*first), 1.5f);
        EXPECT_FLOAT_EQ ((float) storedScale (*second), 0.75f);
    }

    settle();
    OpenEditor a (*first);
    OpenEditor b (*second);
    ASSERT_NE (a.editor, nullptr);
    ASSERT_NE (b.editor, nullptr);
    EXPECT_EQ (a.editor->getLocalBounds(), juce::Rectangle<int> (1440, 900));
    EXPECT_EQ (b.editor->getLocalBounds(), juce::Rectangle<int> (720, 450));
}

TEST (HostEditor, ScreenshotIsTakenAtTheStoredScale)
{
    ASSERT_TRUE (displayPrepared);
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    restoreScale (*plugin, 1.25);
    ASSERT_FLOAT_EQ ((float) storedScale (*plugin), 1.25f);

    juce::TemporaryFile file (".png");
    juce::String error;
    ASSERT_TRUE (pelr::host::saveEditorScreenshot (*plugin, file.getFile(), error)) << error;

    const auto picture = juce::ImageFileFormat::loadFrom (file.getFile());
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (1200, 750));
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
}
