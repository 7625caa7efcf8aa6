/*
 * Checks RealFft against a directly summed long-double DFT, with the output laid out as split real
 * and imaginary arrays for bins 0..N/2. The helpers make seeded random signals in [-1, 1], run
 * forwardReal or inverseReal through arrays sized from the transform, and set error bounds that
 * grow with the number of stages, epsilon and the signal's energy. Parameterised tests cover small
 * sizes in both directions. Further tests cover the larger sizes, exact cases, the internal tables
 * and complex transform through the test access class, allocation-free processing and the refusal
 * of bad sizes.
 */
#include "engine/RealFft.h"

#include "support/AllocationCounter.h"
#include "support/EngineTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using FftAccess = RealFftTestAccess;

namespace
{
using Spectrum = std::vector<std::complex<long double>>;

// Held in long double so that the reference sums carry more precision than the double results they
// are compared against.
const long double twoPi = 6.283185307179586476925286766559L;

/** Directly summed DFT in long double, bins 0..N/2; jk is reduced mod N so the angles stay exact. */
Spectrum directDft (const std::vector<double>& x)
{
    const size_t n = x.size();
    Spectrum X (n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        long double sr = 0, si = 0;
        for (size_t j = 0; j < n; ++j)
        {
            // Reducing j·k mod N keeps the angle below 2π before it is scaled: for N = 8, j = 5, k
            // = 3 the product 15 becomes 7, giving the angle 7·2π/8 instead of 15·2π/8.
            const long double a = twoPi * (long double) ((j * k) % n) / (long double) n;
            sr += x[j] * std::cos (a);
            // Subtracting the sine term gives the forward sign e^(-i2πjk/N), which is why a sine
            // on bin k comes out as -N/2 in the imaginary part further down.
            si -= x[j] * std::sin (a);
        }
        X[k] = { sr, si };
    }
    return X;
}

std::vector<double> randomSignal (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    std::vector<double> x (n);
    for (auto& v : x)
        v = d (rng);
    return x;
}

struct Bins
{
    std::vector<double> re, im;
};

Bins forward (RealFft& fft, const std::vector<double>& x)
{
    // Both arrays take halfSize + 1 entries because the DC bin and the Nyquist bin are both
    // stored.
    Bins b { std::vector<double> ((size_t) fft.getHalfSize() + 1),
             std::vector<double> ((size_t) fft.getHalfSize() + 1) };
    fft.forwardReal (x.data(), b.re.data(), b.im.data());
    return b;
}

std::vector<double> inverse (RealFft& fft, const Bins& b)
{
    std::vector<double> y ((size_t) fft.getSize());
    fft.inverseReal (b.re.data(), b.im.data(), y.data());
    return y;
}

double rms (const std::vector<double>& x)
{
    double s = 0;
    for (double v : x)
        s += v * v;
    return std::sqrt (s / double (x.size()));
}

/** A rounding-level bound for one bin: a few ulps per stage of the energy that flows into it. */
double roundingBound (const std::vector<double>& x)
{
    const double n = double (x.size());
    // About four ulps per stage over log2(2N) stages, scaled by rms·sqrt(N), the typical size of a
    // bin for random input. For N = 1024 that is 44·eps·rms·32. The 1e-300 keeps the bound above
    // zero for an all-zero signal, so a strict less-than can still pass.
    return 4.0 * std::log2 (2.0 * n) * std::numeric_limits<double>::epsilon() * rms (x) * std::sqrt (n) +
           1e-300;
}
} // namespace

class RealFftSizes : public ::testing::TestWithParam<int>
{
};

TEST_P (RealFftSizes, ForwardEqualsDirectDft)
{
    const int n = GetParam();
    RealFft fft (n);
    for (unsigned seed : { 1u, 2u })
    {
        const auto x = randomSignal ((size_t) n, seed);
        const auto bins = forward (fft, x);
        const auto ref = directDft (x);
        const double bound = roundingBound (x);

        double worst = 0;
        for (int k = 0; k <= n / 2; ++k)
        {
            worst = std::max (worst, std::abs (bins.re[(size_t) k] - (double) ref[(size_t) k].real()));
            worst = std::max (worst, std::abs (bins.im[(size_t) k] - (double) ref[(size_t) k].imag()));
        }
        EXPECT_LT (worst, bound) << "N = " << n;
    }
}

TEST_P (RealFftSizes, InverseOfDirectDftReturnsSignal)
{
    const int n = GetParam();
    RealFft fft (n);
    const auto x = randomSignal ((size_t) n, 3);
    const auto ref = directDft (x);

    // Filled with n/2 + 1 entries per array, the same layout forward produces, taken straight from
    // the reference DFT.
    Bins b;
    for (const auto& v : ref)
    {
        b.re.push_back ((double) v.real());
        b.im.push_back ((double) v.imag());
    }
    const auto y = inverse (fft, b);

    // The inverse divides by N, so the bin-level bound scaled down by sqrt(N) is the matching
    // bound for each output sample.
    const double bound = roundingBound (x) / std::sqrt (double (n));
    for (int j = 0; j < n; ++j)
        ASSERT_NEAR (y[(size_t) j], x[(size_t) j], bound) << "N = " << n << ", j = " << j;
}

INSTANTIATE_TEST_SUITE_P (SmallSizes, RealFftSizes, ::testing::Values (2, 4, 8, 16, 64, 256, 1024));

TEST (RealFft, RoundTripAtEverySizeInUse)
{
    // Seven sizes, 256 to 16384. The tolerance is absolute because every input sample lies within
    // [-1, 1].
    for (int n = 256; n <= 16384; n *= 2)
    {
        RealFft fft (n);
        const auto x = randomSignal ((size_t) n, (unsigned) n);
        const auto y = inverse (fft, forward (fft, x));

        double worst = 0;
        for (int j = 0; j < n; ++j)
            worst = std::max (worst, std::abs (y[(size_t) j] - x[(size_t) j]));
        EXPECT_LT (worst, 4.0 * std::log2 (double (n)) * std::numeric_limits<double>::epsilon())
            << "N = " << n;
    }
}

TEST (RealFft, LargeSizesMatchDirectSumsAtSampledBins)
{
    for (int n = 2048; n <= 16384; n *= 2)
    {
        RealFft fft (n);
        const auto x = randomSignal ((size_t) n, 11);
        const auto bins = forward (fft, x);
        const double bound = roundingBound (x);

        // The sampled bins cover both ends (DC and Nyquist), the lowest bins, bins around the
        // eighth and quarter points, and n/3, which is not a power-of-two fraction of n.
        for (int k : { 0, 1, 2, 3, 4, 5, 17, 255, n / 8 + 1, n / 4 - 1, n / 3, n / 2 - 1, n / 2 })
        {
            long double sr = 0, si = 0;
            for (int j = 0; j < n; ++j)
            {
                const long double a = twoPi * (long double) (((long long) j * k) % n) / (long double) n;
                sr += x[(size_t) j] * std::cos (a);
                si -= x[(size_t) j] * std::sin (a);
            }
            EXPECT_NEAR (bins.re[(size_t) k], (double) sr, bound) << "N = " << n << ", k = " << k;
            EXPECT_NEAR (bins.im[(size_t) k], (double) si, bound) << "N = " << n << ", k = " << k;
        }
    }
}

TEST (RealFft, LargeSizesInvertASparseSpectrum)
{
    // Bin 0 = c and bin k = a + ib, all others 0: x[j] = (c + 2 (a cos - b sin)(2 pi j k / N)) / N.
    for (int n : { 4096, 8192, 16384 })
    {
        RealFft fft (n);
        // The values are scaled by n so that the output stays near unit size. For n = 4096, k =
        // 1027 and x[j] = 0.5 + 0.5·cos + 1.5·sin of the bin angle.
        const int k = n / 4 + 3;
        const double c = 0.5 * n, a = 0.25 * n, b = -0.75 * n;
        Bins spectrum { std::vector<double> ((size_t) n / 2 + 1, 0.0),
                        std::vector<double> ((size_t) n / 2 + 1, 0.0) };
        spectrum.re[0] = c;
        spectrum.re[(size_t) k] = a;
        spectrum.im[(size_t) k] = b;

        const auto y = inverse (fft, spectrum);
        for (int j = 0; j < n; ++j)
        {
            const double angle = 2.0 * M_PI * double (((long long) j * k) % n) / n;
            const double expected = (c + 2.0 * (a * std::cos (angle) - b * std::sin (angle))) / n;
            ASSERT_NEAR (y[(size_t) j], expected, 1e-13) << "N = " << n << ", j = " << j;
        }
    }
}

TEST (RealFft, SmallestSizeIsSumAndDifference)
{
    RealFft fft (2);
    // For two points, bin 0 is the sum 3 + (-1.25) = 1.75 and bin 1 is the difference 3 - (-1.25)
    // = 4.25, both exact in double.
    const auto b = forward (fft, { 3.0, -1.25 });
    EXPECT_EQ (b.re[0], 1.75);
    EXPECT_EQ (b.re[1], 4.25);
    EXPECT_EQ (b.im[0], 0.0);
    EXPECT_NEAR (b.im[1], 0.0, 1e-15); // sin(pi) in the split table is 1.2e-16, not 0

    const auto y = inverse (fft, b);
    EXPECT_NEAR (y[0], 3.0, 1e-15);
    EXPECT_NEAR (y[1], -1.25, 1e-15);
}

TEST (RealFft, FourAndEightPointsRoundTripToMachinePrecision)
{
    for (int n : { 4, 8 })
    {
        RealFft fft (n);
        const auto x = randomSignal ((size_t) n, 7);
        const auto y = inverse (fft, forward (fft, x));
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR (y[(size_t) j], x[(size_t) j], 1e-15) << "N = " << n;
    }
}

TEST (RealFft, ConstantAndImpulse)
{
    for (int n : { 8, 256, 4096 })
    {
        RealFft fft (n);
        // The tolerance grows with n because the DC bin of a constant signal is the sum of n ones.
        const double tol = 1e-12 * n;

        const auto c = forward (fft, std::vector<double> ((size_t) n, 1.0));
        EXPECT_NEAR (c.re[0], n, tol);
        for (int k = 0; k <= n / 2; ++k)
        {
            if (k > 0)
            {
                ASSERT_NEAR (c.re[(size_t) k], 0.0, tol) << k;
            }
            ASSERT_NEAR (c.im[(size_t) k], 0.0, tol) << k;
        }

        std::vector<double> impulse ((size_t) n, 0.0);
        impulse[0] = 1.0;
        // A unit impulse at sample 0 has a flat spectrum: 1 in every real part and 0 in every
        // imaginary part.
        const auto d = forward (fft, impulse);
        for (int k = 0; k <= n / 2; ++k)
        {
            ASSERT_NEAR (d.re[(size_t) k], 1.0, 1e-15) << k;
            ASSERT_NEAR (d.im[(size_t) k], 0.0, 1e-15) << k;
        }
    }
}

TEST (RealFft, CosineAndSineOnABin)
{
    struct Case
    {
        int n, k;
    };
    const Case cases[] = { { 16, 1 }, { 16, 5 }, { 256, 17 }, { 4096, 1 }, { 4096, 1000 }, { 4096, 2047 } };

    for (const auto& c : cases)
    {
        RealFft fft (c.n);
        std::vector<double> cosine ((size_t) c.n), sine ((size_t) c.n);
        for (int j = 0; j < c.n; ++j)
        {
            // Reducing j·k mod n keeps the angle below 2π. Cases include k = 1, a mid bin, and k =
            // 2047 for n = 4096, just below Nyquist.
            const double a = 2.0 * M_PI * double ((long long) j * c.k % c.n) / c.n;
            cosine[(size_t) j] = std::cos (a);
            sine[(size_t) j] = std::sin (a);
        }

        const double tol = 1e-12 * c.n;
        const auto fc = forward (fft, cosine);
        const auto fs = forward (fft, sine);
        for (int k = 0; k <= c.n / 2; ++k)
        {
            // A cosine on bin k puts n/2 in the real part of that bin only. A sine puts -n/2 in
            // its imaginary part, following the forward sign.
            const double onBin = k == c.k ? c.n / 2.0 : 0.0;
            ASSERT_NEAR (fc.re[(size_t) k], onBin, tol) << c.n << " " << k;
            ASSERT_NEAR (fc.im[(size_t) k], 0.0, tol) << c.n << " " << k;
            ASSERT_NEAR (fs.re[(size_t) k], 0.0, tol) << c.n << " " << k;
            ASSERT_NEAR (fs.im[(size_t) k], -onBin, tol) << c.n << " " << k;
        }
    }
}

TEST (RealFft, TablesHoldBitReversalAndTwiddles)
{
    RealFft fft (16);
    EXPECT_EQ (FftAccess::size (fft), 16);
    EXPECT_EQ (FftAccess::halfSize (fft), 8);
    // The permutation is over halfSize = 8 points, 3 bits each: index 1 (001) maps to 4 (100) and
    // index 3 (011) maps to 6 (110).
    EXPECT_EQ (FftAccess::bitReverse (fft), (std::vector<int> { 0, 4, 2, 6, 1, 5, 3, 7 }));

    // One entry per butterfly position summed over the spans 1, 2 and 4: 1 + 2 + 4 = 7.
    ASSERT_EQ (FftAccess::stageCos (fft).size(), 7u);
    ASSERT_EQ (FftAccess::stageSin (fft).size(), 7u);
    // Spans 1, 2 and 4 at entries 0, 1..2 and 3..6: angles pi f / m.
    const double angles[] = { 0.0, 0.0, M_PI / 2, 0.0, M_PI / 4, M_PI / 2, 3 * M_PI / 4 };
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_NEAR (FftAccess::stageCos (fft)[i], std::cos (angles[i]), 1e-16) << i;
        EXPECT_NEAR (FftAccess::stageSin (fft)[i], std::sin (angles[i]), 1e-16) << i;
    }

    // halfSize + 1 entries holding cos and sin of 2πk/N for k = 0..8.
    ASSERT_EQ (FftAccess::cosTable (fft).size(), 9u);
    for (int k = 0; k <= 8; ++k)
    {
        EXPECT_NEAR (FftAccess::cosTable (fft)[(size_t) k], std::cos (2 * M_PI * k / 16), 1e-16);
        EXPECT_NEAR (FftAccess::sinTable (fft)[(size_t) k], std::sin (2 * M_PI * k / 16), 1e-16);
    }

    RealFft two (2);
    // With halfSize 1 the permutation is trivial, yet the stage table still holds one entry.
    EXPECT_EQ (FftAccess::bitReverse (two), std::vector<int> { 0 });
    EXPECT_EQ (FftAccess::stageCos (two).size(), 1u);
}

TEST (RealFft, ComplexTransformBothDirections)
{
    const int n = 32; // complex length 16
    // RealFft(64) gives halfSize 32, enough room in the working arrays and the permutation table
    // for the 32 complex values in z.
    RealFft fft (2 * n);
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    std::vector<std::complex<double>> z ((size_t) n);
    for (auto& v : z)
        v = { d (rng), d (rng) };

    auto& re = FftAccess::re (fft);
    auto& im = FftAccess::im (fft);
    const auto& bitReverse = FftAccess::bitReverse (fft);
    for (double direction : { -1.0, 1.0 })
    {
        // The input is loaded through the permutation table while the output is read in natural
        // order, so transform expects its input already bit-reversed.
        for (int j = 0; j < n; ++j)
        {
            re[(size_t) bitReverse[(size_t) j]] = z[(size_t) j].real();
            im[(size_t) bitReverse[(size_t) j]] = z[(size_t) j].imag();
        }
        // Neither direction scales: both are compared against plain sums with the exponent sign
        // given by direction.
        FftAccess::transform (fft, direction);

        for (int k = 0; k < n; ++k)
        {
            std::complex<long double> s = 0;
            for (int j = 0; j < n; ++j)
                s += std::complex<long double> (z[(size_t) j]) *
                     std::polar (1.0L, (long double) direction * twoPi * ((j * k) % n) / n);
            EXPECT_NEAR (re[(size_t) k], (double) s.real(), 1e-14) << direction << " " << k;
            EXPECT_NEAR (im[(size_t) k], (double) s.imag(), 1e-14) << direction << " " << k;
        }
    }
}

TEST (RealFft, TransformsAllocateNothing)
{
    for (int n : { 2, 256, 16384 })
    {
        RealFft fft (n);
        const auto x = randomSignal ((size_t) n, 9);
        std::vector<double> re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1), y ((size_t) n);

        // The count covers all three calls, so the test passes only if every working buffer
        // already exists from construction.
        pelr::test::ScopedAllocationCounter allocations;
        fft.forwardReal (x.data(), re.data(), im.data());
        fft.inverseReal (re.data(), im.data(), y.data());
        FftAccess::transform (fft, -1.0);
        EXPECT_EQ (allocations.count(), 0u) << "N = " << n;
    }
}

TEST (RealFft, RefusesSizesThatAreNotPowersOfTwoOfAtLeastTwo)
{
    for (int n : { -8, 0, 1, 3, 6, 12, 1000, 4095 })
    {
        SCOPED_TRACE (n);
#ifdef NDEBUG
        // Refused: an empty transform that writes nothing, rather than tables pointing outside its arrays.
        RealFft fft (n);
        EXPECT_EQ (fft.getSize(), 0);
        EXPECT_EQ (fft.getHalfSize(), 0);

        // Sized for the largest size tried and filled with sentinel values, so any write by the
        // refused transform would show up in the comparisons below.
        std::vector<double> x (4096, 1.0), re (2049, 7.0), im (2049, 7.0);
        fft.forwardReal (x.data(), re.data(), im.data());
        fft.inverseReal (re.data(), im.data(), x.data());
        FftAccess::transform (fft, -1.0);
        EXPECT_EQ (re, std::vector<double> (2049, 7.0));
        EXPECT_EQ (im, std::vector<double> (2049, 7.0));
        EXPECT_EQ (x, std::vector<double> (4096, 1.0));
#else
        // In debug builds construction stops with an assertion whose message contains
        // "power-of-two".
        EXPECT_DEATH (RealFft fft (n), "power-of-two");
#endif
    }
}
