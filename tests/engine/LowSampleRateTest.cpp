// The units whose ranges follow the sample rate, at rates low enough to empty some of those ranges.

#include "engine/KWeightingFilter.h"
#include "engine/PitchTracker.h"
#include "engine/SpectralThinner.h"
#include "engine/ThinningParams.h"
#include "support/EngineTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using HqAccess = SpectralThinnerTestAccess;

namespace
{
constexpr double pi = 3.14159265358979323846;
} // namespace

TEST (LowSampleRates, HqResolutionsWithoutCrossoverBinsStayIdleAndRemoveNothing)
{
    // Resolution 1 takes frequencies from 1767.8 Hz up, resolution 2 from 5656.9 Hz: at these rates no bin
    // but perhaps the Nyquist bin (never masked) lies there, so those resolutions have nothing to mask.
    const struct
    {
        double rate;
        bool emptyMask[3];
    } cases[] = { { 1000.0, { false, true, true } },   { 1234.5678, { false, true, true } },
                  { 3500.0, { false, true, true } },   { 8000.0, { false, false, true } },
                  { 11025.0, { false, false, true } }, { 16000.0, { false, false, false } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz");
        SpectralThinner t;
        t.prepare (c.rate, 2);

        for (int m = 0; m < 3; ++m)
        {
            const auto& r = *HqAccess::resolutions (t)[(size_t) m];
            ASSERT_EQ (r.minBin > r.maxBin, c.emptyMask[m]) << "resolution " << m;
            // Analysis range inside 1..numBins - 2; empty (start just past the end) when the mask range is.
            EXPECT_GE (r.startBin, 1);
            EXPECT_LE (r.endBin, r.numBins - 2);
            if (c.emptyMask[m])
                EXPECT_EQ (r.startBin, r.endBin + 1);
            else
                EXPECT_LE (r.startBin, r.endBin);
        }

        // Loud noise at full Amount in Character: every resolution with bins to mask goes to work, the others
        // stay idle, and the removed signal stays finite and below the input's level.
        std::mt19937 rng (5);
        std::uniform_real_distribution<double> noise (-0.5, 0.5);
        const int total = 3 * t.getLatencySamples();
        std::vector<double> in (32), out0 (32), out1 (32);
        const double* ip[] = { in.data(), in.data() };
        double* op[] = { out0.data(), out1.data() };
        const auto params = ThinningParams::make (1.0, 0.5, true);
        double largest = 0.0;
        bool finite = true;
        for (int pos = 0; pos < total; pos += 32)
        {
            for (auto& v : in)
                v = noise (rng);
            t.process (ip, op, 32, params);
            for (int i = 0; i < 32; ++i)
            {
                finite = finite && std::isfinite (out0[(size_t) i]) && out0[(size_t) i] == out1[(size_t) i];
                largest = std::max (largest, std::abs (out0[(size_t) i]));
            }
        }

        EXPECT_TRUE (finite);
        EXPECT_GT (largest, 0.0);
        EXPECT_LT (largest, 1.0);
        for (int m = 0; m < 3; ++m)
            EXPECT_EQ (HqAccess::resolutions (t)[(size_t) m]->idle, c.emptyMask[m]) << "resolution " << m;
    }
}

TEST (LowSampleRates, PitchTrackerWithoutLagsToSearchFindsNoPitch)
{
    // maxLag = rate / 45 truncated, minLag at least 2: below 135 Hz the searched lags minLag .. maxLag - 1
    // are empty (below 45 Hz maxLag is even 0), so every analysis reports no pitch.
    for (double fs : { 1.0, 20.0, 44.0, 90.0, 134.0 })
    {
        SCOPED_TRACE (testing::Message() << fs << " Hz");
        PitchTracker t;
        t.prepare (fs);
        EXPECT_EQ (t.decimation, 1);
        EXPECT_EQ (t.maxLag, (int) (fs / 45.0));
        EXPECT_LE (t.maxLag, t.minLag);
        EXPECT_EQ ((int) t.buffer.size(), t.maxLag + 513);

        int analyses = 0;
        for (int i = 0; i < 1024; ++i)
            if (t.pushSample (0.5 * std::sin (2.0 * pi * 0.21 * i) + 0.3 * std::sin (2.0 * pi * 0.1 * i)))
            {
                ++analyses;
                EXPECT_EQ (t.frequency, 0.0);
                EXPECT_EQ (t.aperiodicity, 1.0);
            }
        EXPECT_EQ (analyses, 8);
    }

    // At 1000 Hz the lags 2..22 still cover 45..500 Hz: a 100 Hz tone is found.
    PitchTracker t;
    t.prepare (1000.0);
    EXPECT_EQ (t.minLag, 2);
    EXPECT_EQ (t.maxLag, 22);
    for (int i = 0; i < 2048; ++i)
        t.pushSample (0.5 * std::sin (2.0 * pi * 100.0 * i / 1000.0));
    EXPECT_NEAR (t.frequency, 100.0, 1.0);
    EXPECT_LT (t.aperiodicity, 0.1);
}

TEST (LowSampleRates, KWeightingStaysStableWhenItsShelfLiesAboveHalfTheRate)
{
    // The shelf's design frequency (1682 Hz) is held to 0.49 fs below about 3433 Hz, the high-pass's
    // (38.1 Hz) below about 77.8 Hz; above that the design is the usual one.
    for (double fs : { 50.0, 1000.0, 1234.5678, 2000.0, 3000.0, 3400.0, 4000.0, 8000.0 })
    {
        SCOPED_TRACE (testing::Message() << fs << " Hz");
        KWeightingFilter f;
        f.prepare (fs, 1);

        const double shelfK = std::tan (std::min (pi * 1681.974450955533, 0.49 * pi * fs) / fs);
        const double shelfA0 = 1.0 + shelfK / 0.7071752369554196 + shelfK * shelfK;
        EXPECT_NEAR (f.shelf.a1, 2.0 * (shelfK * shelfK - 1.0) / shelfA0, 1e-12);
        EXPECT_NEAR (f.shelf.a2, (1.0 - shelfK / 0.7071752369554196 + shelfK * shelfK) / shelfA0, 1e-12);
        const double highPassK = std::tan (std::min (pi * 38.13547087602444, 0.49 * pi * fs) / fs);
        EXPECT_NEAR (f.highPass.a1,
                     2.0 * (highPassK * highPassK - 1.0) /
                         (1.0 + highPassK / 0.5003270373238773 + highPassK * highPassK),
                     1e-12);

        // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2, for both sections.
        for (const auto* s : { &f.shelf, &f.highPass })
        {
            EXPECT_LT (std::abs (s->a2), 1.0);
            EXPECT_LT (std::abs (s->a1), 1.0 + s->a2);
        }

        // And the impulse response dies away.
        double tail = 0.0;
        for (int i = 0; i < 20000; ++i)
        {
            const double y = f.processSample (0, i == 0 ? 1.0 : 0.0);
            ASSERT_TRUE (std::isfinite (y));
            if (i >= 19000)
                tail = std::max (tail, std::abs (y));
        }
        EXPECT_LT (tail, 1e-6);
    }
}
