#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace pelr::render
{
/** One rendering: settings given as normalised host values, a precision, the input and the output. */
struct Take
{
    juce::String what;
    bool doublePrecision = false;
    std::vector<std::pair<juce::String, float>> settings; ///< parameter name and normalised value
    juce::AudioBuffer<double> input, output;
};

/** The takes both builds render: HQ and Live, float and double, with a mix of parameters away from their
    defaults. Their inputs are filled with a saturated tone and noise; outputs are empty. */
std::vector<Take> standardTakes();

/** Runs each take's input through a fresh instance of the bundle at 48 kHz in blocks of 512 and stores what
    comes out. Returns false, with the reason in error, when the bundle does not load. */
bool render (const juce::File& bundle, std::vector<Take>& takes, juce::String& error);

/** Writes the takes' inputs and outputs (as 64-bit little-endian samples) to a file, or reads them back into
    takes whose names and settings match. Reading returns false if the file does not hold the same takes. */
bool write (const std::vector<Take>& takes, const juce::File& file);
bool read (std::vector<Take>& takes, const juce::File& file);
} // namespace pelr::render
