#pragma once

#include "engine/HarmonicTarget.h"
#include "engine/RealFft.h"
#include "engine/ThinningCurve.h"
#include "engine/ThinningParams.h"

#include <cstdint>
#include <memory>
#include <vector>

/** The HQ thinner: three short-time Fourier transforms (long for the lows, middle, short for the highs)
    joined by crossover weights that sum to one, each deriving a per-bin reduction from masking, band
    deficits, harmonic targets and a body profile. process() returns the component to remove, delayed by
    latencySamples. prepare() allocates; setCurve(), reset() and process() never do. */
class SpectralThinner
{
public:
    /** The reduction law's constants for one character (Clean or Character). */
    struct Tuning
    {
        double maskingSlope;    ///< dB of reduction per dB a bin lies more than 4 dB below its local mean
        double maskingCapDb;    ///< cap of the masking term
        double harmonicsDb;     ///< reduction at a harmonic mask of 1
        double bodyDb;          ///< reduction at a body profile of 1
        double deficitSlope;    ///< dB of reduction per dB of band deficit
        double deficitCapDb;    ///< cap of the deficit term
        double maxReductionDb;  ///< cap of the whole reduction before curve gain and amount weight
        double transientRelief; ///< share of the reduction lifted at a held onset of 1
    };

    static constexpr Tuning cleanTuning { 1.5, 24.0, 12.0, 12.0, 0.5, 12.0, 30.0, 0.85 };
    static constexpr Tuning characterTuning { 3.0, 48.0, 30.0, 24.0, 1.2, 30.0, 60.0, 0.6 };

    /** Third-octave bands centred on 50 * 2^(b/3) Hz, b = 0..26. */
    static constexpr int numBands = 27;

    /** One STFT of a fixed frame size: its tables, per-bin state and per-channel rings. */
    class Resolution
    {
    public:
        /** A channel's streaming rings and its current spectrum. */
        struct ChannelBuffers
        {
            std::vector<double> inputRing;  ///< frameSize
            std::vector<double> outputRing; ///< frameSize, the overlap-add accumulator
            std::vector<double> preRing;    ///< max(1, preDelay)
            std::vector<double> postRing;   ///< max(1, postDelay)
            std::vector<double> spectrumRe; ///< numBins
            std::vector<double> spectrumIm; ///< numBins
        };

        explicit Resolution (int frameSize);

        int frameSize;
        int hopSize;
        int numBins;
        RealFft fft;
        std::vector<double> window; ///< periodic Hann
        std::vector<double> frame;
        bool idle = true;
        double binWidth = 1.0;
        int preDelay = 0, postDelay = 0;
        int minBin = 0, maxBin = 0;   ///< bins this resolution masks
        int startBin = 0, endBin = 0; ///< bins it analyses
        double powerCoef = 0.0, attackCoef = 0.0, releaseCoef = 0.0, holdDecay = 0.0;

        std::vector<double> crossoverWeight;
        std::vector<double> curveGain;
        std::vector<double> bodyProfile;
        std::vector<double> bandPos;
        std::vector<double> power, smoothedPower, level;
        std::vector<double> slidingMax;
        std::vector<double> localMean;
        std::vector<double> transient, heldTransient;
        std::vector<double> harmonicMask;
        std::vector<double> reduction;
        std::vector<double> mask;

        std::vector<int> halfWidthClean, halfWidthCharacter;
        std::vector<int> maxQueue;  ///< scratch: index queue of the sliding maximum
        std::vector<double> prefix; ///< scratch: running sums, numBins + 1
        std::vector<ChannelBuffers> channels;

        int ringIndex = 0, hopCounter = 0, preIndex = 0, postIndex = 0;

        /** Test seam for the streaming path, set through SpectralThinnerTestAccess: at 0 or above, every bin
            of every frame is scaled by this value instead of the computed mask (and the resolution never
            idles). Negative: off. */
        double testMask = -1.0;
    };

    SpectralThinner();
    ~SpectralThinner();

    /** Allocates and initialises everything for a sample rate and channel count; ends reset. */
    void prepare (double sampleRate, int numChannels);

    /** Copies the whole curve and rebuilds every resolution's per-bin curve gains. */
    void setCurve (const ThinningCurve& newCurve) noexcept;

    /** Copies the whole curve and rebuilds the curve gains of every resolution's mask range, the only bins
        the frames read; the other bins follow a slice per process call. For the audio thread, where a
        curve drag sends a change per block. */
    void takeCurve (const ThinningCurve& newCurve) noexcept;

    /** Whether curve gains outside the mask ranges still lag behind the curve. */
    bool curveGainsPending() const noexcept { return pendingCurveResolution < (int) resolutions.size(); }

    /** Returns all running state to silence; tables and curve gains stay. */
    void reset() noexcept;

    /** Streams numSamples of each channel in and writes the removed component, latencySamples late. */
    void process (const double* const* input, double* const* removed, int numSamples,
                  const ThinningParams& params) noexcept;

    /** The delay of the removed component: 4096 samples up to 50 kHz, 8192 up to 100 kHz, 16384 above. */
    int getLatencySamples() const noexcept { return latencySamples; }

private:
    friend struct SpectralThinnerTestAccess;

    double sampleRate = 48000.0;
    int numChannels = 2;
    int latencySamples = 0;
    ThinningCurve curve;
    std::vector<std::unique_ptr<Resolution>> resolutions;

    std::vector<HarmonicTarget> harmonicTargets;
    double harmonicity = 0.0;
    double bodyRatio = 1.0;
    int bandStart[numBands] {};
    int bandEnd[numBands] {};
    double bandTilt[numBands] {};
    double bandDeficit[numBands] {};
    bool bandActive[numBands] {};
    std::vector<double> whitenedSpectrum, searchSpectrum;
    std::vector<std::uint8_t> claimedBins;
    std::vector<double> pitchCandidates;

    void updateCurveGains() noexcept;
    void updateMaskRangeCurveGains() noexcept;
    /** Rebuilds up to maxBins of the lagging curve gains outside the mask ranges. */
    void continueCurveGains (int maxBins) noexcept;
    double curveGainAt (const Resolution& r, int bin) const noexcept;

    // Where the lagging curve gains continue; the resolution count when none lag.
    int pendingCurveResolution = 0;
    int pendingCurveBin = 0;
    void processFrame (int resolutionIndex, const ThinningParams& params) noexcept;

    /** Builds the pitch-search buffers, pitch candidates and band tables for resolution 0. */
    void prepareHarmonicAnalysis (int numBins0, double binWidth0);
    void findHarmonicTargets (const Resolution& res) noexcept;
    void updateBandDeficits (const Resolution& res) noexcept;
};
