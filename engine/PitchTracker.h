#pragma once

#include "engine/BellFilter.h"

#include <array>
#include <vector>

/** Fundamental-frequency estimator for a single voice: a fourth-order low-pass, decimation to a rate near
    11025 Hz and, every 128 kept samples, a YIN analysis (cumulative-mean-normalised difference function
    with an absolute threshold and parabolic refinement) over a window of 512 kept samples.
    prepare allocates; pushSample and analyse allocate nothing and take no locks. */
class PitchTracker
{
public:
    static constexpr double targetRate = 11025.0;
    static constexpr int analysisWindow = 512;
    static constexpr int analysisHop = 128;
    static constexpr double yinThreshold = 0.15;

    /** Sets up rates, lags, filters and buffers for a host rate, then clears as reset does. */
    void prepare (double sampleRate);

    /** Feeds one host-rate sample; true when this call completed an analysis. */
    bool pushSample (double x) noexcept;

    /** The YIN analysis of the buffer; writes frequency and aperiodicity. */
    void analyse() noexcept;

    /** Clears the history without reallocating: frequency 0, aperiodicity 1. */
    void reset() noexcept;

    double frequency = 0.0;    ///< last estimate in Hz; 0 = no pitch
    double aperiodicity = 1.0; ///< normalised difference at the chosen lag; 1 = silent
    double decimatedRate = 11025.0;
    int decimation = 4;
    int decimationCounter = 0;
    int windowSize = analysisWindow;
    int minLag = 11;
    int maxLag = 245;
    int hopSize = analysisHop;
    int hopCounter = 0;
    std::array<BellFilter, 2> lowpass {};
    std::array<BellFilter::State, 2> lowpassState {};
    std::vector<double> buffer;               ///< kept samples, oldest first; windowSize + maxLag + 1 values
    std::vector<double> normalisedDifference; ///< d'(0..maxLag) of the last analysis, plus one spare value
};
