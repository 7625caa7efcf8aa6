/*
 * Lets the test host show the plug-in's editor, either in a window that stays until the user
 * closes it or as a PNG picture of its X window. Command-line arguments become an EditorMode, and
 * runEditorMode then prepares the display, starts the framework's GUI, loads the bundle at a fixed
 * rate and block size, and hands the instance to one of the two paths. The picture path puts the
 * editor on the desktop, grabs its native window's pixels until two grabs agree, and writes them
 * as PNG.
 */
#include "processor/host/EditorWindow.h"

#include "processor/host/HostDisplay.h"
#include "processor/host/PluginHost.h"

#include <cstdint>
#include <iostream>
#include <vector>

namespace pelr::host
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** The editor in a plain resizable window, as a DAW shows it; the host's size requests go through the
    plug-in's own size negotiation, which keeps the editor's aspect and limits. */
class EditorDocumentWindow : public juce::DocumentWindow
{
public:
    // The window takes ownership of the editor; closedFlag must outlive the window, since the
    // close button only writes to it.
    EditorDocumentWindow (juce::AudioProcessorEditor* editor, bool& closedFlag)
        : juce::DocumentWindow ("Pellora", juce::Colours::black, juce::DocumentWindow::closeButton),
          closed (closedFlag)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (editor, true);
        setResizable (true, false);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    // Closing only raises the flag; the window is destroyed when showEditorWindow leaves its inner
    // scope.
    void closeButtonPressed() override { closed = true; }

private:
    bool& closed;
};

int showEditorWindow (juce::AudioPluginInstance& plugin)
{
    auto* editor = plugin.createEditorIfNeeded();
    if (editor == nullptr)
    {
        std::cerr << "The plug-in has no editor\n";
        return 1;
    }

    bool closed = false;
    {
        EditorDocumentWindow window (editor, closed);
        std::cout << "Showing the editor; close its window to quit" << std::endl;

        // Runs the message loop in 50 ms slices and checks the flag between them; the inner scope
        // destroys the window and its editor before the function returns.
        while (!closed)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    return 0;
}
} // namespace

std::optional<EditorMode> editorModeFromArguments (int argc, char* argv[])
{
    std::optional<EditorMode> mode;
    juce::String bundle;

    // Arguments are read left to right. The last mode flag wins, the word after --screenshot is
    // taken as the PNG name even if it looks like a flag, and any other argument names the bundle,
    // with the last one winning. For example, "x.vst3 --screenshot a.png" gives a picture of
    // x.vst3 in a.png.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--screenshot")
        {
            mode = EditorMode { EditorMode::Kind::screenshot, {}, {} };
            if (i + 1 < argc)
                mode->png = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        }
        else if (argument == "--editor")
        {
            mode = EditorMode { EditorMode::Kind::window, {}, {} };
        }
        else
        {
            bundle = argument;
        }
    }

    // With no mode flag the result is empty. Relative paths resolve against the working directory,
    // and when no bundle is given the installed one is used.
    if (mode.has_value())
        mode->bundle = bundle.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (bundle)
                                           : installedBundle();
    return mode;
}

int runEditorMode (const EditorMode& mode)
{
    // An empty File means --screenshot came with no file name. Exit code 2 marks this usage error,
    // and 1 marks any other failure.
    if (mode.kind == EditorMode::Kind::screenshot && mode.png == juce::File())
    {
        std::cerr << "Usage: pellora_host --screenshot FILE.png [path/to/Pellora.vst3]\n";
        return 2;
    }

    // Before the framework connects to the display.
    if (!display::prepare())
    {
        std::cerr << "No X display: set DISPLAY, or run under xvfb-run\n";
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    juce::String error;
    auto plugin = loadInstance (mode.bundle, sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        std::cerr << "Could not load " << mode.bundle.getFullPathName() << ": " << error << '\n';
        return 1;
    }

    int result = 0;

    if (mode.kind == EditorMode::Kind::screenshot)
    {
        if (saveEditorScreenshot (*plugin, mode.png, error))
            std::cout << "Wrote " << mode.png.getFullPathName() << '\n';
        else
        {
            std::cerr << "Could not write the editor's picture: " << error << '\n';
            result = 1;
        }
    }
    else
    {
        result = showEditorWindow (*plugin);
    }

    plugin.reset();
    return result;
}

namespace
{
struct WindowPixels
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

WindowPixels readWindow (juce::Component& onDesktop)
{
    auto* peer = onDesktop.getPeer();
    if (peer == nullptr)
        return {};

    // Sizes are in physical pixels: an 800 by 500 editor at scale 2 is captured as 1600 by 1000.
    const auto scale = peer->getPlatformScaleFactor();
    WindowPixels p;
    p.width = juce::roundToInt (onDesktop.getWidth() * scale);
    p.height = juce::roundToInt (onDesktop.getHeight() * scale);
    p.argb = display::capture ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), p.width,
                               p.height);
    return p;
}

juce::Image toImage (const WindowPixels& p)
{
    // A failed capture gives a null image, which saveEditorScreenshot reports as an unreadable
    // window.
    if (p.argb.empty())
        return {};

    juce::Image image (juce::Image::ARGB, p.width, p.height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            data.setPixelColour (x, y, juce::Colour (p.argb[(size_t) y * (size_t) p.width + (size_t) x]));

    return image;
}
} // namespace

juce::Image captureWindow (juce::Component& onDesktop)
{
    return toImage (readWindow (onDesktop));
}

bool saveEditorScreenshot (juce::AudioPluginInstance& plugin, const juce::File& png, juce::String& error)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in has no editor";
        return false;
    }

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // The plug-in draws its window through the host's run loop: wait until two pictures in a row agree.
    runMessageLoopUntil ([] { return false; }, 300);
    auto picture = readWindow (*editor);
    // After a 300 ms settle, up to 30 more captures follow 100 ms apart, so the wait lasts about
    // 3.3 s at most; if no two captures match, the last one is kept.
    for (int tries = 0; tries < 30; ++tries)
    {
        runMessageLoopUntil ([] { return false; }, 100);
        auto next = readWindow (*editor);
        const bool same = !next.argb.empty() && next.argb == picture.argb;
        picture = std::move (next);
        if (same)
            break;
    }

    // Deleted while still on the desktop: the embedding's own windows go before the window that holds them.
    editor.reset();

    const auto image = toImage (picture);
    if (!image.isValid())
    {
        error = "could not read the editor's window";
        return false;
    }

    // The file is deleted first because the framework's file stream appends to a file that already
    // exists.
    png.deleteFile();
    juce::FileOutputStream stream (png);
    if (!stream.openedOk() || !juce::PNGImageFormat().writeImageToStream (image, stream))
    {
        error = "could not write " + png.getFullPathName();
        return false;
    }

    return true;
}
} // namespace pelr::host
