#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** The host program's two ways of showing the plug-in's editor, through the same VST3 hosting a DAW uses:
    a PNG of the editor at the instance's stored scale, or the editor in a window of its own. */
namespace pelr::host
{
struct EditorMode
{
    enum class Kind
    {
        screenshot, ///< --screenshot FILE.png
        window      ///< --editor
    };

    Kind kind;
    juce::File png;
    juce::File bundle;
};

/** The editor mode the arguments ask for (--screenshot FILE.png or --editor, the other argument naming the
    bundle), or nothing when they ask for neither. */
std::optional<EditorMode> editorModeFromArguments (int argc, char* argv[]);

/** Loads the bundle and runs the mode; the program's exit code. Sets up the framework itself. */
int runEditorMode (const EditorMode& mode);

/** Opens the plug-in's editor as a host does, on the desktop in a window without decoration, waits until it
    has drawn itself and writes what the window shows to a PNG file. Message thread; needs an X display. */
bool saveEditorScreenshot (juce::AudioPluginInstance& plugin, const juce::File& png, juce::String& error);

/** The pixels of a component's window on the desktop at its physical size; invalid when it has none. */
juce::Image captureWindow (juce::Component& onDesktop);
} // namespace pelr::host
