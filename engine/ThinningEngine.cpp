#include "engine/ThinningEngine.h"

#include "engine/RateScale.h"
#include "engine/ThinningParams.h"
#include "engine/dsp/OnePole.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

namespace
{
// Every smoothed engine value follows a 20 ms one-pole, evaluated once per chunk.
constexpr double smoothingSeconds = 0.02;
// A smoothed value this close to its target snaps onto it, so settled values compare exactly.
constexpr double snapDistance = 1e-9;
// The fade-in after a switch between Live and HQ.
constexpr double fadeSeconds = 0.005;
} // namespace

void ThinningEngine::prepare (double fs, int channels, int maxBlockSize)
{
    // Refused: the engine is left unprepared, and process then leaves the caller's samples as they are.
    assert (isSupportedSampleRate (fs) && "ThinningEngine needs a sample rate from 1 Hz to 1 GHz");
    assert (channels >= 1 && "ThinningEngine needs at least one channel");
    if (!isSupportedSampleRate (fs) || channels < 1)
    {
        for (auto* buffers :
             { &dryDelay, &wetDelay, &dryBuffer, &removedBuffer, &alignedDryBuffer, &wetBuffer })
            buffers->clear();
        removedChannels.clear();
        restoreChannels.clear();
        thinnerChannels.clear();
        alignedDryChannels.clear();
        inputTap.clear();
        outputTap.clear();
        return;
    }

    sampleRate = fs;
    numChannels = channels;

    spectral.prepare (fs, channels);
    live.prepare (fs, channels);
    restorer.prepare (fs, channels);
    loudness.prepare (fs, channels);

    spectral.setCurve (curve);
    live.setCurve (curve);
    spectralCurveStale = false;
    liveCurveStale = false;

    const auto latency = (size_t) spectral.getLatencySamples();
    dryDelay.assign ((size_t) channels, std::vector<double> (latency, 0.0));
    wetDelay.assign ((size_t) channels, std::vector<double> (latency, 0.0));

    for (auto* buffers : { &dryBuffer, &removedBuffer, &alignedDryBuffer, &wetBuffer })
        buffers->assign ((size_t) channels, std::vector<double> ((size_t) chunkSize, 0.0));

    removedChannels.resize ((size_t) channels);
    restoreChannels.resize ((size_t) channels);
    thinnerChannels.resize ((size_t) channels);
    alignedDryChannels.resize ((size_t) channels);

    for (size_t c = 0; c < (size_t) channels; ++c)
    {
        removedChannels[c] = removedBuffer[c].data();
        restoreChannels[c] = wetBuffer[c].data();
        thinnerChannels[c] = wetBuffer[c].data();
        alignedDryChannels[c] = alignedDryBuffer[c].data();
    }

    inputTap.assign ((size_t) std::max (1, maxBlockSize), 0.0);
    outputTap.assign ((size_t) std::max (1, maxBlockSize), 0.0);

    fadeLength = std::max (1, int (fadeSeconds * fs));
    activeHq = settings.hq;

    resetProcessingState();
    fadeRemaining = 0;
    primed = false;
}

void ThinningEngine::resetProcessingState() noexcept
{
    spectral.reset();
    live.reset();
    restorer.reset();

    for (auto& line : dryDelay)
        std::fill (line.begin(), line.end(), 0.0);
    for (auto& line : wetDelay)
        std::fill (line.begin(), line.end(), 0.0);

    delayIndex = 0;
}

void ThinningEngine::process (double* const* channels, int numSamples) noexcept
{
    if (!isPrepared())
        return;

    for (int offset = 0; offset < numSamples; offset += chunkSize)
        processChunk (channels, offset, std::min (chunkSize, numSamples - offset));
}

void ThinningEngine::setCurve (const ThinningCurve& newCurve) noexcept
{
    if (newCurve.sameAs (curve))
        return;

    curve = newCurve;

    // A curve drag sends a change per block: rebuilding both thinners' tables each time would cost the audio
    // thread twice what the sound needs, and the HQ tables alone take a good part of a small block at high
    // rates. The thinner not in use reads no table until the engine switches to it, and the switch rebuilds them;
    // the HQ thinner rebuilds the bins its frames read at once and the rest over the following chunks.
    if (activeHq)
    {
        spectral.takeCurve (curve);
        liveCurveStale = true;
    }
    else
    {
        live.setCurve (curve);
        spectralCurveStale = true;
    }
}

void ThinningEngine::updateActiveCurveTables() noexcept
{
    if (activeHq && spectralCurveStale)
    {
        spectral.takeCurve (curve);
        spectralCurveStale = false;
    }
    else if (!activeHq && liveCurveStale)
    {
        live.setCurve (curve);
        liveCurveStale = false;
    }
}

int ThinningEngine::getLatencyForQuality (double fs, bool hq) noexcept
{
    return hq ? 4096 * rateScale (fs) : 0;
}

void ThinningEngine::processChunk (double* const* channels, int offset, int n) noexcept
{
    const auto numCh = (size_t) numChannels;

    // A switch restarts both thinners and Restore from silence and fades the output back in.
    if (settings.hq != activeHq)
    {
        activeHq = settings.hq;
        updateActiveCurveTables();
        resetProcessingState();
        fadeRemaining = fadeLength;
    }

    const bool firstChunk = !primed;
    const double a = primed ? pelr::dsp::onePoleCoefficient (n, smoothingSeconds * sampleRate) : 1.0;

    double prevMix = smoothMix, prevOutput = smoothOutputGain, prevBypass = smoothBypass,
           prevDelta = smoothDelta;
    double prevAutoGain = 1.0 + (loudness.factor - 1.0) * smoothAutoGain;

    const auto follow = [a] (double& v, double target)
    {
        v += (target - v) * a;
        if (std::abs (target - v) < snapDistance)
            v = target;
    };

    follow (smoothAmount, settings.amount / 100.0);
    follow (smoothShape, settings.shape / 100.0);
    follow (smoothRestore, settings.restore / 100.0);
    follow (smoothMix, settings.mix / 100.0);
    follow (smoothOutputGain, std::pow (10.0, settings.output / 20.0));
    follow (smoothBypass, settings.bypass ? 1.0 : 0.0);
    follow (smoothDelta, settings.delta ? 1.0 : 0.0);
    follow (smoothAutoGain, settings.autoGain ? 1.0 : 0.0);
    primed = true;

    if (firstChunk)
    {
        prevMix = smoothMix;
        prevOutput = smoothOutputGain;
        prevBypass = smoothBypass;
        prevDelta = smoothDelta;
        prevAutoGain = 1.0 + (loudness.factor - 1.0) * smoothAutoGain;
    }

    const auto params = ThinningParams::make (smoothAmount, smoothShape, settings.character);

    for (size_t c = 0; c < numCh; ++c)
    {
        std::copy (channels[c] + offset, channels[c] + offset + n, dryBuffer[c].begin());
        std::copy (channels[c] + offset, channels[c] + offset + n, wetBuffer[c].begin());
    }

    restorer.process (restoreChannels.data(), n, smoothRestore, settings.character);

    if (activeHq)
        spectral.process (thinnerChannels.data(), removedChannels.data(), n, params);
    else
        live.process (thinnerChannels.data(), removedChannels.data(), n, params);

    // In HQ the thinner's output lags by its latency: delay the dry and the restored signals to match,
    // swapping in place so the delay lines never need a block copy.
    const int latency = activeHq ? spectral.getLatencySamples() : 0;

    if (latency > 0)
    {
        for (size_t c = 0; c < numCh; ++c)
        {
            auto& dryLine = dryDelay[c];
            auto& wetLine = wetDelay[c];
            int j = delayIndex;

            for (int i = 0; i < n; ++i)
            {
                alignedDryBuffer[c][(size_t) i] = dryLine[(size_t) j];
                dryLine[(size_t) j] = dryBuffer[c][(size_t) i];
                std::swap (wetBuffer[c][(size_t) i], wetLine[(size_t) j]);

                if (++j == latency)
                    j = 0;
            }
        }

        delayIndex = (delayIndex + n) % latency;
    }
    else
    {
        for (size_t c = 0; c < numCh; ++c)
            std::copy (dryBuffer[c].begin(), dryBuffer[c].begin() + n, alignedDryBuffer[c].begin());
    }

    for (size_t c = 0; c < numCh; ++c)
        for (size_t i = 0; i < (size_t) n; ++i)
            wetBuffer[c][i] -= removedBuffer[c][i];

    loudness.update (alignedDryChannels.data(), thinnerChannels.data(), numChannels, n, smoothMix);
    const double newAutoGain = 1.0 + (loudness.factor - 1.0) * smoothAutoGain;

    const bool steady = smoothMix == prevMix && smoothOutputGain == prevOutput &&
                        smoothBypass == prevBypass && smoothDelta == prevDelta && newAutoGain == prevAutoGain;

    const auto tapSize = (int) inputTap.size();

    for (int i = 0; i < n; ++i)
    {
        const double r = steady ? 1.0 : (i + 1) / (double) n;
        const double m = prevMix + (smoothMix - prevMix) * r;
        const double o = prevOutput + (smoothOutputGain - prevOutput) * r;
        const double p = prevBypass + (smoothBypass - prevBypass) * r;
        const double t = prevDelta + (smoothDelta - prevDelta) * r;
        const double g = prevAutoGain + (newAutoGain - prevAutoGain) * r;

        double f = 1.0;
        if (fadeRemaining > 0)
        {
            f = 1.0 - fadeRemaining / (double) fadeLength;
            --fadeRemaining;
        }

        double dryMean = 0.0, resultMean = 0.0;

        for (size_t c = 0; c < numCh; ++c)
        {
            const double D = alignedDryBuffer[c][(size_t) i];
            const double W = wetBuffer[c][(size_t) i];
            const double M = m >= 1.0 ? W : D + (W - D) * m;

            double y = M * g;
            if (t > 0.0)
                y = y + ((D - W) * m - y) * t; // Delta: the removed part, scaled by Mix but not by auto gain
            y = y * (f * o);
            if (p > 0.0)
                y = y + (D - y) * p;

            channels[c][offset + i] = y;

            dryMean += D;
            resultMean += p > 0.0 ? M + (D - M) * p : M;
        }

        if (offset + i < tapSize)
        {
            inputTap[(size_t) (offset + i)] = dryMean / numChannels;
            outputTap[(size_t) (offset + i)] = resultMean / numChannels;
        }
    }
}
