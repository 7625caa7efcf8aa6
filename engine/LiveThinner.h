#pragma once

#include "engine/BellFilter.h"
#include "engine/DisplayCurve.h"
#include "engine/PitchTracker.h"
#include "engine/ThinningCurve.h"
#include "engine/ThinningParams.h"

#include <array>
#include <vector>

/** The zero-latency thinner: per channel a cascade of 19 bell filters (ten bands, a body bell at 260 Hz and
    eight bells on the 2nd to 9th harmonics of the tracked fundamental) whose cuts a control law recomputes
    every 16 samples from band levels, masking, crest factors, the pitch tracker and the user's curve.
    process returns the removed part of the signal; all channels get the same cuts, measured on their mean.
    prepare allocates; process allocates nothing and takes no locks. */
class LiveThinner
{
public:
    static constexpr int numBands = 10;
    static constexpr int numHarmonicBells = 8;
    static constexpr int numBells = numBands + 1 + numHarmonicBells;
    static constexpr int controlPeriod = 16;

    /** Scales of the control law, one table for Clean and one for Character. */
    struct Tuning
    {
        double maskingSlope;   ///< dB of cut per dB a band lies more than 3 dB under its strongest neighbour
        double maskingCapDb;   ///< largest masking cut
        double lowCrestDb;     ///< cut of a band whose crest factor is 6 dB or lower
        double harmonicsDb;    ///< cut of a fully weighted harmonic bell
        double bodyDb;         ///< cut of the body bell at a body ratio of 1
        double maxReductionDb; ///< ceiling of every target, scaled by the curve and the Amount weight
        double crestRelief;    ///< share of a band's cut taken back at a crest factor of 20 dB or more
    };

    static constexpr Tuning cleanTuning { 0.7, 14.0, 5.0, 12.0, 12.0, 30.0, 0.85 };
    static constexpr Tuning characterTuning { 1.6, 32.0, 12.0, 30.0, 24.0, 60.0, 0.6 };

    /** The integrator states of one channel's cascade: ten band bells, the body bell, eight harmonic bells. */
    struct ChannelState
    {
        std::array<BellFilter::State, numBells> bells {};
    };

    LiveThinner() = default;

    /** Tunes every filter and envelope for a rate, sizes the channel states, rebuilds the curve tables from
        the stored curve, then resets. */
    void prepare (double newSampleRate, int newNumChannels);

    /** Clears all signal state; coefficients, band gains and the display curve stay. */
    void reset() noexcept;

    /** Stores the curve and recomputes the band gains and the display curve. */
    void setCurve (const ThinningCurve& newCurve) noexcept;

    /** Copies the DisplayCurve::size values of the curve as the band bells apply it. */
    void getDisplayCurve (float* dest) const noexcept;

    /** Writes, for each prepared channel and sample, the part of the input that the cascade removes. */
    void process (const double* const* input, double* const* removed, int numSamples,
                  const ThinningParams& params) noexcept;

    /** The control law, run every 16 samples by process. */
    void updateGains (const ThinningParams& params) noexcept;

private:
    friend struct LiveThinnerTestAccess;

    double sampleRate = 48000.0;
    int numChannels = 2;
    int controlCounter = 0; ///< position in the 16-sample control cycle
    ThinningCurve curve;
    std::array<double, numBands> bandFreq {};
    std::array<double, numBands> bandGain {};
    std::array<float, DisplayCurve::size> displayCurve {};
    std::array<BellFilter, numBands> analysisBells {};
    std::array<BellFilter::State, numBands> analysisState {};
    std::array<double, numBands> peak {};
    std::array<double, numBands> meanSquare {};
    std::array<double, numBands> peakDecay {};
    std::array<double, numBands> meanSquareCoeff {};
    std::array<double, numBands> bandReduction {};
    double bodyReduction = 0.0;
    PitchTracker pitch;
    double smoothedF0 = 0.0;
    double smoothedVoicing = 0.0;
    double voicing = 0.0;
    double rawF0 = 0.0;
    std::array<double, numHarmonicBells> harmonicReduction {};
    std::array<BellFilter, numBands> bandBells {};
    BellFilter bodyBell;
    std::array<BellFilter, numHarmonicBells> harmonicBells {};
    std::vector<ChannelState> channels;

    /** The display curve read at a frequency, linearly between its grid points. */
    double displayCurveAt (double frequencyHz) const noexcept;

    /** Measures and filters a run of samples over which the cuts stay the same. */
    void processRun (const double* const* input, double* const* removed, int start, int length) noexcept;
};
