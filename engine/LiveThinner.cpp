#include "engine/LiveThinner.h"

#include "engine/BodyRatio.h"
#include "engine/dsp/OnePole.h"
#include "engine/dsp/Shaping.h"
#include "engine/dsp/SimdDispatch.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double lowestBandHz = 60.0;
constexpr double bandSpan = 200.0; // 60 Hz to 12 kHz over the ten bands
constexpr double analysisQ = 1.4;
constexpr double bandBellQ = 1.1;
constexpr double bodyHz = 260.0;
constexpr double bodyQ = 0.6;
constexpr double harmonicQ = 8.0;
constexpr double harmonicRestHz = 1000.0;

// Band envelopes: the peak decays over four periods of the centre, at least 25 ms; the mean square averages
// over twelve, at least 120 ms.
constexpr double peakDecayPeriods = 4.0;
constexpr double minPeakDecaySeconds = 0.025;
constexpr double meanSquarePeriods = 12.0;
constexpr double minMeanSquareSeconds = 0.12;

// Cuts rise with a 15 ms and fall with a 60 ms one-pole, evaluated once per control tick.
constexpr double attackSeconds = 0.015;
constexpr double releaseSeconds = 0.06;

// Voicing rises slowly and falls quickly, so a stray periodic frame does not switch the harmonic cuts on.
constexpr double voicingRise = 0.02;
constexpr double voicingFall = 0.08;
constexpr double f0Glide = 0.3;
// Full voicing at an aperiodicity of 0.1 or less, none at unvoicedAperiodicity or more.
constexpr double unvoicedAperiodicity = 0.3;
constexpr double voicingAperiodicityRange = 0.2;
// Below this smoothed voicing the harmonic bells rest.
constexpr double minVoicing = 0.01;
// Harmonic bells stay below this share of the sample rate.
constexpr double harmonicLimitOfRate = 0.45;

// Crest factors in dB: the relief grows over crestRangeDb from none at reliefCrestDb, the low-crest cut
// falls over crestRangeDb to none at lowCrestEndDb (full at 6 dB).
constexpr double reliefCrestDb = 12.0;
constexpr double lowCrestEndDb = 14.0;
constexpr double crestRangeDb = 8.0;
// A band's neighbour two bands away counts this much weaker; a band masked by less than the tolerance is
// not cut.
constexpr double farNeighbourDb = 3.0;
constexpr double maskingToleranceDb = 3.0;
// Band bells take this share of a band's reduction: their broad skirts overlap.
constexpr double bandBellShare = 0.75;

// The curve is sampled on 96 points from 20 Hz to 20 kHz for the band gains.
constexpr int curveGridPoints = 96;

double bandCentre (int band) noexcept
{
    return lowestBandHz * std::pow (bandSpan, band / 9.0);
}

// Constant terms of the control law, worked out once when the library loads rather than on every tick.
// Band levels are tilted by +3 dB per octave about 1 kHz, so that a pink spectrum reads flat.
const std::array<double, LiveThinner::numBands> bandTiltDb = []
{
    std::array<double, LiveThinner::numBands> t {};
    for (int b = 0; b < LiveThinner::numBands; ++b)
        t[(size_t) b] = 3.0 * std::log2 (bandCentre (b) / 1000.0);
    return t;
}();

// The low harmonics are cut less: they carry much of the tone itself.
const std::array<double, LiveThinner::numHarmonicBells> harmonicWeights = []
{
    std::array<double, LiveThinner::numHarmonicBells> w {};
    for (int j = 0; j < LiveThinner::numHarmonicBells; ++j)
        w[(size_t) j] = std::pow (std::min (1.0, (j + 1) / 5.0), 0.7);
    return w;
}();

double gaussianHalfOctave (double f, double centre) noexcept
{
    // Standard deviation of half an octave in log2 frequency.
    const double x = 2.0 * std::log2 (f / centre);
    return std::exp (-0.5 * x * x);
}

// The ten bands padded to a whole number of vectors; the spare lanes stay silent.
constexpr int analysisLanes = 12;

/** The analysis band-passes and their envelopes, one lane per band. */
struct AnalysisLanes
{
    double a1[analysisLanes], a2[analysisLanes], a3[analysisLanes], q[analysisLanes];
    double ic1[analysisLanes], ic2[analysisLanes];
    double peak[analysisLanes], meanSquare[analysisLanes];
    double peakDecay[analysisLanes], meanSquareCoeff[analysisLanes];
};

/** Runs the mono signal through the analysis band-passes and follows each band's peak and mean square.
    The bands are independent, so the inner loop runs across them, side by side. */
PELLORA_KERNEL void measureBandsKernel (AnalysisLanes& s, const double* mono, int length) noexcept
{
    for (int i = 0; i < length; ++i)
    {
        const double x = mono[i];
        for (int b = 0; b < analysisLanes; ++b)
        {
            // The trapezoidal SVF tick of BellFilter, band by band.
            const double v = x - s.ic2[b];
            const double bp = s.a1[b] * s.ic1[b] + s.a2[b] * v;
            const double lp = s.ic2[b] + s.a2[b] * s.ic1[b] + s.a3[b] * v;
            s.ic1[b] = 2.0 * bp - s.ic1[b];
            s.ic2[b] = 2.0 * lp - s.ic2[b];

            // The band-pass output over q has unit gain at the centre.
            const double e = bp / s.q[b];
            s.peak[b] = std::max (s.peakDecay[b] * s.peak[b], std::abs (e));
            const double m = s.meanSquare[b] + (e * e - s.meanSquare[b]) * s.meanSquareCoeff[b];
            s.meanSquare[b] = m < 1e-30 ? 0.0 : m;
        }
    }
}

constexpr int cascadeLanes = 2 * LiveThinner::numBells;

/** Coefficients and integrator states of a channel pair's cascade, lane 2k + c for bell k of channel c. */
struct CascadeLanes
{
    double a1[cascadeLanes], a2[cascadeLanes], a3[cascadeLanes], m1[cascadeLanes];
    double ic1[cascadeLanes], ic2[cascadeLanes];
};

/** One wavefront step over the lanes first .. end - 1: each bell filters the sample that the bell before it
    filtered on the previous step, reading its input from in[lane] and writing its output to out[lane + 2]. */
PELLORA_KERNEL void cascadeStep (CascadeLanes& c, const double* __restrict in, double* __restrict out,
                                 int first, int end) noexcept
{
    double* __restrict ic1 = c.ic1;
    double* __restrict ic2 = c.ic2;
    for (int l = first; l < end; ++l)
    {
        // The bell tick of BellFilter, lane by lane.
        const double x = in[l];
        const double v = x - ic2[l];
        const double bp = c.a1[l] * ic1[l] + c.a2[l] * v;
        const double lp = ic2[l] + c.a2[l] * ic1[l] + c.a3[l] * v;
        ic1[l] = 2.0 * bp - ic1[l];
        ic2[l] = 2.0 * lp - ic2[l];
        out[l + 2] = x + c.m1[l] * bp;
    }
}

/** Runs length samples of two channels through the cascade as a wavefront: on step t bell k filters sample
    t - k, so the bells of a step do not wait for one another and their dependency chains overlap, and the
    two channels run side by side in neighbouring lanes. Writes input minus cascade output to removed. */
PELLORA_KERNEL void runCascadeKernel (CascadeLanes& c, const double* in0, const double* in1, double* out0,
                                      double* out1, int length) noexcept
{
    constexpr int bells = LiveThinner::numBells;
    alignas (32) double even[cascadeLanes + 2];
    alignas (32) double odd[cascadeLanes + 2];

    for (int step = 0; step < length + bells - 1; ++step)
    {
        double* in = step % 2 == 0 ? even : odd;
        double* out = step % 2 == 0 ? odd : even;
        if (step < length)
        {
            in[0] = in0[step];
            in[1] = in1 != nullptr ? in1[step] : 0.0;
        }

        const int first = std::max (0, step - length + 1);
        const int last = std::min (bells - 1, step);
        cascadeStep (c, in, out, 2 * first, 2 * last + 2);

        const int done = step - (bells - 1);
        if (done >= 0)
        {
            out0[done] = in0[done] - out[cascadeLanes];
            if (in1 != nullptr)
                out1[done] = in1[done] - out[cascadeLanes + 1];
        }
    }
}

// The per-sample kernels also get an AVX2 build, chosen on a processor that has it; without FMA both builds
// round identically.
#if PELLORA_HAS_AVX2_DISPATCH
PELLORA_TARGET_AVX2 void measureBandsAvx2 (AnalysisLanes& s, const double* mono, int length) noexcept
{
    measureBandsKernel (s, mono, length);
}

PELLORA_TARGET_AVX2 void runCascadeAvx2 (CascadeLanes& c, const double* in0, const double* in1, double* out0,
                                         double* out1, int length) noexcept
{
    runCascadeKernel (c, in0, in1, out0, out1, length);
}
#endif

void measureBands (AnalysisLanes& s, const double* mono, int length) noexcept
{
#if PELLORA_HAS_AVX2_DISPATCH
    if (pelr::dsp::cpuHasAvx2())
        return measureBandsAvx2 (s, mono, length);
#endif
    measureBandsKernel (s, mono, length);
}

void runCascade (CascadeLanes& c, const double* in0, const double* in1, double* out0, double* out1,
                 int length) noexcept
{
#if PELLORA_HAS_AVX2_DISPATCH
    if (pelr::dsp::cpuHasAvx2())
        return runCascadeAvx2 (c, in0, in1, out0, out1, length);
#endif
    runCascadeKernel (c, in0, in1, out0, out1, length);
}

void follow (double& reduction, double target, double attack, double release) noexcept
{
    reduction += (target - reduction) * (target > reduction ? attack : release);
    if (reduction < 1e-6)
        reduction = 0.0;
}
} // namespace

void LiveThinner::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    channels.assign ((size_t) std::max (0, numChannels), ChannelState {});

    for (int b = 0; b < numBands; ++b)
    {
        const double fc = bandCentre (b);
        bandFreq[(size_t) b] = fc;

        auto& analysis = analysisBells[(size_t) b];
        analysis.setFrequency (fc, sampleRate);
        analysis.q = analysisQ;
        analysis.setGain (0.0);

        auto& bell = bandBells[(size_t) b];
        bell.setFrequency (fc, sampleRate);
        bell.q = bandBellQ;
        bell.setGain (0.0);

        peakDecay[(size_t) b] =
            pelr::dsp::decayPerSample (std::max (peakDecayPeriods / fc, minPeakDecaySeconds), sampleRate);
        meanSquareCoeff[(size_t) b] = pelr::dsp::onePoleCoefficientPerSample (
            std::max (meanSquarePeriods / fc, minMeanSquareSeconds), sampleRate);
    }

    bodyBell.setFrequency (bodyHz, sampleRate);
    bodyBell.q = bodyQ;
    bodyBell.setGain (0.0);

    for (auto& bell : harmonicBells)
    {
        bell.setFrequency (harmonicRestHz, sampleRate);
        bell.q = harmonicQ;
        bell.setGain (0.0);
    }

    pitch.prepare (sampleRate);

    setCurve (curve);
    reset();
}

void LiveThinner::reset() noexcept
{
    for (auto& channel : channels)
        channel = ChannelState {};
    for (auto& s : analysisState)
        s = {};

    peak.fill (0.0);
    meanSquare.fill (0.0);
    bandReduction.fill (0.0);
    bodyReduction = 0.0;
    harmonicReduction.fill (0.0);
    smoothedF0 = 0.0;
    smoothedVoicing = 0.0;
    voicing = 0.0;
    rawF0 = 0.0;
    controlCounter = 0;
    pitch.reset();
}

void LiveThinner::setCurve (const ThinningCurve& newCurve) noexcept
{
    curve = newCurve;

    std::array<double, curveGridPoints> gridFreq {}, gridValue {};
    for (int i = 0; i < curveGridPoints; ++i)
    {
        gridFreq[(size_t) i] = 20.0 * std::pow (1000.0, i / double (curveGridPoints - 1));
        gridValue[(size_t) i] = curve.valueAt (gridFreq[(size_t) i]);
    }

    for (int b = 0; b < numBands; ++b)
    {
        double weighted = 0.0, weights = 0.0;
        for (int i = 0; i < curveGridPoints; ++i)
        {
            const double w = gaussianHalfOctave (gridFreq[(size_t) i], bandFreq[(size_t) b]);
            weighted += w * gridValue[(size_t) i];
            weights += w;
        }
        bandGain[(size_t) b] = weights > 0.0 ? weighted / weights : 1.0;
    }

    for (int k = 0; k < DisplayCurve::size; ++k)
    {
        const double f = DisplayCurve::frequencyAt (k);
        double weighted = 0.0, weights = 0.0;
        for (int b = 0; b < numBands; ++b)
        {
            const double w = gaussianHalfOctave (f, bandFreq[(size_t) b]);
            weighted += w * bandGain[(size_t) b];
            weights += w;
        }

        // Far outside the bands every weight vanishes; the nearest end band holds.
        const double v =
            weights < 1e-9 ? (f < bandFreq[0] ? bandGain[0] : bandGain[numBands - 1]) : weighted / weights;
        displayCurve[(size_t) k] = (float) std::clamp (v, 0.0, 2.0);
    }
}

void LiveThinner::getDisplayCurve (float* dest) const noexcept
{
    std::copy (displayCurve.begin(), displayCurve.end(), dest);
}

double LiveThinner::displayCurveAt (double frequencyHz) const noexcept
{
    const double pos =
        std::clamp (std::log (frequencyHz / 20.0) / std::log (1000.0), 0.0, 1.0) * (DisplayCurve::size - 1);
    const int i = std::min ((int) pos, DisplayCurve::size - 2);
    const double frac = pos - i;
    return displayCurve[(size_t) i] * (1.0 - frac) + displayCurve[(size_t) i + 1] * frac;
}

void LiveThinner::process (const double* const* input, double* const* removed, int numSamples,
                           const ThinningParams& params) noexcept
{
    int done = 0;
    while (done < numSamples)
    {
        if (controlCounter == 0)
            updateGains (params);

        const int length = std::min (numSamples - done, controlPeriod - controlCounter);
        processRun (input, removed, done, length);
        done += length;
        controlCounter = (controlCounter + length) % controlPeriod;
    }
}

void LiveThinner::processRun (const double* const* input, double* const* removed, int start,
                              int length) noexcept
{
    double mono[controlPeriod];
    for (int i = 0; i < length; ++i)
    {
        double x = 0.0;
        for (int c = 0; c < numChannels; ++c)
            x += input[c][start + i];
        mono[i] = x / numChannels;
    }

    AnalysisLanes bands;
    for (int b = 0; b < numBands; ++b)
    {
        bands.a1[b] = analysisBells[(size_t) b].a1;
        bands.a2[b] = analysisBells[(size_t) b].a2;
        bands.a3[b] = analysisBells[(size_t) b].a3;
        bands.q[b] = analysisBells[(size_t) b].q;
        bands.ic1[b] = analysisState[(size_t) b].ic1;
        bands.ic2[b] = analysisState[(size_t) b].ic2;
        bands.peak[b] = peak[(size_t) b];
        bands.meanSquare[b] = meanSquare[(size_t) b];
        bands.peakDecay[b] = peakDecay[(size_t) b];
        bands.meanSquareCoeff[b] = meanSquareCoeff[(size_t) b];
    }
    for (int b = numBands; b < analysisLanes; ++b)
    {
        bands.a1[b] = bands.q[b] = 1.0;
        bands.a2[b] = bands.a3[b] = bands.ic1[b] = bands.ic2[b] = 0.0;
        bands.peak[b] = bands.meanSquare[b] = bands.peakDecay[b] = bands.meanSquareCoeff[b] = 0.0;
    }

    measureBands (bands, mono, length);

    for (int b = 0; b < numBands; ++b)
    {
        analysisState[(size_t) b] = { bands.ic1[b], bands.ic2[b] };
        peak[(size_t) b] = bands.peak[b];
        meanSquare[(size_t) b] = bands.meanSquare[b];
    }

    for (int i = 0; i < length; ++i)
    {
        if (pitch.pushSample (mono[i]))
        {
            rawF0 = pitch.frequency;
            voicing = rawF0 > 0.0 ? pelr::dsp::clamp01 ((unvoicedAperiodicity - pitch.aperiodicity) /
                                                        voicingAperiodicityRange)
                                  : 0.0;
        }
    }

    CascadeLanes lanes;
    for (int k = 0; k < numBells; ++k)
    {
        const BellFilter& bell = k < numBands    ? bandBells[(size_t) k]
                                 : k == numBands ? bodyBell
                                                 : harmonicBells[(size_t) (k - numBands - 1)];
        for (int l = 2 * k; l < 2 * k + 2; ++l)
        {
            lanes.a1[l] = bell.a1;
            lanes.a2[l] = bell.a2;
            lanes.a3[l] = bell.a3;
            lanes.m1[l] = bell.m1;
        }
    }

    for (int c = 0; c < numChannels; c += 2)
    {
        // A lone last channel runs beside a silent lane whose results are dropped.
        const bool pair = c + 1 < numChannels;
        auto& left = channels[(size_t) c].bells;
        auto* right = pair ? channels[(size_t) c + 1].bells.data() : nullptr;
        for (int k = 0; k < numBells; ++k)
        {
            lanes.ic1[2 * k] = left[(size_t) k].ic1;
            lanes.ic2[2 * k] = left[(size_t) k].ic2;
            lanes.ic1[2 * k + 1] = pair ? right[k].ic1 : 0.0;
            lanes.ic2[2 * k + 1] = pair ? right[k].ic2 : 0.0;
        }

        runCascade (lanes, input[c] + start, pair ? input[c + 1] + start : nullptr, removed[c] + start,
                    pair ? removed[c + 1] + start : nullptr, length);

        for (int k = 0; k < numBells; ++k)
        {
            left[(size_t) k] = { lanes.ic1[2 * k], lanes.ic2[2 * k] };
            if (pair)
                right[k] = { lanes.ic1[2 * k + 1], lanes.ic2[2 * k + 1] };
        }
    }
}

void LiveThinner::updateGains (const ThinningParams& params) noexcept
{
    const Tuning& t = params.character ? characterTuning : cleanTuning;
    const double tick = controlPeriod / sampleRate;
    const double attack = pelr::dsp::onePoleCoefficient (tick, attackSeconds);
    const double release = pelr::dsp::onePoleCoefficient (tick, releaseSeconds);

    std::array<double, numBands> level {}, crest {};
    double total = 0.0, bodySum = 0.0;
    for (int b = 0; b < numBands; ++b)
    {
        const double ms = meanSquare[(size_t) b];
        level[(size_t) b] = bandTiltDb[(size_t) b] + 10.0 * std::log10 (ms + 1e-20);
        crest[(size_t) b] = 20.0 * std::log10 ((peak[(size_t) b] + 1e-10) / (std::sqrt (ms) + 1e-10));
        total += ms;
        if (bandFreq[(size_t) b] > BodyRatio::lowHz && bandFreq[(size_t) b] < BodyRatio::highHz)
            bodySum += ms;
    }

    for (int b = 0; b < numBands; ++b)
    {
        double neighbour = -200.0;
        for (int k = std::max (0, b - 2); k <= std::min (numBands - 1, b + 2); ++k)
            if (k != b)
                neighbour =
                    std::max (neighbour, level[(size_t) k] - (std::abs (k - b) == 2 ? farNeighbourDb : 0.0));

        const double c = bandGain[(size_t) b] * params.amountWeight;
        double r = 0.0;
        if (meanSquare[(size_t) b] > 1e-9)
        {
            const double cr = crest[(size_t) b];
            const double relief = pelr::dsp::clamp01 ((cr - reliefCrestDb) / crestRangeDb) * t.crestRelief;
            const double lowCrest = pelr::dsp::clamp01 ((lowCrestEndDb - cr) / crestRangeDb) * t.lowCrestDb;
            const double masking =
                std::min (t.maskingCapDb, t.maskingSlope * std::max (0.0, neighbour - level[(size_t) b] -
                                                                              maskingToleranceDb));
            r = (1.0 - relief) * (lowCrest + masking) * c;
        }

        follow (bandReduction[(size_t) b], std::min (c * t.maxReductionDb, r), attack, release);
        bandBells[(size_t) b].setGain (-bandBellShare * bandReduction[(size_t) b]);
    }

    {
        const double ratio = BodyRatio::of (bodySum / (total + 1e-20));
        const double c = displayCurveAt (bodyHz) * params.amountWeight;
        const double target =
            total > 1e-9 ? std::min (c * t.maxReductionDb, c * params.bodyWeight * t.bodyDb * ratio) : 0.0;
        follow (bodyReduction, target, attack, release);
        bodyBell.setGain (-bodyReduction);
    }

    smoothedVoicing += (voicing - smoothedVoicing) * (voicing > smoothedVoicing ? voicingRise : voicingFall);
    if (rawF0 > 0.0)
        smoothedF0 = smoothedF0 > 0.0 ? smoothedF0 + f0Glide * (rawF0 - smoothedF0) : rawF0;

    for (int j = 0; j < numHarmonicBells; ++j)
    {
        const int h = j + 2;
        const double fh = h * smoothedF0;
        auto& bell = harmonicBells[(size_t) j];
        double target = 0.0;

        if (smoothedF0 > 0.0 && fh < harmonicLimitOfRate * sampleRate && smoothedVoicing > minVoicing)
        {
            const double c = displayCurveAt (fh) * params.amountWeight;
            target =
                std::min (c * t.maxReductionDb, harmonicWeights[(size_t) j] * c * params.harmonicsWeight *
                                                    t.harmonicsDb * smoothedVoicing);
            bell.setFrequency (fh, sampleRate);
        }

        follow (harmonicReduction[(size_t) j], target, attack, release);
        bell.setGain (-harmonicReduction[(size_t) j]);
    }
}
