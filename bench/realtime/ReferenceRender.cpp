// A reference of the whole sound path, to prove that a change leaves the sound bit-identical.
// Renders a table of configurations (Live and HQ, Restore 0 and 50 % in Clean and Character, 48, 96 and
// 192 kHz, mono and stereo, plus Live/HQ switches) through the processor in double precision, with every
// continuous parameter moving, the toggles flipping, irregular host block sizes and a curve change every
// 50 ms, and stores each output with its hash, and Restore's estimate after every host block.
//
//     pellora_reference record <folder>   render and store every output and hashes.txt
//     pellora_reference check <folder>    render again and compare bit for bit with what is stored
//
// Record on the commit before a change, check after it, on the same machine and build type: the FFT picks
// its instruction set at run time, so the bits are only comparable on one machine.

#include "SoundPathSupport.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
struct Configuration
{
    std::string name;
    bool hq;
    bool switching; ///< toggles Quality at 1 s and back at 2 s
    double restore;
    bool character;
    double sampleRate;
    int numChannels;
};

constexpr double seconds = 3.0;
constexpr int maxBlockSize = 512;

std::vector<Configuration> configurations()
{
    std::vector<Configuration> list;
    for (bool hq : { false, true })
        for (double restore : { 0.0, 50.0 })
            for (bool character : { false, true })
                for (double rate : { 48000.0, 96000.0, 192000.0 })
                    for (int channels : { 1, 2 })
                    {
                        char name[96];
                        std::snprintf (name, sizeof name, "%s-r%02d-%s-%dk-%s", hq ? "hq" : "live",
                                       (int) restore, character ? "character" : "clean", (int) (rate / 1000),
                                       channels == 1 ? "mono" : "stereo");
                        list.push_back ({ name, hq, false, restore, character, rate, channels });
                    }

    list.push_back ({ "switch-r50-character-48k-stereo", false, true, 50.0, true, 48000.0, 2 });
    list.push_back ({ "switch-r50-clean-96k-stereo", true, true, 50.0, false, 96000.0, 2 });
    return list;
}

/** The parameter moves of the render, as functions of the block's start time t in seconds. */
void automate (PelloraProcessor& p, const Configuration& config, double t)
{
    using pelr::soundpath::setPlain;
    constexpr double twoPi = 6.283185307179586476925;

    setPlain (p, "amount", (float) (20.0 + 60.0 * std::fmod (t / seconds, 1.0)));
    setPlain (p, "shape", (float) (50.0 + 45.0 * std::sin (twoPi * 0.9 * t)));
    setPlain (p, "mix", t < 1.2 ? 100.0f : 75.0f);
    setPlain (p, "output", (float) (-3.0 + 2.0 * std::sin (twoPi * 0.5 * t)));
    setPlain (p, "autoGain", t >= 1.8 && t < 2.2 ? 0.0f : 1.0f);
    setPlain (p, "delta", t >= 2.4 && t < 2.6 ? 1.0f : 0.0f);
    setPlain (p, "bypass", t >= 0.8 && t < 0.9 ? 1.0f : 0.0f);
    setPlain (p, "restore", (float) config.restore);
    setPlain (p, "character", config.character ? 1.0f : 0.0f);

    bool hq = config.hq;
    if (config.switching && t >= 1.0 && t < 2.0)
        hq = !hq;
    setPlain (p, "quality", hq ? 1.0f : 0.0f);
}

/** The whole output, channels interleaved sample by sample; Restore's estimate after each block into
    estimates. */
std::vector<double> render (const Configuration& config, std::vector<double>& estimates)
{
    const int numSamples = (int) (seconds * config.sampleRate);
    const auto signal = pelr::soundpath::makeSignal (config.sampleRate, config.numChannels, numSamples, true);

    PelloraProcessor processor;
    processor.setPlayConfigDetails (config.numChannels, config.numChannels, config.sampleRate, maxBlockSize);
    automate (processor, config, 0.0);
    processor.setCurve (pelr::soundpath::draggedCurve (0));
    processor.prepareToPlay (config.sampleRate, maxBlockSize);

    std::vector<double> output ((size_t) numSamples * (size_t) config.numChannels);
    juce::AudioBuffer<double> buffer (config.numChannels, maxBlockSize);
    juce::MidiBuffer midi;
    pelr::soundpath::Noise blockSizes (99);
    int curveStep = 0;

    for (int start = 0; start < numSamples;)
    {
        // Irregular host blocks, so chunk boundaries fall everywhere.
        const int wanted = 1 + (int) ((blockSizes.next() + 1.0) * 0.5 * (maxBlockSize - 1));
        const int n = std::min (wanted, numSamples - start);
        const double t = start / config.sampleRate;

        automate (processor, config, t);
        const int step = (int) (t / 0.05);
        if (step != curveStep)
        {
            curveStep = step;
            processor.setCurve (pelr::soundpath::draggedCurve (step));
        }

        buffer.setSize (config.numChannels, n, false, false, true);
        for (int ch = 0; ch < config.numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, (double) signal[(size_t) ch][(size_t) (start + i)]);

        processor.processBlock (buffer, midi);

        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < config.numChannels; ++ch)
                output[(size_t) (start + i) * (size_t) config.numChannels + (size_t) ch] =
                    buffer.getSample (ch, i);

        start += n;
        estimates.push_back (processor.getEngine().getRestoreEstimate());
    }

    return output;
}

/** FNV-1a over the bits of every sample. */
std::uint64_t hashOf (const std::vector<double>& samples)
{
    std::uint64_t h = 14695981039346656037ULL;
    for (double v : samples)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        for (int b = 0; b < 8; ++b)
        {
            h ^= (bits >> (8 * b)) & 0xff;
            h *= 1099511628211ULL;
        }
    }
    return h;
}

std::string renderFile (const std::string& folder, const Configuration& config, const char* kind = "")
{
    return folder + "/" + config.name + kind + ".f64";
}

void store (const std::string& file, const std::vector<double>& values)
{
    std::ofstream (file, std::ios::binary)
        .write (reinterpret_cast<const char*> (values.data()),
                (std::streamsize) (values.size() * sizeof (double)));
}

std::vector<double> load (const std::string& file, size_t count)
{
    std::vector<double> values (count);
    std::ifstream (file, std::ios::binary)
        .read (reinterpret_cast<char*> (values.data()), (std::streamsize) (count * sizeof (double)));
    return values;
}

double largestDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    double largest = 0.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

int record (const std::string& folder)
{
    juce::File (folder).createDirectory();
    std::ofstream hashes (folder + "/hashes.txt");

    for (const auto& config : configurations())
    {
        std::vector<double> estimates;
        const auto output = render (config, estimates);
        store (renderFile (folder, config), output);
        store (renderFile (folder, config, ".estimate"), estimates);
        hashes << config.name << ' ' << std::hex << hashOf (output) << std::dec << '\n';
        std::printf ("%-36s %016" PRIx64 "  (Restore's estimate at the end %.3f)\n", config.name.c_str(),
                     hashOf (output), estimates.back());
        std::fflush (stdout);
    }

    return 0;
}

int check (const std::string& folder)
{
    std::map<std::string, std::uint64_t> stored;
    {
        std::ifstream in (folder + "/hashes.txt");
        std::string name;
        std::uint64_t h;
        while (in >> name >> std::hex >> h >> std::dec)
            stored[name] = h;
    }
    if (stored.empty())
    {
        std::fprintf (stderr, "no reference in %s: run 'record' first\n", folder.c_str());
        return 2;
    }

    int differing = 0;
    for (const auto& config : configurations())
    {
        std::vector<double> estimates;
        const auto output = render (config, estimates);
        const auto found = stored.find (config.name);
        if (found == stored.end())
        {
            std::printf ("%-36s not in the reference\n", config.name.c_str());
            ++differing;
            continue;
        }
        if (found->second == hashOf (output))
        {
            std::printf ("%-36s identical\n", config.name.c_str());
            continue;
        }

        ++differing;
        const auto reference = load (renderFile (folder, config), output.size());
        const auto referenceEstimates = load (renderFile (folder, config, ".estimate"), estimates.size());

        long first = -1;
        for (size_t i = 0; i < output.size() && first < 0; ++i)
            if (output[i] != reference[i])
                first = (long) i;
        std::printf ("%-36s DIFFERS: first at sample %ld (%.6f s), largest difference %.3g, "
                     "estimate's largest difference %.3g\n",
                     config.name.c_str(), first < 0 ? -1L : first / config.numChannels,
                     first < 0 ? 0.0 : (double) (first / config.numChannels) / config.sampleRate,
                     largestDifference (output, reference),
                     largestDifference (estimates, referenceEstimates));
    }

    std::printf (differing == 0 ? "\nAll outputs bit-identical.\n" : "\n%d output(s) differ.\n", differing);
    return differing == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 || (std::strcmp (argv[1], "record") != 0 && std::strcmp (argv[1], "check") != 0))
    {
        std::fprintf (stderr, "usage: %s record|check <folder>\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    return std::strcmp (argv[1], "record") == 0 ? record (argv[2]) : check (argv[2]);
}
