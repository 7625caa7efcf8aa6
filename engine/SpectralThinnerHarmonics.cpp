// Pitch search, harmonic targets, body ratio and third-octave band deficits of the HQ thinner.
// All of it runs once per frame of resolution 0, on that resolution's smoothed power.

#include "engine/BodyRatio.h"
#include "engine/FastLog2.h"
#include "engine/SpectralThinner.h"
#include "engine/dsp/Shaping.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double lowestPitchHz = 40.0;
constexpr double highestPitchHz = 1200.0;
constexpr int candidatesPerOctave = 48;

constexpr int maxPitches = 3;
constexpr int scoredHarmonics = 12;
constexpr double scoreFalloff = 0.85; // weight of harmonic m is 0.85^(m - 1)
constexpr int refineSteps = 6;        // trials at 2^(j/336), j = -6..6: a fourteenth of a candidate step
constexpr double laterPitchMinShare =
    0.45; // a second or third pitch needs this share of the first one's score
constexpr int maxMeasuredHarmonics = 60;
constexpr int firstTargetHarmonic = 2;
constexpr int lastTargetHarmonic = 200;
constexpr int reservedTargets = 768;

// Harmonic targets stop at this share of the sample rate and at the absolute limit above it.
constexpr double targetLimitOfRate = 0.45;
constexpr double targetLimitHz = 12000.0;

// A measured harmonic: its peak is searched within 3 % of its frequency, at least 1.5 bins either side, and
// must stand above twice the mean power within half the fundamental around it.
constexpr double peakSearchShare = 0.03;
constexpr double peakSearchMinBins = 1.5;
constexpr double peakOverMean = 2.0;

// Harmonicity is the share of the energy the pitches' measured peaks claim, mapped by a smoothstep from
// claimedShareStart (none) over claimedShareRange (full); it follows at harmonicityGlide per frame, halves
// per silent frame, and below harmonicityFloor no targets are set.
constexpr double claimedShareStart = 0.3;
constexpr double claimedShareRange = 0.4;
constexpr double harmonicityGlide = 0.5;
constexpr double harmonicityFloor = 0.02;
// Frames whose energy lies below (frameSize * silentAmplitude)^2 count as silent.
constexpr double silentAmplitude = 1e-5;
// The body ratio follows at this share per frame.
constexpr double bodyRatioGlide = 0.3;

constexpr double searchLowHz = 35.0;
constexpr double searchHighHz = 8000.0;

constexpr double bandLowestCentreHz = 50.0;
constexpr double bandTiltDbPerOctave = 3.0;
constexpr double bandNeighbourFalloffDb = 1.5;
constexpr int bandNeighbourReach = 4;
constexpr double bandFloorDb = 60.0;
constexpr double bandToleranceDb = 3.0;
constexpr double bandDeficitCapDb = 24.0;
constexpr double bandDeficitCoef = 0.35;
constexpr double noLevelDb = -400.0;

struct PitchRecord
{
    double f0;
    int examined;
    double harmonicFreq[maxMeasuredHarmonics + 1]; // 1-based; -1 when not accepted
};

struct Tables
{
    std::array<double, scoredHarmonics> scoreWeight {};
    std::array<double, 2 * refineSteps + 1> refineRatio {};
    std::array<double, lastTargetHarmonic + 1> targetShape {}; // min(1, (k - 1)/5)^0.7

    Tables()
    {
        for (int m = 0; m < scoredHarmonics; ++m)
            scoreWeight[(size_t) m] = std::pow (scoreFalloff, m);
        for (int j = -refineSteps; j <= refineSteps; ++j)
            refineRatio[(size_t) (j + refineSteps)] = std::pow (2.0, j / 336.0);
        for (int k = 1; k <= lastTargetHarmonic; ++k)
            targetShape[(size_t) k] = std::pow (std::min (1.0, (k - 1) / 5.0), 0.7);
    }
};

const Tables tables;
} // namespace

void SpectralThinner::prepareHarmonicAnalysis (int numBins0, double binWidth0)
{
    const int d = numBins0;
    whitenedSpectrum.assign ((size_t) d, 0.0);
    searchSpectrum.assign ((size_t) d, 0.0);
    claimedBins.assign ((size_t) d, 0);

    pitchCandidates.clear();
    const double step = std::pow (2.0, 1.0 / candidatesPerOctave);
    for (double h = lowestPitchHz; h <= highestPitchHz; h *= step)
        pitchCandidates.push_back (h);

    harmonicTargets.clear();
    if (harmonicTargets.capacity() < (size_t) reservedTargets)
        harmonicTargets.reserve ((size_t) reservedTargets);

    const double lowerEdge = std::pow (2.0, -1.0 / 6.0);
    const double upperEdge = std::pow (2.0, 1.0 / 6.0);

    for (int b = 0; b < numBands; ++b)
    {
        const double fc = bandLowestCentreHz * std::pow (2.0, b / 3.0);
        const int s = (int) std::ceil (lowerEdge * fc / binWidth0);
        const int e = (int) std::floor (upperEdge * fc / binWidth0);
        bandStart[b] = s > d - 2 ? d - 2 : std::max (1, s);
        bandEnd[b] = e > d - 2 ? d - 2 : std::max (bandStart[b], e);
        bandTilt[b] = bandTiltDbPerOctave * std::log2 (fc / 1000.0);
        bandActive[b] = fc < sampleRate / 2.0;
        bandDeficit[b] = 0.0;
    }
}

void SpectralThinner::findHarmonicTargets (const Resolution& res) noexcept
{
    const double* ps = res.smoothedPower.data();
    const double* lv = res.level.data();
    const double bw = res.binWidth;

    harmonicTargets.clear();

    const int lo = std::max (2, (int) std::floor (searchLowHz / bw));
    const int hi = std::min ((int) std::floor (searchHighHz / bw), res.endBin - 2);
    const int bodyLo = (int) std::floor (BodyRatio::lowHz / bw);
    const int bodyHi = (int) std::floor (BodyRatio::highHz / bw);

    // Whitening by the fourth root keeps one loud partial from outvoting a full harmonic series.
    double energy = 0.0, bodyEnergy = 0.0;
    for (int k = lo; k <= hi; ++k)
    {
        whitenedSpectrum[(size_t) k] = std::sqrt (std::sqrt (ps[k]));
        energy += ps[k];
        if (k >= bodyLo && k <= bodyHi)
            bodyEnergy += ps[k];
    }
    whitenedSpectrum[(size_t) hi + 1] = 0.0;

    bodyRatio += bodyRatioGlide * (BodyRatio::of (bodyEnergy / (energy + 1e-30)) - bodyRatio);

    const double silence = res.frameSize * silentAmplitude;
    if (energy < silence * silence)
    {
        harmonicity *= harmonicityGlide;
        return;
    }

    std::copy (whitenedSpectrum.begin() + lo, whitenedSpectrum.begin() + hi + 2, searchSpectrum.begin() + lo);
    std::fill (claimedBins.begin(), claimedBins.end(), 0);
    double claimed = 0.0;

    const double* ss = searchSpectrum.data();
    auto score = [&] (double f) noexcept
    {
        double sum = 0.0;
        for (int m = 1; m <= scoredHarmonics; ++m)
        {
            const double x = m * f / bw;
            if (x >= hi)
                break;
            const int i = (int) x;
            if (i < lo)
                continue;
            const double frac = x - i;
            sum += tables.scoreWeight[(size_t) m - 1] * ((1.0 - frac) * ss[i] + frac * ss[i + 1]);
        }
        return sum;
    };

    PitchRecord pitches[maxPitches] {};
    int numPitches = 0;
    double firstScore = 0.0;

    while (numPitches < maxPitches)
    {
        // Harmonic sum over the candidate grid: the lowest of equal scores wins.
        double bestScore = 0.0;
        double candidate = -1.0;
        for (double h : pitchCandidates)
        {
            const double s = score (h);
            if (s > bestScore)
            {
                bestScore = s;
                candidate = h;
            }
        }
        if (candidate < 0.0)
            break;

        double f = candidate;
        for (double ratio : tables.refineRatio)
        {
            const double trial = candidate * ratio;
            const double s = score (trial);
            if (s > bestScore)
            {
                bestScore = s;
                f = trial;
            }
        }

        if (numPitches == 0)
            firstScore = bestScore;
        else if (bestScore < laterPitchMinShare * firstScore)
            break;

        PitchRecord& pitch = pitches[numPitches++];
        const int meanReach = std::max (2, (int) std::lround (0.5 * f / bw));
        double weightedSum = 0.0, weight = 0.0;

        for (int l = 1; l <= maxMeasuredHarmonics; ++l)
        {
            const double x = l * f / bw;
            if (x > hi - 2)
                break;

            const double h = std::max (peakSearchShare * x, peakSearchMinBins);
            const int from = std::max (lo, (int) std::ceil (x - h));
            const int to = std::min (hi - 1, (int) std::floor (x + h));
            if (from > to)
            {
                pitch.harmonicFreq[l] = -1.0;
                pitch.examined = l;
                continue;
            }

            int m = from;
            for (int k = from + 1; k <= to; ++k)
                if (ps[k] > ps[m])
                    m = k;

            const int meanFrom = std::max (lo, m - meanReach);
            const int meanTo = std::min (hi, m + meanReach);
            double sum = 0.0;
            for (int k = meanFrom; k <= meanTo; ++k)
                sum += ps[k];
            const double mean = sum / (meanTo - meanFrom + 1);

            if (ps[m] >= ps[m - 1] && ps[m] >= ps[m + 1] && ps[m] > peakOverMean * mean)
            {
                // Parabolic interpolation of the peak on the dB levels.
                const double den = lv[m - 1] - 2.0 * lv[m] + lv[m + 1];
                const double delta =
                    den < -1e-9 ? std::clamp (0.5 * (lv[m - 1] - lv[m + 1]) / den, -0.5, 0.5) : 0.0;
                pitch.harmonicFreq[l] = (m + delta) * bw;

                const double a = std::sqrt (ps[m]);
                weightedSum += a * pitch.harmonicFreq[l] / l;
                weight += a;

                for (int k = m - 1; k <= m + 1; ++k)
                {
                    if (claimedBins[(size_t) k] == 0)
                    {
                        claimedBins[(size_t) k] = 1;
                        claimed += ps[k];
                    }
                }
            }
            else
            {
                pitch.harmonicFreq[l] = -1.0;
            }

            // Later pitches must not score on this harmonic again.
            std::fill (searchSpectrum.begin() + std::max (lo, m - 2),
                       searchSpectrum.begin() + std::min (hi, m + 2) + 1, 0.0);
            pitch.examined = l;
        }

        pitch.f0 = weight > 0.0 ? weightedSum / weight : f;
    }

    const double x = pelr::dsp::clamp01 ((claimed / energy - claimedShareStart) / claimedShareRange);
    harmonicity += harmonicityGlide * (pelr::dsp::smoothStep (x) - harmonicity);

    if (harmonicity < harmonicityFloor || numPitches == 0)
        return;

    const double limit = std::min (targetLimitOfRate * sampleRate, targetLimitHz);
    for (int p = 0; p < numPitches; ++p)
    {
        const PitchRecord& pitch = pitches[p];
        for (int k = firstTargetHarmonic; k <= lastTargetHarmonic; ++k)
        {
            const bool measured = k <= pitch.examined && pitch.harmonicFreq[k] > 0.0;
            const double v = measured ? pitch.harmonicFreq[k] : k * pitch.f0;
            if (v > limit)
                break;
            harmonicTargets.push_back ({ v, tables.targetShape[(size_t) k] * harmonicity });
        }
    }
}

void SpectralThinner::updateBandDeficits (const Resolution& res) noexcept
{
    const double* ps = res.smoothedPower.data();

    double bandLevel[numBands];
    double top = noLevelDb;
    for (int b = 0; b < numBands; ++b)
    {
        double sum = 0.0;
        for (int k = bandStart[b]; k <= bandEnd[b]; ++k)
            sum += ps[k];
        bandLevel[b] = dbPerLog2Power * fastLog2 (sum + 1e-30) + bandTilt[b];
        if (bandActive[b])
            top = std::max (top, bandLevel[b]);
    }
    const double floor = top - bandFloorDb;

    for (int b = 0; b < numBands; ++b)
    {
        // The strongest active neighbour within four bands, each band further away counting 1.5 dB less.
        double neighbour = noLevelDb;
        for (int j = std::max (0, b - bandNeighbourReach);
             j <= std::min (numBands - 1, b + bandNeighbourReach); ++j)
            if (j != b && bandActive[j])
                neighbour =
                    std::max (neighbour, bandLevel[j] - bandNeighbourFalloffDb * (std::abs (j - b) - 1));

        const double d =
            bandLevel[b] > floor ? std::max (0.0, neighbour - bandLevel[b] - bandToleranceDb) : 0.0;
        bandDeficit[b] += bandDeficitCoef * (std::min (bandDeficitCapDb, d) - bandDeficit[b]);
    }
}
