// Renders the standard takes through a built bundle and writes their inputs and outputs to a file; the Windows
// build's checks compare the Windows bundle against what the Linux bundle renders here.
// Usage: pellora_bundle_render path/to/Pellora.vst3 output-file

#include "BundleRender.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: pellora_bundle_render path/to/Pellora.vst3 output-file\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    auto takes = pelr::render::standardTakes();
    juce::String error;
    if (!pelr::render::render (cwd.getChildFile (argv[1]), takes, error))
    {
        std::cerr << "Could not render: " << error << '\n';
        return 1;
    }

    if (!pelr::render::write (takes, cwd.getChildFile (argv[2])))
    {
        std::cerr << "Could not write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
