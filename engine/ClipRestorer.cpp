#include "engine/ClipRestorer.h"

#include "engine/FastLog2.h"
#include "engine/RateScale.h"
#include "engine/dsp/OnePole.h"
#include "engine/dsp/Shaping.h"
#include "engine/dsp/SimdDispatch.h"
#include "engine/dsp/Windows.h"

#include <algorithm>
#include <cmath>

#if PELLORA_HAS_AVX2_DISPATCH
 #include <immintrin.h>
#endif

namespace
{
/** Levels below this are flushed to zero so the followers never run into denormals. */
constexpr double envelopeFloor = 1e-20;
/** No lift below this slow level, no de-clip below this held peak. */
constexpr double minLevel = 1e-6;
/** The estimator needs a held peak of at least this. */
constexpr double minEstimatorPeak = 1e-4;
/** Normalised steps at or below this take the midpoint instead of the difference quotient. */
constexpr double minStep = 1e-5;
/** The deepest de-clip used on the signal; keeps atanh away from +-1. */
constexpr double maxDepth = 0.98;
constexpr double minDepth = 0.001;
/** Character mode de-clips at least this deep and lifts at this fixed strength. */
constexpr double characterDepth = 0.9;
constexpr double characterLift = 0.8;
/** ln 2 / 2: atanh(x) = this * (log2(1 + x) - log2(1 - x)). */
constexpr double halfLn2 = 0.34657359027997264;
/** An estimator run's steps: normalising the frame; then a trial fill and a transform for the baseline and
    for each of the four depths measured per run; then the choice of depth. */
constexpr int trialsPerRun = 4;
constexpr int estimatorSteps = 1 + 2 * (1 + trialsPerRun) + 1;
/** How long after its hop a run completes, whatever the rate: short against the shortest hop (about 41 ms). */
constexpr double estimatorSpreadSeconds = 0.02;

/** Time constants in seconds: the fast and slow level followers, the held peak's decay and the transient
    gain's attack and release. */
constexpr double fastAttackSeconds = 0.0003;
constexpr double fastReleaseSeconds = 0.008;
constexpr double slowAttackSeconds = 0.03;
constexpr double slowReleaseSeconds = 0.15;
constexpr double peakHoldSeconds = 8.0;
constexpr double gainAttackSeconds = 0.0005;
constexpr double gainReleaseSeconds = 0.005;
/** The flatness is measured from lowestFlatnessHz to highestFlatnessHz. */
constexpr double lowestFlatnessHz = 60.0;
constexpr double highestFlatnessHz = 16000.0;
/** The estimate settles with this time constant, each trial's improvement with the next. */
constexpr double estimateSeconds = 0.5;
constexpr double improvementSeconds = 0.6;
/** The lift is held to this many dB at full Restore. */
constexpr double maxLiftDb = 6.0;
/** A frame whose normalised peak stays below this is not measured: too far below its held peak. */
constexpr double minFramePeak = 0.5;
/** Smoothstep confidence: a flatness drop of confidenceStartDb or less gives none, confidenceStartDb plus
    confidenceRangeDb or more full. */
constexpr double confidenceStartDb = 0.05;
constexpr double confidenceRangeDb = 0.1;
/** Estimates below this are flushed to zero. */
constexpr double estimateFloor = 1e-4;

double clampUnit (double v) noexcept
{
    return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v);
}

// The estimator's per-sample loops, four samples at a time with AVX2 where the processor has it. Every lane
// does the scalar code's operations in the scalar code's order, and without fused multiply-adds, so the
// results are the same to the last bit; the wide path only makes a run fit better into one audio block.
#if PELLORA_HAS_AVX2_DISPATCH
PELLORA_TARGET_AVX2 inline __m256d fastLog2Wide (__m256d x) noexcept
{
    const __m256i bits = _mm256_castpd_si256 (x);

    // The exponent field as an exact double: its bits under the exponent of 2^52, minus 2^52.
    const __m256i field = _mm256_and_si256 (_mm256_srli_epi64 (bits, 52), _mm256_set1_epi64x (0x7ff));
    const __m256d fieldValue = _mm256_sub_pd (
        _mm256_castsi256_pd (_mm256_or_si256 (field, _mm256_set1_epi64x (0x4330000000000000LL))),
        _mm256_set1_pd (4503599627370496.0));
    const __m256d e = _mm256_sub_pd (fieldValue, _mm256_set1_pd (1023.0));

    const __m256i mantissaBits =
        _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi64x (0x000fffffffffffffLL)),
                         _mm256_set1_epi64x (0x3ff0000000000000LL));
    const __m256d m = _mm256_castsi256_pd (mantissaBits);
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d t = _mm256_div_pd (_mm256_sub_pd (m, one), _mm256_add_pd (m, one));
    const __m256d t2 = _mm256_mul_pd (t, t);

    __m256d series = _mm256_mul_pd (t2, _mm256_set1_pd (1.0 / 9.0));
    series = _mm256_mul_pd (t2, _mm256_add_pd (_mm256_set1_pd (1.0 / 7.0), series));
    series = _mm256_mul_pd (t2, _mm256_add_pd (_mm256_set1_pd (1.0 / 5.0), series));
    series = _mm256_mul_pd (t2, _mm256_add_pd (_mm256_set1_pd (1.0 / 3.0), series));
    series = _mm256_mul_pd (t, _mm256_add_pd (one, series));
    return _mm256_add_pd (e, _mm256_mul_pd (_mm256_set1_pd (2.8853900817779268), series));
}

/** trial[i] = window[i] * scale * (fastLog2 (1 + depth frame[i]) - fastLog2 (1 - depth frame[i])), for a
    multiple of four samples. */
PELLORA_TARGET_AVX2 void fillDeclipTrialWide (const double* window, const double* frame, double* trial, int n,
                                              double depth, double scale) noexcept
{
    const __m256d d = _mm256_set1_pd (depth);
    const __m256d s = _mm256_set1_pd (scale);
    const __m256d one = _mm256_set1_pd (1.0);
    for (int i = 0; i < n; i += 4)
    {
        const __m256d dv = _mm256_mul_pd (d, _mm256_loadu_pd (frame + i));
        const __m256d difference =
            _mm256_sub_pd (fastLog2Wide (_mm256_add_pd (one, dv)), fastLog2Wide (_mm256_sub_pd (one, dv)));
        _mm256_storeu_pd (trial + i,
                          _mm256_mul_pd (_mm256_mul_pd (_mm256_loadu_pd (window + i), s), difference));
    }
}

/** frame[i] = clamp (frame[i] / peak, -1, 1) for a multiple of four samples; returns the largest |frame[i]|.
    The operands of max and min stand so that a NaN passes through as in the scalar comparisons. */
PELLORA_TARGET_AVX2 double normaliseFrameWide (double* frame, int n, double peak) noexcept
{
    const __m256d h = _mm256_set1_pd (peak);
    const __m256d lower = _mm256_set1_pd (-1.0);
    const __m256d upper = _mm256_set1_pd (1.0);
    const __m256d magnitudeMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
    __m256d largest = _mm256_setzero_pd();
    for (int i = 0; i < n; i += 4)
    {
        const __m256d v =
            _mm256_min_pd (upper, _mm256_max_pd (lower, _mm256_div_pd (_mm256_loadu_pd (frame + i), h)));
        _mm256_storeu_pd (frame + i, v);
        largest = _mm256_max_pd (_mm256_and_pd (v, magnitudeMask), largest);
    }

    alignas (32) double lanes[4];
    _mm256_store_pd (lanes, largest);
    return std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
}
#endif
} // namespace

ClipRestorer::ClipRestorer() = default;
ClipRestorer::~ClipRestorer() = default;

void ClipRestorer::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    const auto channels = (size_t) std::max (0, numChannels);
    previous.assign (channels, 0.0);

    fastAttack = pelr::dsp::onePoleCoefficientPerSample (fastAttackSeconds, sampleRate);
    fastRelease = pelr::dsp::onePoleCoefficientPerSample (fastReleaseSeconds, sampleRate);
    slowAttack = pelr::dsp::onePoleCoefficientPerSample (slowAttackSeconds, sampleRate);
    slowRelease = pelr::dsp::onePoleCoefficientPerSample (slowReleaseSeconds, sampleRate);
    holdDecay = pelr::dsp::decayPerSample (peakHoldSeconds, sampleRate);
    gainAttack = pelr::dsp::onePoleCoefficientPerSample (gainAttackSeconds, sampleRate);
    gainRelease = pelr::dsp::onePoleCoefficientPerSample (gainReleaseSeconds, sampleRate);

    // About 85 ms of signal at every rate, so the flatness sees the same stretch of time.
    fftSize = 4096 * rateScale (sampleRate);
    const auto n = (size_t) fftSize;
    fft = std::make_unique<RealFft> (fftSize);

    window.resize (n);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = pelr::dsp::hannPeriodic (i, fftSize);

    rings.assign (channels, std::vector<double> (n, 0.0));
    frame.assign (n, 0.0);
    trial.assign (n, 0.0);
    spectrumRe.assign (n / 2 + 1, 0.0);
    spectrumIm.assign (n / 2 + 1, 0.0);

    const double binWidth = sampleRate / fftSize;
    firstBin = std::max (2, (int) (lowestFlatnessHz / binWidth));
    lastBin = std::min ((int) (highestFlatnessHz / binWidth), fftSize / 2 - 1);

    const double hopSeconds = (fftSize / 2) / sampleRate;
    estimateCoef = pelr::dsp::onePoleCoefficient (hopSeconds, estimateSeconds);
    improvementCoef = pelr::dsp::onePoleCoefficient (hopSeconds, improvementSeconds);
    // The steps are spread over the same time at every rate, and always end before the next hop falls due.
    const int hop = fftSize / 2;
    const int spreadInterval = (int) (estimatorSpreadSeconds * sampleRate / estimatorSteps);
    stepInterval = std::max (1, std::min (spreadInterval, (hop - 1) / estimatorSteps));

    reset();
}

void ClipRestorer::reset() noexcept
{
    std::fill (previous.begin(), previous.end(), 0.0);
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0);

    fastEnvelope = 0.0;
    slowEnvelope = 0.0;
    peakHold = 0.0;
    ringIndex = 0;
    hopCounter = 0;
    trialCursor = 0;
    std::fill (std::begin (improvement), std::end (improvement), 0.0);
    std::fill (std::begin (measured), std::end (measured), false);
    estimate = 0.0;
    transientGain = 1.0;
    estimatorStep = -1;
    stepCountdown = 0;
}

int ClipRestorer::getEstimatorDelay() const noexcept
{
    return estimatorSteps * stepInterval;
}

void ClipRestorer::followLevel (double c) noexcept
{
    fastEnvelope += (c - fastEnvelope) * (c > fastEnvelope ? fastAttack : fastRelease);
    slowEnvelope += (c - slowEnvelope) * (c > slowEnvelope ? slowAttack : slowRelease);
    peakHold = std::max (peakHold * holdDecay, c);

    if (fastEnvelope < envelopeFloor)
        fastEnvelope = 0.0;
    if (slowEnvelope < envelopeFloor)
        slowEnvelope = 0.0;
    if (peakHold < envelopeFloor)
        peakHold = 0.0;
}

double ClipRestorer::antiderivative (double v, double d) noexcept
{
    // z atanh z + ln(1 - z^2) / 2 rewritten as ((1 + z) ln(1 + z) + (1 - z) ln(1 - z)) / 2: two logarithms
    // instead of a logarithm and an atanh, which costs about three; equal to within rounding (the last bits differ).
    const double z = d * v;
    return 0.5 * ((1.0 + z) * std::log (1.0 + z) + (1.0 - z) * std::log (1.0 - z)) / (d * d);
}

double ClipRestorer::declipStep (double u, double up, double d) noexcept
{
    // First-order antiderivative anti-aliasing: the mean of f_d over the step instead of its value.
    if (std::abs (u - up) > minStep)
        return (antiderivative (u, d) - antiderivative (up, d)) / (u - up);

    return std::atanh (d * (u + up) * 0.5) / d;
}

void ClipRestorer::process (double* const* channels, int numSamples, double restore, bool character) noexcept
{
    const int numChannels = (int) previous.size();

    if (restore <= 0.0)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            double c = 0.0;
            for (int ch = 0; ch < numChannels; ++ch)
                c = std::max (c, std::abs (channels[ch][i]));

            followLevel (c);

            for (int ch = 0; ch < numChannels; ++ch)
                previous[(size_t) ch] = channels[ch][i];
        }
        transientGain = 1.0;
        return;
    }

    const double liftLimit = std::pow (10.0, maxLiftDb * restore / 20.0);
    const int hop = fftSize / 2;

    for (int i = 0; i < numSamples; ++i)
    {
        double c = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const double x = channels[ch][i];
            rings[(size_t) ch][(size_t) ringIndex] = x;
            c = std::max (c, std::abs (x));
        }
        if (++ringIndex == fftSize)
            ringIndex = 0;

        if (++hopCounter == hop)
        {
            hopCounter = 0;
            // The schedule always ends within the hop; this only matters if it ever did not.
            finishEstimate();

            // The run never falls into one sample's work: its frame is taken now and its steps follow one per
            // stepInterval samples, so the estimate takes its new value estimatorDelay samples after the hop
            // (about estimatorSpreadSeconds at any rate). Counted in samples, so the sound does not depend on
            // the host's block size; a run moves the estimate by at most one smoothing step, which is inaudible
            // a fraction of a hop later.
            if (beginEstimate())
                stepCountdown = stepInterval;
        }
        else if (estimatorStep >= 0 && --stepCountdown == 0)
        {
            advanceEstimate();
            stepCountdown = stepInterval;
        }

        followLevel (c);

        const double strength = (character ? characterLift : 0.5 * std::min (1.0, 2.0 * estimate)) * restore;
        double target = 1.0;
        if (strength > 0.0 && fastEnvelope > slowEnvelope && slowEnvelope > minLevel)
            target = std::min (std::pow (fastEnvelope / slowEnvelope, strength), liftLimit);
        transientGain += (target - transientGain) * (target > transientGain ? gainAttack : gainRelease);

        const double depth =
            std::min (maxDepth, restore * (character ? std::max (characterDepth, estimate) : estimate));

        if (depth > minDepth && peakHold > minLevel)
        {
            const double h = peakHold;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                double& p = previous[(size_t) ch];
                const double x = channels[ch][i];
                const double u = clampUnit (x / h);
                const double up = clampUnit (p / h);
                const double g = declipStep (u, up, depth);
                // Added as a correction, so whatever lies beyond the held peak passes unchanged.
                channels[ch][i] = (x + (g - (u + up) * 0.5) * h) * transientGain;
                p = x;
            }
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const double x = channels[ch][i];
                previous[(size_t) ch] = x;
                channels[ch][i] = x * transientGain;
            }
        }
    }
}

void ClipRestorer::updateEstimate() noexcept
{
    finishEstimate();
    if (beginEstimate())
        finishEstimate();
}

void ClipRestorer::finishEstimate() noexcept
{
    while (estimatorStep >= 0)
        advanceEstimate();
}

bool ClipRestorer::beginEstimate() noexcept
{
    if (peakHold < minEstimatorPeak)
        return false;

    // Every eighth sample is enough to tell the loudest channel.
    size_t loudest = 0;
    double loudestEnergy = -1.0;
    for (size_t ch = 0; ch < rings.size(); ++ch)
    {
        double energy = 0.0;
        for (int i = 0; i < fftSize; i += 8)
            energy += rings[ch][(size_t) i] * rings[ch][(size_t) i];
        if (energy > loudestEnergy)
        {
            loudestEnergy = energy;
            loudest = ch;
        }
    }

    // The frame as it stands now, oldest sample first; it is normalised by the first step.
    const auto& ring = rings[loudest];
    const auto older = ring.begin() + ringIndex;
    std::copy (older, ring.end(), frame.begin());
    std::copy (ring.begin(), older, frame.begin() + (fftSize - ringIndex));
    framePeakHold = peakHold;
    estimatorStep = 0;
    return true;
}

void ClipRestorer::advanceEstimate() noexcept
{
    const int step = estimatorStep;
    if (step < 0)
        return;

    ++estimatorStep;

    if (step == 0)
    {
        const double framePeak = normaliseFrame();
        if (framePeak < minFramePeak)
            estimatorStep = -1;
    }
    else if (step < estimatorSteps - 1)
    {
        // Odd steps fill a trial, even steps transform and measure it; the baseline first, then four of the
        // eight depths in turn, so that two runs measure all eight at the cost of five transforms each.
        const int trialIndex = (step - 1) / 2;
        if (step % 2 == 1)
        {
            fillTrial (trialIndex == 0 ? 0.0 : trialDepths[trialCursor % 8 + 1]);
        }
        else if (trialIndex == 0)
        {
            baseFlatness = trialFlatness();
        }
        else
        {
            const int k = trialCursor % 8;
            trialCursor = k + 1;
            const int j = k + 1;
            const double v = trialFlatness() - baseFlatness;
            if (measured[j])
                improvement[j] += (v - improvement[j]) * improvementCoef;
            else
                improvement[j] = v;
            measured[j] = true;
        }
    }
    else
    {
        chooseDepth();
        estimatorStep = -1;
    }
}

void ClipRestorer::chooseDepth() noexcept
{
    measured[0] = true;
    improvement[0] = 0.0;

    for (int j = 1; j < numDepths; ++j)
        if (!measured[j])
            return;

    int best = 0;
    for (int j = 1; j < 8; ++j)
        if (improvement[j] < improvement[best])
            best = j;

    double depth;
    if (improvement[8] < improvement[best])
    {
        best = 8;
        depth = trialDepths[8];
    }
    else
    {
        depth = trialDepths[best];
        if (best > 0 && best < 8)
        {
            // Parabolic interpolation through the neighbours, moving at most half way towards one.
            const double den = improvement[best - 1] - 2.0 * improvement[best] + improvement[best + 1];
            if (den > 1e-9)
            {
                const double vertex = 0.5 * (improvement[best - 1] - improvement[best + 1]) / den;
                const double w = std::clamp (vertex, -0.5, 0.5);
                depth += std::abs (w) * (trialDepths[w > 0.0 ? best + 1 : best - 1] - depth);
            }
        }
    }

    const double s = pelr::dsp::smoothStep (
        pelr::dsp::clamp01 ((-improvement[best] - confidenceStartDb) / confidenceRangeDb));

    estimate += (s * depth - estimate) * estimateCoef;
    if (estimate < estimateFloor)
        estimate = 0.0;
}

double ClipRestorer::normaliseFrame() noexcept
{
#if PELLORA_HAS_AVX2_DISPATCH
    if (pelr::dsp::cpuHasAvx2() && fftSize % 4 == 0)
        return normaliseFrameWide (frame.data(), fftSize, framePeakHold);
#endif
    double framePeak = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        const double v = clampUnit (frame[(size_t) i] / framePeakHold);
        frame[(size_t) i] = v;
        framePeak = std::max (framePeak, std::abs (v));
    }
    return framePeak;
}

double ClipRestorer::measureFlatness (double depth) noexcept
{
    fillTrial (depth);
    return trialFlatness();
}

void ClipRestorer::fillTrial (double depth) noexcept
{
    const auto n = (size_t) fftSize;
    if (depth <= 0.0)
    {
        for (size_t i = 0; i < n; ++i)
            trial[i] = window[i] * frame[i];
    }
    else
    {
        // atanh through fastLog2: the library atanh would dominate the estimator's cost.
        const double scale = halfLn2 / depth;
#if PELLORA_HAS_AVX2_DISPATCH
        if (pelr::dsp::cpuHasAvx2() && n % 4 == 0)
        {
            fillDeclipTrialWide (window.data(), frame.data(), trial.data(), (int) n, depth, scale);
            return;
        }
#endif
        for (size_t i = 0; i < n; ++i)
        {
            const double dv = depth * frame[i];
            trial[i] = window[i] * scale * (fastLog2 (1.0 + dv) - fastLog2 (1.0 - dv));
        }
    }
}

double ClipRestorer::trialFlatness() noexcept
{
    fft->forwardReal (trial.data(), spectrumRe.data(), spectrumIm.data());

    double power = 0.0;
    double magnitude = 0.0;
    for (int k = firstBin; k <= lastBin; ++k)
    {
        const double re = spectrumRe[(size_t) k];
        const double im = spectrumIm[(size_t) k];
        const double p = re * re + im * im;
        power += p;
        magnitude += std::sqrt (p);
    }
    const double count = lastBin - firstBin + 1;

    return dbPerLog2Power * fastLog2 (1e-300 + magnitude * magnitude / (count * power + 1e-300));
}
