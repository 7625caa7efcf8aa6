/*
 * Builds the HQ thinner's three short-time Fourier resolutions for one sample rate. Frames are
 * 4096, 1024 and 256 times the rate scale, with a quarter-frame hop and a periodic Hann window,
 * and each carries per-bin tables for crossover weight, window half widths, body profile and band
 * position, plus rings for each channel. prepare() allocates all of this, hands resolution 0's bin
 * layout to the harmonic analysis, fills the curve gains and ends with reset(). takeCurve()
 * rebuilds only each mask range, and continueCurveGains() catches up the other bins a bounded
 * slice at a time from a saved resolution and bin.
 */
#include "engine/SpectralThinner.h"

#include "engine/RateScale.h"
#include "engine/dsp/OnePole.h"
#include "engine/dsp/Shaping.h"
#include "engine/dsp/Windows.h"

#include <algorithm>
#include <cmath>

namespace
{
// Crossover centres: resolution 0 hands over to 1 around 2500 Hz, 1 to 2 around 8000 Hz, each over one octave.
constexpr double lowCrossoverHz = 2500.0;
constexpr double highCrossoverHz = 8000.0;

// The body profile is a Gaussian in log frequency about 260 Hz, 2.4 octaves wide at half height.
constexpr double bodyCentreHz = 260.0;
constexpr double bodySigmaOctaves = 1.0191948360794971;

// Per-frame time constants in seconds.
constexpr double powerSeconds = 0.05;
constexpr double attackSeconds = 0.025;
constexpr double releaseSeconds = 0.08;
constexpr double holdSeconds = 0.04;

// Curve gains below this frequency take its value, so bin 0 gets a finite logarithm.
constexpr double lowestCurveHz = 10.0;

using pelr::dsp::clamp01;
using pelr::dsp::smoothStep;

std::vector<double> zeros (int n)
{
    return std::vector<double> ((size_t) n, 0.0);
}
} // namespace

// The quarter-frame hop makes four frames overlap each sample; numBins runs from DC to Nyquist, so
// a 4096 frame has 2049 bins.
SpectralThinner::Resolution::Resolution (int size)
    : frameSize (size), hopSize (size / 4), numBins (size / 2 + 1), fft (size)
{
}

SpectralThinner::SpectralThinner() = default;
SpectralThinner::~SpectralThinner() = default;

void SpectralThinner::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    const int c = rateScale (sampleRate);
    // Resolution 0's frame spans the whole latency, so it needs no delay; the shorter frames are
    // padded out to the same delay.
    latencySamples = 4096 * c;

    resolutions.clear();

    const int frameSizes[] = { 4096 * c, 1024 * c, 256 * c };

    for (int m = 0; m < 3; ++m)
    {
        const int n = frameSizes[m];
        auto res = std::make_unique<Resolution> (n);
        Resolution& r = *res;
        r.binWidth = sampleRate / n;

        r.window.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
            r.window[(size_t) i] = pelr::dsp::hannPeriodic (i, n);
        r.frame = zeros (n);

        // Centring every frame on the same instant keeps the three resolutions in phase.
        r.preDelay = (latencySamples - n) / 2;
        // The remainder after halving goes after the frame: at scale 1 the 1024 frame gets 1536
        // before and 1536 after, the 256 frame 1920 and 1920, and the 4096 frame none.
        r.postDelay = latencySamples - n - r.preDelay;

        // Time constants are applied once per frame, so the step is one hop: 1024 samples at 48
        // kHz for the long frame, about 21.3 ms.
        const double t = r.hopSize / sampleRate;
        r.powerCoef = pelr::dsp::onePoleCoefficient (t, powerSeconds);
        r.attackCoef = pelr::dsp::onePoleCoefficient (t, attackSeconds);
        r.releaseCoef = pelr::dsp::onePoleCoefficient (t, releaseSeconds);
        r.holdDecay = pelr::dsp::decayFactor (t, holdSeconds);

        const int nb = r.numBins;
        for (auto* v : { &r.crossoverWeight, &r.curveGain, &r.bodyProfile, &r.bandPos, &r.power,
                         &r.smoothedPower, &r.level, &r.slidingMax, &r.localMean, &r.transient,
                         &r.heldTransient, &r.harmonicMask, &r.reduction, &r.mask })
            *v = zeros (nb);
        r.maxQueue.assign ((size_t) nb, 0);
        r.prefix = zeros (nb + 1);
        r.halfWidthClean.assign ((size_t) nb, 3);
        r.halfWidthCharacter.assign ((size_t) nb, 4);

        // Sentinels: any bin with weight above zero replaces them, and if none does, minBin stays
        // above maxBin, which marks an empty mask range.
        r.minBin = nb;
        r.maxBin = 0;
        const double sixthOctave = std::pow (2.0, 1.0 / 6.0) - 1.0;
        const double thirdOctave = std::pow (2.0, 1.0 / 3.0) - 1.0;

        for (int i = 0; i < nb; ++i)
        {
            const double f = i * r.binWidth;
            // The clamp01 argument runs from 0 at lowCrossoverHz / sqrt(2) to 1 at lowCrossoverHz
            // * sqrt(2), about 1768 to 3536 Hz, so the hand-over spans one octave; DC takes 0.
            const double lowHandOver =
                f > 0.0 ? smoothStep (clamp01 (0.5 + std::log2 (f / lowCrossoverHz))) : 0.0;
            const double highHandOver =
                f > 0.0 ? smoothStep (clamp01 (0.5 + std::log2 (f / highCrossoverHz))) : 0.0;

            // The three weights sum to one at any frequency: (1 - L) + L(1 - H) + LH = 1.
            double w = 0.0;
            if (m == 0)
                w = 1.0 - lowHandOver;
            else if (m == 1)
                w = lowHandOver * (1.0 - highHandOver);
            else
                w = lowHandOver * highHandOver;
            r.crossoverWeight[(size_t) i] = w;

            if (w > 0.0)
            {
                r.minBin = std::min (r.minBin, i);
                r.maxBin = std::max (r.maxBin, i);
            }

            // Half widths grow with the bin index, so the relative width stays constant: bin 100
            // gets 12 bins for Clean and 26 for Character, and low bins keep the floors of 3 and
            // 4.
            r.halfWidthClean[(size_t) i] = std::max (3, (int) std::lround (i * sixthOctave));
            r.halfWidthCharacter[(size_t) i] = std::max (4, (int) std::lround (i * thirdOctave));

            // At DC, u = -100 makes the profile exp(-5000), which is zero in double.
            const double u = f > 0.0 ? std::log2 (f / bodyCentreHz) / bodySigmaOctaves : -100.0;
            r.bodyProfile[(size_t) i] = std::exp (-0.5 * u * u);

            // A fractional index into the third-octave bands centred on 50 * 2^(b/3): 100 Hz gives
            // 3 and 400 Hz gives 9.
            r.bandPos[(size_t) i] = f > 0.0 ? std::clamp (3.0 * std::log2 (f / 50.0), 0.0, 26.0) : 0.0;
        }

        // Bin 0 and the top bin, nb - 1, are never masked, whatever their weight.
        r.minBin = std::max (1, r.minBin);
        r.maxBin = std::min (r.maxBin, nb - 2);

        if (m == 0)
        {
            // Resolution 0 also feeds the pitch and band analysis, which read the whole spectrum.
            r.startBin = 1;
            r.endBin = nb - 2;
        }
        else if (r.minBin > r.maxBin)
        {
            // No bin of this resolution lies in its crossover band at this rate (resolution 2 below about
            // 11.3 kHz): nothing to analyse either, and the resolution stays idle.
            r.startBin = 1;
            r.endBin = 0;
        }
        else
        {
            // Character widths are never below Clean ones and never shrink with the bin, so the
            // top bin's Character width bounds both. Local means average sliding maxima over ±h,
            // and each maximum also spans ±h, so analysis reaches 2h + 2 past the range.
            const int h = r.halfWidthCharacter[(size_t) r.maxBin];
            r.startBin = std::max (1, r.minBin - 2 * h - 2);
            r.endBin = std::min (nb - 2, r.maxBin + 2 * h + 2);
        }

        r.channels.resize ((size_t) numChannels);
        for (auto& ch : r.channels)
        {
            ch.inputRing = zeros (n);
            ch.outputRing = zeros (n);
            // A zero delay still gets one slot; streaming skips a ring whose delay is 0.
            ch.preRing = zeros (std::max (1, r.preDelay));
            ch.postRing = zeros (std::max (1, r.postDelay));
            ch.spectrumRe = zeros (nb);
            ch.spectrumIm = zeros (nb);
        }

        resolutions.push_back (std::move (res));
    }

    prepareHarmonicAnalysis (resolutions[0]->numBins, resolutions[0]->binWidth);

    // The curve gains need the vectors built above, and this call also marks none as pending;
    // reset() comes last so every ring starts at silence.
    updateCurveGains();
    reset();
}

void SpectralThinner::setCurve (const ThinningCurve& newCurve) noexcept
{
    curve.points = newCurve.points;
    curve.numPoints = newCurve.numPoints;
    updateCurveGains();
}

void SpectralThinner::takeCurve (const ThinningCurve& newCurve) noexcept
{
    curve.points = newCurve.points;
    curve.numPoints = newCurve.numPoints;
    updateMaskRangeCurveGains();
    // Restarting at resolution 0, bin 0 keeps curveGainsPending() true until the walk has passed
    // every resolution.
    pendingCurveResolution = 0;
    pendingCurveBin = 0;
}

double SpectralThinner::curveGainAt (const Resolution& r, int bin) const noexcept
{
    // Bin 0 would otherwise ask for 0 Hz; it takes the 10 Hz value instead.
    return curve.valueAt (std::max (lowestCurveHz, bin * r.binWidth));
}

void SpectralThinner::updateCurveGains() noexcept
{
    for (auto& res : resolutions)
        for (int i = 0; i < res->numBins; ++i)
            res->curveGain[(size_t) i] = curveGainAt (*res, i);

    // Every bin is now current, so the resume point moves past the last resolution.
    pendingCurveResolution = (int) resolutions.size();
}

void SpectralThinner::updateMaskRangeCurveGains() noexcept
{
    for (auto& res : resolutions)
        for (int i = res->minBin; i <= res->maxBin; ++i)
            res->curveGain[(size_t) i] = curveGainAt (*res, i);
}

void SpectralThinner::continueCurveGains (int maxBins) noexcept
{
    const int count = (int) resolutions.size();
    while (pendingCurveResolution < count && maxBins > 0)
    {
        Resolution& r = *resolutions[(size_t) pendingCurveResolution];
        int& i = pendingCurveBin;

        if (i >= r.minBin && i <= r.maxBin)
            i = r.maxBin + 1; // the mask range is already up to date

        // Moving on to the next resolution spends none of the budget.
        if (i >= r.numBins)
        {
            ++pendingCurveResolution;
            i = 0;
            continue;
        }

        r.curveGain[(size_t) i] = curveGainAt (r, i);
        ++i;
        --maxBins;
    }
}

void SpectralThinner::reset() noexcept
{
    for (auto& res : resolutions)
    {
        Resolution& r = *res;
        for (auto* v : { &r.power, &r.smoothedPower, &r.heldTransient, &r.reduction, &r.mask })
            std::fill (v->begin(), v->end(), 0.0);

        for (auto& ch : r.channels)
            for (auto* v : { &ch.inputRing, &ch.outputRing, &ch.preRing, &ch.postRing })
                std::fill (v->begin(), v->end(), 0.0);

        r.ringIndex = 0;
        r.hopCounter = 0;
        r.preIndex = 0;
        r.postIndex = 0;
        // An idle resolution's next frame restarts its smoothed power from that frame's own power.
        r.idle = true;
    }

    harmonicTargets.clear();
    harmonicity = 0.0;
    bodyRatio = 1.0;
    std::fill (std::begin (bandDeficit), std::end (bandDeficit), 0.0);
}
