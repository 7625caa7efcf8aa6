// The worst audio block, not only the mean: plays 10 s of a saturated tone through the processor per
// configuration, with a curve drag (one change every 50 ms) in the second half, and reports the block
// duration, the mean, the 99.9th percentile and the slowest block as a share of the block duration.
// Each figure is the best of three runs, since the machines these run on are shared. The runs are the same
// work block for block, so a second pair of figures takes each block at its best of the runs: what the
// plug-in itself needs, without the moments the scheduler gave to other programs, which on a loaded machine
// decide the slowest block of any single run.
//
//     pellora_worst_block [runs] [--no-curve-changes] [--clean]
//
// Without the curve changes, the figures show what the signal path alone costs; --clean runs Restore in Clean
// mode instead of Character.

#include "SoundPathSupport.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct Configuration
{
    const char* mode;
    bool hq;
    double sampleRate;
    int blockSize;
};

constexpr Configuration configurations[] = {
    { "Live", false, 48000.0, 32 }, { "Live", false, 96000.0, 64 }, { "Live", false, 192000.0, 128 },
    { "HQ", true, 48000.0, 128 },   { "HQ", true, 96000.0, 256 },   { "HQ", true, 192000.0, 512 },
};

constexpr double seconds = 10.0;
constexpr double curveInterval = 0.05;

struct Figures
{
    double mean = 0.0, p999 = 0.0, worst = 0.0; ///< each as a percentage of the block duration
    double worstAt = 0.0;                       ///< when the slowest block started, in seconds

    static Figures of (const std::vector<double>& durations, double blockSeconds)
    {
        Figures f;
        const auto numBlocks = durations.size();
        double sum = 0.0;
        for (double d : durations)
            sum += d;
        f.mean = 100.0 * sum / (double) numBlocks / blockSeconds;

        const auto slowest = std::max_element (durations.begin(), durations.end());
        f.worst = 100.0 * *slowest / blockSeconds;
        f.worstAt = (double) (slowest - durations.begin()) * blockSeconds;

        auto sorted = durations;
        const auto rank = (size_t) std::ceil (0.999 * (double) numBlocks) - 1;
        std::nth_element (sorted.begin(), sorted.begin() + (long) rank, sorted.end());
        f.p999 = 100.0 * sorted[rank] / blockSeconds;
        return f;
    }

    void keepBest (const Figures& f)
    {
        mean = std::min (mean, f.mean);
        p999 = std::min (p999, f.p999);
        if (f.worst < worst)
        {
            worst = f.worst;
            worstAt = f.worstAt;
        }
    }
};

std::vector<double> runOnce (const Configuration& config, const std::vector<std::vector<float>>& signal,
                             bool curveChanges, bool character)
{
    using Clock = std::chrono::steady_clock;
    constexpr int numChannels = 2;

    PelloraProcessor processor;
    pelr::soundpath::setPlain (processor, "restore", 50.0f);
    pelr::soundpath::setPlain (processor, "character", character ? 1.0f : 0.0f);
    pelr::soundpath::setPlain (processor, "quality", config.hq ? 1.0f : 0.0f);
    processor.setCurve (pelr::soundpath::draggedCurve (0));
    processor.prepareToPlay (config.sampleRate, config.blockSize);

    const int numSamples = (int) signal[0].size();
    const int numBlocks = numSamples / config.blockSize;
    juce::AudioBuffer<float> buffer (numChannels, config.blockSize);
    juce::MidiBuffer midi;
    std::vector<double> durations ((size_t) numBlocks);
    int curveStep = 0;

    for (int b = 0; b < numBlocks; ++b)
    {
        const int start = b * config.blockSize;
        const double t = start / config.sampleRate;

        // The editor changes the curve from the message thread between blocks; here the calling thread does.
        if (curveChanges && t >= 0.5 * seconds)
        {
            const int step = 1 + (int) ((t - 0.5 * seconds) / curveInterval);
            if (step != curveStep)
            {
                curveStep = step;
                processor.setCurve (pelr::soundpath::draggedCurve (step));
            }
        }

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, signal[(size_t) ch].data() + start, config.blockSize);

        const auto begin = Clock::now();
        processor.processBlock (buffer, midi);
        const auto end = Clock::now();
        durations[(size_t) b] = std::chrono::duration<double> (end - begin).count();
    }

    return durations;
}

std::string loadAverage()
{
    std::ifstream in ("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}
} // namespace

int main (int argc, char** argv)
{
    int runs = 3;
    bool curveChanges = true, character = true;
    for (int i = 1; i < argc; ++i)
    {
        if (std::string (argv[i]) == "--no-curve-changes")
            curveChanges = false;
        else if (std::string (argv[i]) == "--clean")
            character = false;
        else
            runs = std::max (1, std::atoi (argv[i]));
    }
    const juce::ScopedJuceInitialiser_GUI juce;

    std::printf (
        "Two channels, 110 Hz tanh tone plus noise, Restore 50 %% %s, %s; %d s per run, best of %d runs. "
        "Load average before: %s\n\n",
        character ? "Character" : "Clean",
        curveChanges ? "curve change every 50 ms in the second half" : "no curve changes", (int) seconds,
        runs, loadAverage().c_str());
    std::printf ("%-27s | %-32s | %s\n", "", "best run, % of the block", "each block at its best, %");
    std::printf ("%-5s %7s %5s %8s | %7s %7s %8s %7s | %7s %7s %8s %7s\n", "mode", "rate", "block",
                 "block ms", "mean", "99.9", "slowest", "at s", "mean", "99.9", "slowest", "at s");

    for (const auto& config : configurations)
    {
        const auto signal =
            pelr::soundpath::makeSignal (config.sampleRate, 2, (int) (seconds * config.sampleRate), false);
        const double blockSeconds = config.blockSize / config.sampleRate;
        Figures best;
        std::vector<double> blockBest;
        for (int r = 0; r < runs; ++r)
        {
            const auto durations = runOnce (config, signal, curveChanges, character);
            const auto f = Figures::of (durations, blockSeconds);
            if (r == 0)
            {
                best = f;
                blockBest = durations;
                continue;
            }
            best.keepBest (f);
            for (size_t b = 0; b < durations.size(); ++b)
                blockBest[b] = std::min (blockBest[b], durations[b]);
        }
        const auto each = Figures::of (blockBest, blockSeconds);

        std::printf ("%-5s %7.0f %5d %8.3f | %7.1f %7.1f %8.1f %7.3f | %7.1f %7.1f %8.1f %7.3f\n",
                     config.mode, config.sampleRate, config.blockSize, 1000.0 * blockSeconds, best.mean,
                     best.p999, best.worst, best.worstAt, each.mean, each.p999, each.worst, each.worstAt);
        std::fflush (stdout);
    }

    std::printf ("\nLoad average after: %s\n", loadAverage().c_str());
    return 0;
}
