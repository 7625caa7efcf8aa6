#include "engine/RealFft.h"

#include "engine/dsp/MathConstants.h"
#include "engine/dsp/SimdDispatch.h"

#include <algorithm>
#include <cassert>
#include <cmath>

// The transforms are written for the auto-vectoriser: split real/imaginary arrays, __restrict pointers so
// it need not fear overlap, the direction as a template flag, and stages fused in pairs so each value is
// loaded and stored once per two stages. The same source is compiled twice: for the baseline instruction
// set and, on x86 with GCC or Clang, for AVX2 with FMA, picked at run time when the processor has both.
// Both do the same butterflies with the same tables; they differ only in rounding (FMA rounds once).

/** The object's tables and work arrays as plain pointers for the kernels. */
struct RealFftArrays
{
    int n; // complex length, halfSize
    const int* bitReverse;
    const double* stageCos;
    const double* stageSin;
    const double* cosTable;
    const double* sinTable;
    double* zr;
    double* zi;
};

namespace
{
using pelr::dsp::pi;

// A twiddle w = c + i d s times b, for direction d = -1 (forward) or +1 (inverse). The sign goes into
// the expression rather than into s: negation is exact, so this is the same arithmetic as w = c + i d s.
template <bool inverse> PELLORA_KERNEL double twiddledRe (double c, double s, double br, double bi) noexcept
{
    return inverse ? c * br - s * bi : c * br + s * bi;
}

template <bool inverse> PELLORA_KERNEL double twiddledIm (double c, double s, double br, double bi) noexcept
{
    return inverse ? c * bi + s * br : c * bi - s * br;
}

/** The span-1 and span-2 stages of four consecutive values; the span-2 twiddles 1 and -+i are exact. */
template <bool inverse> PELLORA_KERNEL void firstTwoStages (double* r, double* i) noexcept
{
    const double r0 = r[0] + r[1], i0 = i[0] + i[1];
    const double r1 = r[0] - r[1], i1 = i[0] - i[1];
    const double r2 = r[2] + r[3], i2 = i[2] + i[3];
    const double r3 = r[2] - r[3], i3 = i[2] - i[3];

    const double tr = inverse ? -i3 : i3;
    const double ti = inverse ? r3 : -r3;

    r[0] = r0 + r2;
    i[0] = i0 + i2;
    r[2] = r0 - r2;
    i[2] = i0 - i2;
    r[1] = r1 + tr;
    i[1] = i1 + ti;
    r[3] = r1 - tr;
    i[3] = i1 - ti;
}

/** m butterflies of one stage: t = w b; b = a - t; a = a + t. */
template <bool inverse>
PELLORA_KERNEL void butterflies (double* __restrict ar, double* __restrict ai, double* __restrict br,
                                 double* __restrict bi, const double* __restrict wc,
                                 const double* __restrict ws, int m) noexcept
{
    for (int k = 0; k < m; ++k)
    {
        const double tr = twiddledRe<inverse> (wc[k], ws[k], br[k], bi[k]);
        const double ti = twiddledIm<inverse> (wc[k], ws[k], br[k], bi[k]);
        const double xr = ar[k], xi = ai[k];
        br[k] = xr - tr;
        bi[k] = xi - ti;
        ar[k] = xr + tr;
        ai[k] = xi + ti;
    }
}

/** Stages m and 2m over one block of 4m values, kept in registers between the two: the same butterflies
    as two passes, with half the loads and stores. Of the block's quarters q0..q3, stage m pairs q0 with
    q1 and q2 with q3 (twiddles w1), stage 2m pairs q0 with q2 (twiddles w2) and q1 with q3 (w2 + m). */
template <bool inverse>
PELLORA_KERNEL void
butterflyPairs (double* __restrict r0, double* __restrict r1, double* __restrict r2, double* __restrict r3,
                double* __restrict i0, double* __restrict i1, double* __restrict i2, double* __restrict i3,
                const double* __restrict w1c, const double* __restrict w1s, const double* __restrict w2c,
                const double* __restrict w2s, int m) noexcept
{
    for (int k = 0; k < m; ++k)
    {
        const double c1 = w1c[k], s1 = w1s[k];

        double tr = twiddledRe<inverse> (c1, s1, r1[k], i1[k]);
        double ti = twiddledIm<inverse> (c1, s1, r1[k], i1[k]);
        const double a0r = r0[k] + tr, a0i = i0[k] + ti;
        const double a1r = r0[k] - tr, a1i = i0[k] - ti;

        tr = twiddledRe<inverse> (c1, s1, r3[k], i3[k]);
        ti = twiddledIm<inverse> (c1, s1, r3[k], i3[k]);
        const double a2r = r2[k] + tr, a2i = i2[k] + ti;
        const double a3r = r2[k] - tr, a3i = i2[k] - ti;

        tr = twiddledRe<inverse> (w2c[k], w2s[k], a2r, a2i);
        ti = twiddledIm<inverse> (w2c[k], w2s[k], a2r, a2i);
        r0[k] = a0r + tr;
        i0[k] = a0i + ti;
        r2[k] = a0r - tr;
        i2[k] = a0i - ti;

        tr = twiddledRe<inverse> (w2c[k + m], w2s[k + m], a3r, a3i);
        ti = twiddledIm<inverse> (w2c[k + m], w2s[k + m], a3r, a3i);
        r1[k] = a1r + tr;
        i1[k] = a1i + ti;
        r3[k] = a1r - tr;
        i3[k] = a1i - ti;
    }
}

/** Every stage from span 4 up, on data whose span-1 and span-2 stages are done (n >= 4). */
template <bool inverse> PELLORA_KERNEL void laterStages (const RealFftArrays& a) noexcept
{
    const int n = a.n;
    double* zr = a.zr;
    double* zi = a.zi;
    int m = 4;

    // An odd number of remaining stages: span 4 runs alone so that the rest pair up.
    int stages = 0;
    for (int s = m; s < n; s *= 2)
        ++stages;
    if (stages % 2 == 1)
    {
        for (int b = 0; b < n; b += 2 * m)
            butterflies<inverse> (zr + b, zi + b, zr + b + m, zi + b + m, a.stageCos + m - 1,
                                  a.stageSin + m - 1, m);
        m *= 2;
    }

    for (; m < n; m *= 4)
        for (int b = 0; b < n; b += 4 * m)
            butterflyPairs<inverse> (zr + b, zr + b + m, zr + b + 2 * m, zr + b + 3 * m, zi + b, zi + b + m,
                                     zi + b + 2 * m, zi + b + 3 * m, a.stageCos + m - 1, a.stageSin + m - 1,
                                     a.stageCos + 2 * m - 1, a.stageSin + 2 * m - 1, m);
}

/** The whole complex transform in place on data in bit-reversed order. */
template <bool inverse> PELLORA_KERNEL void complexTransform (const RealFftArrays& a) noexcept
{
    double* zr = a.zr;
    double* zi = a.zi;
    if (a.n == 2)
    {
        const double ar = zr[0], ai = zi[0];
        zr[0] = ar + zr[1];
        zi[0] = ai + zi[1];
        zr[1] = ar - zr[1];
        zi[1] = ai - zi[1];
    }
    if (a.n < 4)
        return;

    for (int j = 0; j < a.n; j += 4)
        firstTwoStages<inverse> (zr + j, zi + j);
    laterStages<inverse> (a);
}

/** Bin k of the real signal from A = Z[k] and C = Z[n - k] of the packed spectrum and the split table
    entries c, s of k: the even part (A + conj C)/2 plus the odd part (A - conj C)/2i turned by k. */
PELLORA_KERNEL void splitBin (double aRe, double aIm, double cRe, double cIm, double c, double s, double& xRe,
                              double& xIm) noexcept
{
    const double l = (aIm + cIm) * 0.5;
    const double m = -(aRe - cRe) * 0.5;
    xRe = (aRe + cRe) * 0.5 + c * l + s * m;
    xIm = (aIm - cIm) * 0.5 + c * m - s * l;
}

/** Bins 1..n-1 of the split. */
PELLORA_KERNEL void splitBins (const double* __restrict zr, const double* __restrict zi,
                               const double* __restrict ct, const double* __restrict st,
                               double* __restrict outRe, double* __restrict outIm, int n) noexcept
{
    for (int k = 1; k < n; ++k)
        splitBin (zr[k], zi[k], zr[n - k], zi[n - k], ct[k], st[k], outRe[k], outIm[k]);
}

/** The packed value that bin j (with its partner n - j) contributes, the inverse of the split. */
PELLORA_KERNEL void unsplitBin (const RealFftArrays& a, const double* inRe, const double* inIm, int j,
                                double& zr, double& zi) noexcept
{
    const double aRe = inRe[j], aIm = inIm[j];
    const double cRe = inRe[a.n - j], cIm = inIm[a.n - j];
    const double g = (aIm + cIm) * 0.5;
    const double h = (aRe - cRe) * 0.5;
    const double c = a.cosTable[j], s = a.sinTable[j];
    zr = (aRe + cRe) * 0.5 - (c * g + s * h);
    zi = (aIm - cIm) * 0.5 + c * h - s * g;
}

/** Start of the g-th group of four positions to gather (n >= 4). Bit reversal turns a position's top two
    bits into its bottom two, so taking one group from each quarter in turn makes the sources of four
    successive groups four runs of four neighbours: each source cache line is read once rather than four
    times far apart, where power-of-two strides also crowd the same cache sets. That pays once the arrays
    outgrow the first-level cache; below, plain order is faster. */
PELLORA_KERNEL int gatherGroupStart (int g, int n) noexcept
{
    constexpr int blockedFrom = 4096;
    return n < blockedFrom ? 4 * g : (g % 4) * (n / 4) + (g / 4) * 4;
}

PELLORA_KERNEL void forwardKernel (const RealFftArrays& a, const double* x, double* outRe,
                                   double* outIm) noexcept
{
    const int n = a.n;
    double* zr = a.zr;
    double* zi = a.zi;

    if (n >= 4)
    {
        // Bit reversal is its own inverse, so gathering z[j] = x[rev j] gives the same order as
        // scattering, and each group of four goes straight through the first two stages.
        for (int g = 0; g < n / 4; ++g)
        {
            const int j = gatherGroupStart (g, n);
            for (int q = 0; q < 4; ++q)
            {
                const int r = a.bitReverse[j + q];
                zr[j + q] = x[2 * r];
                zi[j + q] = x[2 * r + 1];
            }
            firstTwoStages<false> (zr + j, zi + j);
        }
        laterStages<false> (a);
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            zr[a.bitReverse[j]] = x[2 * j];
            zi[a.bitReverse[j]] = x[2 * j + 1];
        }
        complexTransform<false> (a);
    }

    // Bins 0 and n both pair Z[0] with itself.
    splitBin (zr[0], zi[0], zr[0], zi[0], a.cosTable[0], a.sinTable[0], outRe[0], outIm[0]);
    splitBin (zr[0], zi[0], zr[0], zi[0], a.cosTable[n], a.sinTable[n], outRe[n], outIm[n]);
    splitBins (zr, zi, a.cosTable, a.sinTable, outRe, outIm, n);
}

PELLORA_KERNEL void inverseKernel (const RealFftArrays& a, const double* inRe, const double* inIm,
                                   double* y) noexcept
{
    const int n = a.n;
    double* zr = a.zr;
    double* zi = a.zi;

    if (n >= 4)
    {
        // Position p of the bit-reversed sequence takes bin rev p; groups of four then run the first
        // two stages at once.
        for (int g = 0; g < n / 4; ++g)
        {
            const int p = gatherGroupStart (g, n);
            for (int q = 0; q < 4; ++q)
                unsplitBin (a, inRe, inIm, a.bitReverse[p + q], zr[p + q], zi[p + q]);
            firstTwoStages<true> (zr + p, zi + p);
        }
        laterStages<true> (a);
    }
    else
    {
        for (int j = 0; j < n; ++j)
            unsplitBin (a, inRe, inIm, j, zr[a.bitReverse[j]], zi[a.bitReverse[j]]);
        complexTransform<true> (a);
    }

    const double scale = 1.0 / n; // n is a power of two: the same as dividing by n
    for (int j = 0; j < n; ++j)
    {
        y[2 * j] = zr[j] * scale;
        y[2 * j + 1] = zi[j] * scale;
    }
}

// Entry points, one set per instruction set.

void forwardBaseline (const RealFftArrays& a, const double* x, double* outRe, double* outIm) noexcept
{
    forwardKernel (a, x, outRe, outIm);
}

void inverseBaseline (const RealFftArrays& a, const double* inRe, const double* inIm, double* y) noexcept
{
    inverseKernel (a, inRe, inIm, y);
}

template <bool inverse> void transformBaseline (const RealFftArrays& a) noexcept
{
    complexTransform<inverse> (a);
}

#if PELLORA_HAS_AVX2_DISPATCH
PELLORA_TARGET_AVX2_FMA void forwardWide (const RealFftArrays& a, const double* x, double* outRe,
                                          double* outIm) noexcept
{
    forwardKernel (a, x, outRe, outIm);
}

PELLORA_TARGET_AVX2_FMA void inverseWide (const RealFftArrays& a, const double* inRe, const double* inIm,
                                          double* y) noexcept
{
    inverseKernel (a, inRe, inIm, y);
}

template <bool inverse> PELLORA_TARGET_AVX2_FMA void transformWide (const RealFftArrays& a) noexcept
{
    complexTransform<inverse> (a);
}
#endif
} // namespace

namespace
{
bool isPowerOfTwoOfAtLeastTwo (int n) noexcept
{
    return n >= 2 && (n & (n - 1)) == 0;
}
} // namespace

RealFft::RealFft (int n)
    : size (isPowerOfTwoOfAtLeastTwo (n) ? n : 0), halfSize (size / 2), bitReverse ((size_t) halfSize),
      stageCos ((size_t) std::max (halfSize - 1, 1)), stageSin ((size_t) std::max (halfSize - 1, 1)),
      cosTable ((size_t) halfSize + 1), sinTable ((size_t) halfSize + 1), re ((size_t) halfSize, 0.0),
      im ((size_t) halfSize, 0.0)
{
    // Any other length would make the bit-reversal table point outside the work arrays.
    assert (isPowerOfTwoOfAtLeastTwo (n) && "RealFft needs a power-of-two size of at least 2");
    if (size == 0)
        return;

    int bits = 0;
    while ((1 << bits) < halfSize)
        ++bits;

    for (int j = 0; j < halfSize; ++j)
    {
        int r = 0;
        for (int k = 0; k < bits; ++k)
            if (j & (1 << k))
                r |= 1 << (bits - 1 - k);
        bitReverse[(size_t) j] = r;
    }

    if (halfSize <= 1)
    {
        stageCos[0] = 1.0;
        stageSin[0] = 0.0;
    }

    for (int m = 1; m < halfSize; m *= 2)
        for (int f = 0; f < m; ++f)
        {
            stageCos[(size_t) (m - 1 + f)] = std::cos (pi * f / m);
            stageSin[(size_t) (m - 1 + f)] = std::sin (pi * f / m);
        }

    for (int k = 0; k <= halfSize; ++k)
    {
        cosTable[(size_t) k] = std::cos (2.0 * pi * k / size);
        sinTable[(size_t) k] = std::sin (2.0 * pi * k / size);
    }
}

RealFftArrays RealFft::arrays() noexcept
{
    return { halfSize,        bitReverse.data(), stageCos.data(), stageSin.data(),
             cosTable.data(), sinTable.data(),   re.data(),       im.data() };
}

void RealFft::transform (double direction) noexcept
{
    if (halfSize == 0)
        return;
    const auto a = arrays();
#if PELLORA_HAS_AVX2_DISPATCH
    if (pelr::dsp::cpuHasAvx2AndFma())
    {
        direction < 0.0 ? transformWide<false> (a) : transformWide<true> (a);
        return;
    }
#endif
    direction < 0.0 ? transformBaseline<false> (a) : transformBaseline<true> (a);
}

void RealFft::forwardReal (const double* x, double* outRe, double* outIm) noexcept
{
    if (halfSize == 0)
        return;
    const auto a = arrays();
#if PELLORA_HAS_AVX2_DISPATCH
    if (pelr::dsp::cpuHasAvx2AndFma())
        return forwardWide (a, x, outRe, outIm);
#endif
    forwardBaseline (a, x, outRe, outIm);
}

void RealFft::inverseReal (const double* inRe, const double* inIm, double* y) noexcept
{
    if (halfSize == 0)
        return;
    const auto a = arrays();
#if PELLORA_HAS_AVX2_DISPATCH
    if (pelr::dsp::cpuHasAvx2AndFma())
        return inverseWide (a, inRe, inIm, y);
#endif
    inverseBaseline (a, inRe, inIm, y);
}
