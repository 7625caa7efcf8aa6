// Streaming and frame processing of the HQ thinner.

#include "engine/FastLog2.h"
#include "engine/SpectralThinner.h"
#include "engine/dsp/Shaping.h"

#include <algorithm>
#include <cmath>

namespace
{
// The squared periodic Hann window sums to 3/2 at a hop of a quarter frame.
constexpr double overlapAddGain = 2.0 / 3.0;

constexpr double lnTenOverTwenty = 0.11512925464970229;
constexpr double powerFloor = 1e-30;
constexpr double reductionFloorDb = 1e-7;
constexpr double maskFloorDb = 1e-6;
// Curve gains outside the mask ranges rebuilt per call after a curve change: no frame reads them, so they
// may take a good part of a long frame's hop to catch up, and a drag's change per block costs next to nothing.
constexpr int lateCurveBinsPerCall = 32;

// Onset measure: 0 up to 6 dB above the smoothed power, 1 from 18 dB above.
constexpr double onsetStartDb = 6.0;
constexpr double onsetRangeDb = 12.0;
constexpr double maskingToleranceDb = 4.0;
constexpr double harmonicHalfWidthBins = 1.75;

using pelr::dsp::clamp01;

/** Streams n samples of one channel through the delay rings and the rings of a resolution. */
void streamChannel (SpectralThinner::Resolution& r, SpectralThinner::Resolution::ChannelBuffers& ch,
                    const double* in, double* out, int n) noexcept
{
    int pre = r.preIndex, post = r.postIndex, ring = r.ringIndex;
    double* inputRing = ch.inputRing.data();
    double* outputRing = ch.outputRing.data();
    double* preRing = ch.preRing.data();
    double* postRing = ch.postRing.data();

    for (int i = 0; i < n; ++i)
    {
        double x = in[i];
        if (r.preDelay > 0)
        {
            std::swap (x, preRing[pre]);
            if (++pre == r.preDelay)
                pre = 0;
        }
        inputRing[ring] = x;

        double y = outputRing[ring];
        outputRing[ring] = 0.0;
        if (r.postDelay > 0)
        {
            std::swap (y, postRing[post]);
            if (++post == r.postDelay)
                post = 0;
        }
        out[i] += y;

        if (++ring == r.frameSize)
            ring = 0;
    }
}
} // namespace

void SpectralThinner::process (const double* const* input, double* const* removed, int numSamples,
                               const ThinningParams& params) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        std::fill (removed[ch], removed[ch] + numSamples, 0.0);

    if (resolutions.empty())
        return;

    // A few lagging curve gains per call: no frame reads them, so they only need to catch up eventually.
    if (curveGainsPending())
        continueCurveGains (lateCurveBinsPerCall);

    // Stream in runs that end where the next frame of any resolution falls. Within such a run no frame
    // runs, so this is sample by sample in effect, and at its end the frames run in resolution order.
    int done = 0;
    while (done < numSamples)
    {
        int run = numSamples - done;
        for (const auto& res : resolutions)
            run = std::min (run, res->hopSize - res->hopCounter);

        for (auto& res : resolutions)
        {
            Resolution& r = *res;
            for (int ch = 0; ch < numChannels; ++ch)
                streamChannel (r, r.channels[(size_t) ch], input[ch] + done, removed[ch] + done, run);

            if (r.preDelay > 0)
                r.preIndex = (r.preIndex + run) % r.preDelay;
            if (r.postDelay > 0)
                r.postIndex = (r.postIndex + run) % r.postDelay;
            r.ringIndex = (r.ringIndex + run) % r.frameSize;
            r.hopCounter += run;
        }

        done += run;

        for (int m = 0; m < (int) resolutions.size(); ++m)
        {
            Resolution& r = *resolutions[(size_t) m];
            if (r.hopCounter == r.hopSize)
            {
                r.hopCounter = 0;
                processFrame (m, params);
            }
        }
    }
}

void SpectralThinner::processFrame (int resolutionIndex, const ThinningParams& params) noexcept
{
    Resolution& r = *resolutions[(size_t) resolutionIndex];
    const Tuning& tuning = params.character ? characterTuning : cleanTuning;
    const int* hw = params.character ? r.halfWidthCharacter.data() : r.halfWidthClean.data();
    const double amountWeight = params.amountWeight;
    const bool forced = r.testMask >= 0.0;

    // A resolution with an empty mask range removes nothing at this rate and never leaves its idle state.
    const bool nothingToMask = r.minBin > r.maxBin;
    if ((!(amountWeight > 0.0) || nothingToMask) && r.idle && !forced)
    {
        if (resolutionIndex == 0)
            harmonicTargets.clear();
        return;
    }
    const bool wasIdle = r.idle;
    r.idle = false;

    const int n = r.frameSize;
    const int head = n - r.ringIndex; // samples from the oldest one to the ring's end
    double* frame = r.frame.data();
    const double* window = r.window.data();

    for (auto& ch : r.channels)
    {
        const double* ring = ch.inputRing.data();
        for (int i = 0; i < head; ++i)
            frame[i] = ring[r.ringIndex + i] * window[i];
        for (int i = head; i < n; ++i)
            frame[i] = ring[i - head] * window[i];
        r.fft.forwardReal (frame, ch.spectrumRe.data(), ch.spectrumIm.data());
    }

    const int startBin = r.startBin, endBin = r.endBin;
    const int minBin = r.minBin, maxBin = r.maxBin;
    double* power = r.power.data();
    double* smoothed = r.smoothedPower.data();
    double* level = r.level.data();
    double* transient = r.transient.data();
    double* prefix = r.prefix.data();

    // All channels share one mask, from the power summed over them in channel order.
    std::fill (power + startBin, power + endBin + 1, 0.0);
    for (const auto& ch : r.channels)
    {
        const double* re = ch.spectrumRe.data();
        const double* im = ch.spectrumIm.data();
        for (int k = startBin; k <= endBin; ++k)
            power[k] += re[k] * re[k] + im[k] * im[k];
    }

    // Window means over lo..hi by running sums: prefix[j] holds the sum of startBin..j - 1.
    auto windowOf = [&] (int k, int& lo, int& hi) noexcept
    {
        lo = std::max (startBin, k - hw[k]);
        hi = std::min (endBin, k + hw[k]);
    };

    // The mask range's windows read onsets and sliding maxima no higher than the window of its top bin.
    // Resolution 0 analyses far above that for the pitch and band analyses, which read only the smoothed
    // power and the levels, so onsets and maxima above that bin are never computed.
    const int readTop = minBin <= maxBin ? std::min (endBin, maxBin + hw[maxBin]) : startBin - 1;

    // Per bin: the onset measure against the smoothed power so far (restarted after idling), its running
    // sum, then the smoothing and the level. The onset means read only the running sums, so one pass does.
    const double onsetThreshold = (n * 1e-6) * (n * 1e-6);
    const double powerCoef = r.powerCoef;
    if (startBin <= endBin)
        prefix[startBin] = 0.0;
    for (int k = startBin; k <= endBin; ++k)
    {
        const double p = power[k];
        double sm = wasIdle ? p : smoothed[k];
        if (k <= readTop)
        {
            transient[k] =
                p > onsetThreshold
                    ? clamp01 ((dbPerLog2Power * fastLog2 (p / (onsetThreshold + sm)) - onsetStartDb) /
                               onsetRangeDb)
                    : 0.0;
            prefix[k + 1] = prefix[k] + transient[k];
        }

        sm += (p - sm) * powerCoef;
        if (sm < powerFloor)
            sm = 0.0;
        smoothed[k] = sm;
        level[k] = dbPerLog2Power * fastLog2 (sm + powerFloor);
    }

    double* held = r.heldTransient.data();
    for (int k = minBin; k <= maxBin; ++k)
    {
        int lo, hi;
        windowOf (k, lo, hi);
        held[k] = std::max (held[k] * r.holdDecay, (prefix[hi + 1] - prefix[lo]) / (hi - lo + 1));
    }

    if (resolutionIndex == 0)
    {
        findHarmonicTargets (r);
        updateBandDeficits (r);
    }

    // Sliding maximum with a monotone index queue: both window ends only move up as k grows, so each bin
    // enters once at the back and leaves once at the front. The queued levels are mirrored in the running
    // sums' scratch, free until the local means need it, to spare an indirection.
    double* slidingMax = r.slidingMax.data();
    int* queue = r.maxQueue.data();
    double* queued = prefix;
    int front = 0, back = 0, next = startBin;
    for (int k = startBin; k <= readTop; ++k)
    {
        int lo, hi;
        windowOf (k, lo, hi);
        for (; next <= hi; ++next)
        {
            const double v = level[next];
            while (back > front && queued[back - 1] <= v)
                --back;
            queue[back] = next;
            queued[back] = v;
            ++back;
        }
        while (queue[front] < lo)
            ++front;
        slidingMax[k] = queued[front];
    }

    if (startBin <= readTop)
    {
        prefix[startBin] = 0.0;
        for (int j = startBin; j <= readTop; ++j)
            prefix[j + 1] = prefix[j] + slidingMax[j];
    }

    double* localMean = r.localMean.data();
    double* harmonicMask = r.harmonicMask.data();
    for (int k = minBin; k <= maxBin; ++k)
    {
        int lo, hi;
        windowOf (k, lo, hi);
        localMean[k] = (prefix[hi + 1] - prefix[lo]) / (hi - lo + 1);
        harmonicMask[k] = 0.0;
    }

    for (const auto& target : harmonicTargets)
    {
        const double p = target.frequency / r.binWidth;
        if (p < minBin - 3 || p > maxBin + 3)
            continue;
        const int from = std::max (minBin, (int) std::ceil (p - harmonicHalfWidthBins));
        const int to = std::min (maxBin, (int) std::floor (p + harmonicHalfWidthBins));
        for (int k = from; k <= to; ++k)
        {
            const double d = (k - p) / harmonicHalfWidthBins;
            const double bell = (1.0 - d * d) * (1.0 - d * d);
            harmonicMask[k] = std::max (harmonicMask[k], target.strength * bell);
        }
    }

    const double* curveGain = r.curveGain.data();
    const double* bandPos = r.bandPos.data();
    const double* bodyProfile = r.bodyProfile.data();
    double* reduction = r.reduction.data();
    const double harmonicsScale = tuning.harmonicsDb * params.harmonicsWeight;
    const double bodyScale = tuning.bodyDb * params.bodyWeight * bodyRatio;

    for (int k = minBin; k <= maxBin; ++k)
    {
        const double c = curveGain[k] * amountWeight;
        const double masking =
            std::min (tuning.maskingCapDb,
                      tuning.maskingSlope * std::max (0.0, localMean[k] - level[k] - maskingToleranceDb));

        const int j = std::min (numBands - 2, (int) bandPos[k]);
        const double deficit = bandDeficit[j] + (bandDeficit[j + 1] - bandDeficit[j]) * (bandPos[k] - j);
        const double deficitTerm = std::min (tuning.deficitCapDb, tuning.deficitSlope * deficit);

        const double harmonics = harmonicsScale * harmonicMask[k];
        const double body = bodyScale * bodyProfile[k];
        const double target =
            std::min (c * tuning.maxReductionDb, c * (masking + deficitTerm + harmonics + body)) *
            (1.0 - held[k] * tuning.transientRelief);

        // Attack towards deeper cuts; release faster under a held onset, up to at once.
        if (target > reduction[k])
            reduction[k] += (target - reduction[k]) * r.attackCoef;
        else
            reduction[k] += (target - reduction[k]) * (r.releaseCoef + (1.0 - r.releaseCoef) * held[k]);
        if (reduction[k] < reductionFloorDb)
            reduction[k] = 0.0;
    }

    double* mask = r.mask.data();
    const double* crossover = r.crossoverWeight.data();
    bool anyMask = false;
    for (int k = minBin; k <= maxBin; ++k)
    {
        const double cap = amountWeight * tuning.maxReductionDb * curveGain[k];
        const double spread = 0.25 * reduction[std::max (minBin, k - 1)] + 0.5 * reduction[k] +
                              0.25 * reduction[std::min (maxBin, k + 1)];
        const double g = std::min (cap, spread);
        mask[k] = g > maskFloorDb ? (1.0 - std::exp (-lnTenOverTwenty * g)) * crossover[k] : 0.0;
        anyMask = anyMask || mask[k] > 0.0;
    }

    if (anyMask || forced)
    {
        const int numBins = r.numBins;
        for (auto& ch : r.channels)
        {
            double* re = ch.spectrumRe.data();
            double* im = ch.spectrumIm.data();
            if (forced)
            {
                for (int k = 0; k < numBins; ++k)
                {
                    re[k] *= r.testMask;
                    im[k] *= r.testMask;
                }
            }
            else
            {
                const int from = std::min (minBin, numBins), to = std::max (maxBin + 1, from);
                for (int k = 0; k < from; ++k)
                {
                    re[k] *= 0.0;
                    im[k] *= 0.0;
                }
                for (int k = from; k < to; ++k)
                {
                    re[k] *= mask[k];
                    im[k] *= mask[k];
                }
                for (int k = to; k < numBins; ++k)
                {
                    re[k] *= 0.0;
                    im[k] *= 0.0;
                }
            }

            r.fft.inverseReal (re, im, frame);

            double* out = ch.outputRing.data();
            for (int i = 0; i < head; ++i)
                out[r.ringIndex + i] += window[i] * frame[i] * overlapAddGain;
            for (int i = head; i < n; ++i)
                out[i - head] += window[i] * frame[i] * overlapAddGain;
        }
        return;
    }

    if (!(amountWeight > 0.0))
    {
        bool allZero = true;
        for (int k = minBin; k <= maxBin; ++k)
            allZero = allZero && reduction[k] == 0.0;
        r.idle = allZero;
    }
}
