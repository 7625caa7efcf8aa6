// The worst audio block, not only the mean: plays 10 s of a signal through the processor per configuration,
// with a curve drag (one change every 50 ms) in the second half, and reports the block duration, the mean,
// the 99.9th percentile and the slowest block as a share of the block duration. Every configuration runs in
// Clean and in Character mode, with Restore at 0 and 50 %, on four signals: a saturated tone plus noise, a
// hard-clipped tone, a tone driven hard into tanh saturation (which lifts Restore's estimate above Character's
// floor, where flat tops do not) and a clean sine.
// Each figure is the best of three runs, since the machines these run on are shared. The runs are the same
// work block for block, so a second pair of figures takes each block at its best of the runs: what the
// plug-in itself needs, without the moments the scheduler gave to other programs, which on a loaded machine
// decide the slowest block of any single run.
//
//     pellora_worst_block [runs] [--no-curve-changes]
//
// Without the curve changes, the figures show what the signal path alone costs. The last column is Restore's
// estimate at the end of the last run.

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
    { "Live", false, 48000.0, 32 },   { "Live", false, 96000.0, 32 },  { "Live", false, 96000.0, 64 },
    { "Live", false, 192000.0, 128 }, { "Live", false, 192000.0, 64 }, { "HQ", true, 48000.0, 128 },
    { "HQ", true, 96000.0, 256 },     { "HQ", true, 192000.0, 512 },
};

enum class Signal
{
    saturated,
    hardClipped,
    driven,
    sine
};

const char* nameOf (Signal s)
{
    switch (s)
    {
        case Signal::saturated:
            return "saturated";
        case Signal::hardClipped:
            return "hard-clip";
        case Signal::driven:
            return "driven";
        case Signal::sine:
            break;
    }
    return "sine";
}

/** Two channels: the saturated tone plus noise of the sound-path reference, or a 110 Hz tone driven twice
    into hard clipping, or the same tone through tanh at three times its level, or a plain 110 Hz sine; the
    second channel 0.8 times the first. */
std::vector<std::vector<float>> makeSignal (Signal kind, double sampleRate, int numSamples)
{
    if (kind == Signal::saturated)
        return pelr::soundpath::makeSignal (sampleRate, 2, numSamples, false);

    constexpr double twoPi = 6.283185307179586476925;
    std::vector<std::vector<float>> signal (2, std::vector<float> ((size_t) numSamples));
    for (int i = 0; i < numSamples; ++i)
    {
        const double s = std::sin (twoPi * 110.0 * i / sampleRate);
        double v = 0.5 * s;
        if (kind == Signal::hardClipped)
            v = 0.5 * std::clamp (2.0 * s, -1.0, 1.0);
        else if (kind == Signal::driven)
            v = 0.5 * std::tanh (3.0 * s);
        signal[0][(size_t) i] = (float) v;
        signal[1][(size_t) i] = (float) (0.8 * v);
    }
    return signal;
}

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
                             bool curveChanges, float restore, bool character, double& estimate)
{
    using Clock = std::chrono::steady_clock;
    constexpr int numChannels = 2;

    PelloraProcessor processor;
    pelr::soundpath::setPlain (processor, "restore", restore);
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

    estimate = processor.getEngine().getRestoreEstimate();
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
    bool curveChanges = true;
    for (int i = 1; i < argc; ++i)
    {
        if (std::string (argv[i]) == "--no-curve-changes")
            curveChanges = false;
        else
            runs = std::max (1, std::atoi (argv[i]));
    }
    const juce::ScopedJuceInitialiser_GUI juce;

    std::printf ("Two channels; %s; %d s per run, best of %d runs. Load average before: %s\n\n",
                 curveChanges ? "curve change every 50 ms in the second half" : "no curve changes",
                 (int) seconds, runs, loadAverage().c_str());
    std::printf ("%-41s | %-32s | %-32s |\n", "", "best run, % of the block", "each block at its best, %");
    std::printf ("%-5s %7s %5s %8s %-9s %3s %-9s | %7s %7s %8s %7s | %7s %7s %8s %7s | %s\n", "mode", "rate",
                 "block", "block ms", "signal", "rst", "restore", "mean", "99.9", "slowest", "at s", "mean",
                 "99.9", "slowest", "at s", "estimate");

    double worstOfAll = 0.0;
    for (const auto& config : configurations)
        for (const Signal kind : { Signal::saturated, Signal::hardClipped, Signal::driven, Signal::sine })
        {
            const auto signal = makeSignal (kind, config.sampleRate, (int) (seconds * config.sampleRate));
            for (const float restore : { 0.0f, 50.0f })
                for (const bool character : { false, true })
                {
                    const double blockSeconds = config.blockSize / config.sampleRate;
                    Figures best;
                    std::vector<double> blockBest;
                    double estimate = 0.0;
                    for (int r = 0; r < runs; ++r)
                    {
                        const auto durations =
                            runOnce (config, signal, curveChanges, restore, character, estimate);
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
                    worstOfAll = std::max (worstOfAll, best.worst);

                    std::printf (
                        "%-5s %7.0f %5d %8.3f %-9s %3d %-9s | %7.1f %7.1f %8.1f %7.3f | %7.1f %7.1f %8.1f "
                        "%7.3f | %.3f\n",
                        config.mode, config.sampleRate, config.blockSize, 1000.0 * blockSeconds,
                        nameOf (kind), (int) restore, character ? "Character" : "Clean", best.mean, best.p999,
                        best.worst, best.worstAt, each.mean, each.p999, each.worst, each.worstAt, estimate);
                    std::fflush (stdout);
                }
        }

    std::printf ("\nSlowest block of all, best run: %.1f %% of its duration.\nLoad average after: %s\n",
                 worstOfAll, loadAverage().c_str());
    return 0;
}
