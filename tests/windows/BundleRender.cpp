/*
 * Loads a plugin bundle through the host helper and renders fixed takes of a stereo test signal
 * through it, in float or double precision with chosen parameter settings. standardTakes builds
 * the takes with identical input, render fills each take's output in turn, and write and read
 * store takes as a magic word, a count, then each take's label, length, input and output samples.
 * read fills takes that already carry their labels, rejecting a file whose labels, count or length
 * do not match.
 */
#include "BundleRender.h"

#include "processor/host/PluginHost.h"

#include <cmath>

namespace pelr::render
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// That is 40 × 512 = 20480 samples per take.
constexpr int blocks = 40;                            // well past the HQ latency of 4096 samples
constexpr juce::int64 fileMagic = 0x31444e5250524c50; // "PLRPRND1"

void fillInput (juce::AudioBuffer<double>& buffer)
{
    // A fixed seed gives every take and every run the same input.
    juce::Random random (7);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const double t = i / sampleRate;
        // A 180 Hz sine saturated by tanh; both channels add small noise, and the right one adds a
        // further sine.
        const double tone = 0.6 * std::tanh (3.0 * std::sin (juce::MathConstants<double>::twoPi * 180.0 * t));
        buffer.setSample (0, i, tone + 0.05 * (random.nextDouble() - 0.5));
        buffer.setSample (1, i, tone + 0.05 * (random.nextDouble() - 0.5) + 0.1 * std::sin (7000.0 * t));
    }
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // Matches names truncated to 100 characters and returns the first match, or nullptr when none
    // matches.
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

template <typename Sample>
void runBlocks (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<double>& input,
                juce::AudioBuffer<double>& output)
{
    juce::AudioBuffer<Sample> block (2, blockSize);
    juce::MidiBuffer midi;

    // Copies whole blocks, so the input length must be a multiple of blockSize, as it is for the
    // standard takes.
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, (Sample) input.getSample (ch, start + i));

        // Processes in place; the output is copied back from the same buffer.
        plugin.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                output.setSample (ch, start + i, (double) block.getSample (ch, i));
    }
}

template <typename Sample> void runSilentBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<Sample> silence (2, blockSize);
    juce::MidiBuffer midi;
    silence.clear();
    plugin.processBlock (silence, midi);
}

bool renderTake (const juce::File& bundle, Take& take, juce::String& error)
{
    auto plugin = pelr::host::loadInstance (bundle, sampleRate, blockSize, error);
    if (plugin == nullptr)
        return false;

    // Precision is chosen before preparing, so the plugin prepares for the sample type it will
    // receive.
    if (take.doublePrecision)
        plugin->setProcessingPrecision (juce::AudioProcessor::doublePrecision);

    plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    // Settings arrive as host automation and are taken by the next block; a fresh prepare then starts the
    // take from a clean state.
    for (const auto& [name, value] : take.settings)
    {
        auto* p = parameterNamed (*plugin, name);
        if (p == nullptr)
        {
            error = "no parameter " + name;
            return false;
        }
        p->setValueNotifyingHost (value);
    }
    if (take.doublePrecision)
        runSilentBlock<double> (*plugin);
    else
        runSilentBlock<float> (*plugin);
    plugin->releaseResources();
    plugin->prepareToPlay (sampleRate, blockSize);

    // The output is sized to match the input sample for sample.
    take.output.setSize (2, take.input.getNumSamples());
    if (take.doublePrecision)
        runBlocks<double> (*plugin, take.input, take.output);
    else
        runBlocks<float> (*plugin, take.input, take.output);

    plugin->releaseResources();
    return true;
}
} // namespace

std::vector<Take> standardTakes()
{
    std::vector<Take> takes (4);
    takes[0].what = "HQ, defaults, float";
    takes[1].what = "HQ, Amount 70 %, Shape 20 %, Character, Mix 60 %, double";
    takes[1].doublePrecision = true;
    takes[1].settings = { { "Amount", 0.7f }, { "Shape", 0.2f }, { "Character", 1.0f }, { "Mix", 0.6f } };
    takes[2].what = "Live, Amount 70 %, Restore 40 %, float";
    // Quality 0 selects the Live mode, as its label says.
    takes[2].settings = { { "Quality", 0.0f }, { "Amount", 0.7f }, { "Restore", 0.4f } };
    takes[3].what = "Live, Delta, Auto gain off, Output -6 dB, Restore 80 %, double";
    takes[3].doublePrecision = true;
    takes[3].settings = { { "Quality", 0.0f },
                          { "Delta", 1.0f },
                          { "Auto gain", 0.0f },
                          { "Output", (-6.0f + 24.0f) / 60.0f },
                          { "Restore", 0.8f } };

    for (auto& take : takes)
    {
        take.input.setSize (2, blocks * blockSize);
        fillInput (take.input);
    }
    return takes;
}

bool render (const juce::File& bundle, std::vector<Take>& takes, juce::String& error)
{
    for (auto& take : takes)
        if (!renderTake (bundle, take, error))
            return false;
    return true;
}

bool write (const std::vector<Take>& takes, const juce::File& file)
{
    // The old file is deleted first, so no bytes from a longer earlier file remain after the new
    // data.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (!out.openedOk())
        return false;

    out.writeInt64 (fileMagic);
    out.writeInt ((int) takes.size());
    for (const auto& take : takes)
    {
        out.writeString (take.what);
        out.writeInt (take.input.getNumSamples());
        for (const auto* buffer : { &take.input, &take.output })
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer->getNumSamples(); ++i)
                    out.writeDouble (buffer->getSample (ch, i));
    }
    out.flush();
    return out.getStatus().wasOk();
}

bool read (std::vector<Take>& takes, const juce::File& file)
{
    juce::FileInputStream in (file);
    // The stored take count must equal takes.size(), so the caller passes takes already built,
    // e.g. by standardTakes.
    if (!in.openedOk() || in.readInt64() != fileMagic || in.readInt() != (int) takes.size())
        return false;

    for (auto& take : takes)
    {
        if (in.readString() != take.what)
            return false;
        const int length = in.readInt();
        // Lengths outside 1..16777216 are rejected before any buffer is resized.
        if (length <= 0 || length > (1 << 24))
            return false;

        take.input.setSize (2, length);
        take.output.setSize (2, length);
        for (auto* buffer : { &take.input, &take.output })
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    buffer->setSample (ch, i, in.readDouble());
    }
    // Trailing bytes after the last take make the read fail.
    return in.getPosition() == in.getTotalLength();
}
} // namespace pelr::render
