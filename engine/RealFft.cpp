#include "engine/RealFft.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
}

RealFft::RealFft (int n)
    : size (n),
      halfSize (n / 2),
      bitReverse ((size_t) halfSize),
      stageCos ((size_t) std::max (halfSize - 1, 1)),
      stageSin ((size_t) std::max (halfSize - 1, 1)),
      cosTable ((size_t) halfSize + 1),
      sinTable ((size_t) halfSize + 1),
      re ((size_t) halfSize, 0.0),
      im ((size_t) halfSize, 0.0)
{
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

void RealFft::transform (double direction) noexcept
{
    const int n = halfSize;
    double* zr = re.data();
    double* zi = im.data();

    if (n > 1)
    {
        // Span-1 stage: a plain sum and difference, no twiddles.
        for (int i = 0; i < n; i += 2)
        {
            const double ar = zr[i], ai = zi[i], br = zr[i + 1], bi = zi[i + 1];
            zr[i] = ar + br;
            zi[i] = ai + bi;
            zr[i + 1] = ar - br;
            zi[i + 1] = ai - bi;
        }
    }

    if (n < 3)
        return;

    for (int m = 2; m < n; m *= 2)
    {
        const double* wc = stageCos.data() + (m - 1);
        const double* ws = stageSin.data() + (m - 1);

        for (int b = 0; b < n; b += 2 * m)
        {
            double* ar = zr + b;
            double* ai = zi + b;
            double* br = zr + b + m;
            double* bi = zi + b + m;

            for (int i = 0; i < m; ++i)
            {
                const double c = wc[i];
                const double s = direction * ws[i];
                const double tr = c * br[i] - s * bi[i];
                const double ti = c * bi[i] + s * br[i];
                br[i] = ar[i] - tr;
                bi[i] = ai[i] - ti;
                ar[i] = ar[i] + tr;
                ai[i] = ai[i] + ti;
            }
        }
    }
}

void RealFft::forwardReal (const double* x, double* outRe, double* outIm) noexcept
{
    const int n = halfSize;

    for (int j = 0; j < n; ++j)
    {
        const int r = bitReverse[(size_t) j];
        re[(size_t) r] = x[2 * j];
        im[(size_t) r] = x[2 * j + 1];
    }

    transform (-1.0);

    for (int k = 0; k <= n; ++k)
    {
        const int ia = k == n ? 0 : k;
        const int ic = k == 0 ? 0 : n - k;
        const double aRe = re[(size_t) ia], aIm = im[(size_t) ia];
        const double cRe = re[(size_t) ic], cIm = im[(size_t) ic];
        const double l = (aIm + cIm) * 0.5;
        const double m = -(aRe - cRe) * 0.5;
        const double c = cosTable[(size_t) k], s = sinTable[(size_t) k];
        outRe[k] = (aRe + cRe) * 0.5 + c * l + s * m;
        outIm[k] = (aIm - cIm) * 0.5 + c * m - s * l;
    }
}

void RealFft::inverseReal (const double* inRe, const double* inIm, double* y) noexcept
{
    const int n = halfSize;

    for (int j = 0; j < n; ++j)
    {
        const double aRe = inRe[j], aIm = inIm[j];
        const double cRe = inRe[n - j], cIm = inIm[n - j];
        const double g = (aIm + cIm) * 0.5;
        const double h = (aRe - cRe) * 0.5;
        const double c = cosTable[(size_t) j], s = sinTable[(size_t) j];
        const int r = bitReverse[(size_t) j];
        re[(size_t) r] = (aRe + cRe) * 0.5 - (c * g + s * h);
        im[(size_t) r] = (aIm - cIm) * 0.5 + c * h - s * g;
    }

    transform (1.0);

    const double scale = 1.0 / n;
    for (int j = 0; j < n; ++j)
    {
        y[2 * j] = re[(size_t) j] * scale;
        y[2 * j + 1] = im[(size_t) j] * scale;
    }
}
