/*
 * Checks fastLog2 against std::log2 to an absolute error of 2e-6 across mantissas from 1 to just
 * below 2, across every normal binary exponent, at the double range limits, at exact powers of
 * two, for negative arguments, and when scaled by dbPerLog2Power into decibels.
 */
#include "engine/FastLog2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double accuracy = 2e-6;

double errorAt (double x)
{
    return std::abs (fastLog2 (x) - std::log2 (x));
}
} // namespace

TEST (FastLog2, DenseMantissaSweepStaysWithinAccuracy)
{
    // The series error grows with |t|, so it peaks where the mantissa approaches 2.
    double worst = 0.0;
    for (double scale : { 1.0, 0.125, 1024.0 })
        for (int i = 0; i <= 200000; ++i)
        {
            // At i = 0 the target equals the value, so m stays exactly 1.0.
            const double m = std::nextafter (1.0 + i / 200000.0, 1.0); // ends just below 2
            worst = std::max (worst, errorAt (m * scale));
        }

    EXPECT_LT (worst, accuracy);
    // A truncated series, not an exact logarithm: the error just below 2 is about 1.6e-6.
    EXPECT_GT (worst, 1e-6);
}

TEST (FastLog2, EveryNormalExponentFromTinyToHuge)
{
    // For double, e runs from -1022 to 1023, so x covers every normal binade from 2^-1022 up to
    // just below 2^1024.
    for (int e = std::numeric_limits<double>::min_exponent - 1; e < std::numeric_limits<double>::max_exponent;
         ++e)
        for (double m : { 1.0, 1.0000001, 1.2345, 1.41421356, 1.5, 1.7, 1.9, 1.9999999 })
        {
            const double x = std::ldexp (m, e);
            ASSERT_LT (errorAt (x), accuracy) << "x = " << x;
        }

    EXPECT_NEAR (fastLog2 (std::numeric_limits<double>::min()), -1022.0, accuracy);
    EXPECT_NEAR (fastLog2 (std::numeric_limits<double>::max()), 1024.0, accuracy);
}

TEST (FastLog2, ExactAtPowersOfTwoAndBlindToSign)
{
    for (int e : { -1000, -30, -1, 0, 1, 7, 52, 1000 })
        EXPECT_EQ (fastLog2 (std::ldexp (1.0, e)), double (e));

    for (double x : { 1e-12, 0.3, 3.0, 7.5e8 })
        EXPECT_EQ (fastLog2 (-x), fastLog2 (x));
}

TEST (FastLog2, DecibelsOfAPower)
{
    // dbPerLog2Power is about 3.0103 dB for each doubling of power, so power 1e-12 gives about
    // -39.86 × 3.0103 ≈ -120 dB.
    EXPECT_NEAR (dbPerLog2Power, 10.0 * std::log10 (2.0), 1e-15);

    struct Case
    {
        double power, db;
    };
    const Case cases[] = {
        { 1.0, 0.0 }, { 100.0, 20.0 }, { 2.0, 3.0103 }, { 1e-12, -120.0 }, { 0.5, -3.0103 }
    };
    for (const auto& c : cases)
        EXPECT_NEAR (dbPerLog2Power * fastLog2 (c.power), c.db, 1e-4) << c.power;
}
