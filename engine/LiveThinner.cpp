#include "engine/LiveThinner.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

constexpr double lowestBandHz = 60.0;
constexpr double bandSpan = 200.0; // 60 Hz to 12 kHz over the ten bands
constexpr double analysisQ = 1.4;
constexpr double bandBellQ = 1.1;
constexpr double bodyHz = 260.0;
constexpr double bodyQ = 0.6;
constexpr double harmonicQ = 8.0;
constexpr double harmonicRestHz = 1000.0;

// Cuts rise with a 15 ms and fall with a 60 ms one-pole, evaluated once per control tick.
constexpr double attackSeconds = 0.015;
constexpr double releaseSeconds = 0.06;

// Voicing rises slowly and falls quickly, so a stray periodic frame does not switch the harmonic cuts on.
constexpr double voicingRise = 0.02;
constexpr double voicingFall = 0.08;
constexpr double f0Glide = 0.3;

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

        // Peak decay over four periods of the centre, at least 25 ms; mean square over twelve, at least 120 ms.
        peakDecay[(size_t) b] = std::exp (-1.0 / (std::max (4.0 / fc, 0.025) * sampleRate));
        meanSquareCoeff[(size_t) b] = 1.0 - std::exp (-1.0 / (std::max (12.0 / fc, 0.12) * sampleRate));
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
        const double v = weights < 1e-9 ? (f < bandFreq[0] ? bandGain[0] : bandGain[numBands - 1])
                                        : weighted / weights;
        displayCurve[(size_t) k] = (float) std::clamp (v, 0.0, 2.0);
    }
}

void LiveThinner::getDisplayCurve (float* dest) const noexcept
{
    std::copy (displayCurve.begin(), displayCurve.end(), dest);
}

double LiveThinner::displayCurveAt (double frequencyHz) const noexcept
{
    const double pos = std::clamp (std::log (frequencyHz / 20.0) / std::log (1000.0), 0.0, 1.0)
                       * (DisplayCurve::size - 1);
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
    // The ten analysis band-passes are independent of one another: with their states and coefficients laid
    // out band by band the inner loop runs across the bands, side by side.
    double a1[numBands], a2[numBands], a3[numBands], q[numBands], ic1[numBands], ic2[numBands];
    double pk[numBands], ms[numBands], decay[numBands], coeff[numBands];
    for (int b = 0; b < numBands; ++b)
    {
        a1[b] = analysisBells[(size_t) b].a1;
        a2[b] = analysisBells[(size_t) b].a2;
        a3[b] = analysisBells[(size_t) b].a3;
        q[b] = analysisBells[(size_t) b].q;
        ic1[b] = analysisState[(size_t) b].ic1;
        ic2[b] = analysisState[(size_t) b].ic2;
        pk[b] = peak[(size_t) b];
        ms[b] = meanSquare[(size_t) b];
        decay[b] = peakDecay[(size_t) b];
        coeff[b] = meanSquareCoeff[(size_t) b];
    }

    for (int i = start; i < start + length; ++i)
    {
        double x = 0.0;
        for (int c = 0; c < numChannels; ++c)
            x += input[c][i];
        x /= numChannels;

        for (int b = 0; b < numBands; ++b)
        {
            const double v = x - ic2[b];
            const double bp = a1[b] * ic1[b] + a2[b] * v;
            const double lp = ic2[b] + a2[b] * ic1[b] + a3[b] * v;
            ic1[b] = 2.0 * bp - ic1[b];
            ic2[b] = 2.0 * lp - ic2[b];

            // The band-pass output over q has unit gain at the centre.
            const double e = bp / q[b];
            pk[b] = std::max (decay[b] * pk[b], std::abs (e));
            const double m = ms[b] + (e * e - ms[b]) * coeff[b];
            ms[b] = m < 1e-30 ? 0.0 : m;
        }

        if (pitch.pushSample (x))
        {
            rawF0 = pitch.frequency;
            // Full voicing at an aperiodicity of 0.1 or less, none at 0.3 or more.
            voicing = rawF0 > 0.0 ? std::clamp ((0.3 - pitch.aperiodicity) / 0.2, 0.0, 1.0) : 0.0;
        }
    }

    for (int b = 0; b < numBands; ++b)
    {
        analysisState[(size_t) b] = { ic1[b], ic2[b] };
        peak[(size_t) b] = pk[b];
        meanSquare[(size_t) b] = ms[b];
    }

    // The 19 bells of a channel form one long dependency chain per sample. The cascade runs as a wavefront
    // instead: at step t bell k filters sample t - k, so every bell of a step is independent of the others
    // and their chains overlap. The two channels of a pair share a step, side by side.
    double bellA1[numBells], bellA2[numBells], bellA3[numBells], bellM1[numBells];
    for (int k = 0; k < numBells; ++k)
    {
        const BellFilter& bell = k < numBands ? bandBells[(size_t) k]
                               : k == numBands ? bodyBell
                                               : harmonicBells[(size_t) (k - numBands - 1)];
        bellA1[k] = bell.a1;
        bellA2[k] = bell.a2;
        bellA3[k] = bell.a3;
        bellM1[k] = bell.m1;
    }

    for (int c = 0; c < numChannels; c += 2)
    {
        const bool pair = c + 1 < numChannels;
        // A lone last channel runs beside a silent lane whose results are dropped.
        auto& left = channels[(size_t) c].bells;
        auto* right = pair ? channels[(size_t) c + 1].bells.data() : nullptr;

        double s1[numBells][2], s2[numBells][2];
        for (int k = 0; k < numBells; ++k)
        {
            s1[k][0] = left[(size_t) k].ic1;
            s2[k][0] = left[(size_t) k].ic2;
            s1[k][1] = pair ? right[k].ic1 : 0.0;
            s2[k][1] = pair ? right[k].ic2 : 0.0;
        }

        const double* in0 = input[c] + start;
        const double* in1 = pair ? input[c + 1] + start : nullptr;
        double* out0 = removed[c] + start;
        double* out1 = pair ? removed[c + 1] + start : nullptr;

        // carry[k] is the input of bell k for the current step.
        double carry[numBells + 1][2];
        for (int step = 0; step < length + numBells - 1; ++step)
        {
            if (step < length)
            {
                carry[0][0] = in0[step];
                carry[0][1] = pair ? in1[step] : 0.0;
            }

            const int first = std::max (0, step - length + 1);
            const int last = std::min (numBells - 1, step);
            // Downwards, so that each bell reads its input before the bell below overwrites it.
            for (int k = last; k >= first; --k)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    const double x = carry[k][ch];
                    const double v = x - s2[k][ch];
                    const double bp = bellA1[k] * s1[k][ch] + bellA2[k] * v;
                    const double lp = s2[k][ch] + bellA2[k] * s1[k][ch] + bellA3[k] * v;
                    s1[k][ch] = 2.0 * bp - s1[k][ch];
                    s2[k][ch] = 2.0 * lp - s2[k][ch];
                    carry[k + 1][ch] = x + bellM1[k] * bp;
                }
            }

            const int done = step - (numBells - 1);
            if (done >= 0)
            {
                out0[done] = in0[done] - carry[numBells][0];
                if (pair)
                    out1[done] = in1[done] - carry[numBells][1];
            }
        }

        for (int k = 0; k < numBells; ++k)
        {
            left[(size_t) k] = { s1[k][0], s2[k][0] };
            if (pair)
                right[k] = { s1[k][1], s2[k][1] };
        }
    }
}

void LiveThinner::updateGains (const ThinningParams& params) noexcept
{
    const Tuning& t = params.character ? characterTuning : cleanTuning;
    const double tick = controlPeriod / sampleRate;
    const double attack = 1.0 - std::exp (-tick / attackSeconds);
    const double release = 1.0 - std::exp (-tick / releaseSeconds);

    std::array<double, numBands> level {}, crest {};
    double total = 0.0, bodySum = 0.0;
    for (int b = 0; b < numBands; ++b)
    {
        const double ms = meanSquare[(size_t) b];
        level[(size_t) b] = bandTiltDb[(size_t) b] + 10.0 * std::log10 (ms + 1e-20);
        crest[(size_t) b] = 20.0 * std::log10 ((peak[(size_t) b] + 1e-10) / (std::sqrt (ms) + 1e-10));
        total += ms;
        if (bandFreq[(size_t) b] > 120.0 && bandFreq[(size_t) b] < 600.0)
            bodySum += ms;
    }

    for (int b = 0; b < numBands; ++b)
    {
        double neighbour = -200.0;
        for (int k = std::max (0, b - 2); k <= std::min (numBands - 1, b + 2); ++k)
            if (k != b)
                neighbour = std::max (neighbour, level[(size_t) k] - (std::abs (k - b) == 2 ? 3.0 : 0.0));

        const double c = bandGain[(size_t) b] * params.amountWeight;
        double r = 0.0;
        if (meanSquare[(size_t) b] > 1e-9)
        {
            const double cr = crest[(size_t) b];
            const double relief = std::clamp ((cr - 12.0) / 8.0, 0.0, 1.0) * t.crestRelief;
            const double lowCrest = std::clamp ((14.0 - cr) / 8.0, 0.0, 1.0) * t.lowCrestDb;
            const double masking = std::min (t.maskingCapDb,
                                             t.maskingSlope * std::max (0.0, neighbour - level[(size_t) b] - 3.0));
            r = (1.0 - relief) * (lowCrest + masking) * c;
        }

        follow (bandReduction[(size_t) b], std::min (c * t.maxReductionDb, r), attack, release);
        // Band bells take three quarters of the reduction: their broad skirts overlap.
        bandBells[(size_t) b].setGain (-0.75 * bandReduction[(size_t) b]);
    }

    {
        const double ratio = std::clamp (bodySum / (total + 1e-20) * 1.2 + 0.7, 0.7, 1.3);
        const double c = displayCurveAt (bodyHz) * params.amountWeight;
        const double target = total > 1e-9 ? std::min (c * t.maxReductionDb, c * params.bodyWeight * t.bodyDb * ratio)
                                           : 0.0;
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

        if (smoothedF0 > 0.0 && fh < 0.45 * sampleRate && smoothedVoicing > 0.01)
        {
            const double c = displayCurveAt (fh) * params.amountWeight;
            target = std::min (c * t.maxReductionDb,
                               harmonicWeights[(size_t) j] * c * params.harmonicsWeight * t.harmonicsDb * smoothedVoicing);
            bell.setFrequency (fh, sampleRate);
        }

        follow (harmonicReduction[(size_t) j], target, attack, release);
        bell.setGain (-harmonicReduction[(size_t) j]);
    }
}
