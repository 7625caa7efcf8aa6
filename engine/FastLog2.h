#pragma once

#include <cstdint>
#include <cstring>

/** Fast base-2 logarithm of a positive double, error below 2e-6.
    Splits x into exponent and mantissa m in [1, 2) and evaluates log2 m by the atanh series
    2/ln2 * (t + t^3/3 + ... + t^9/9) with t = (m - 1)/(m + 1). The sign bit is ignored. */
inline double fastLog2 (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);

    const int e = int ((bits >> 52) & 0x7ff) - 1023;
    const std::uint64_t mantissaBits = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
    double m;
    std::memcpy (&m, &mantissaBits, sizeof m);

    const double t = (m - 1.0) / (m + 1.0);
    const double t2 = t * t;
    const double series =
        t * (1.0 + t2 * (1.0 / 3.0 + t2 * (1.0 / 5.0 + t2 * (1.0 / 7.0 + t2 * (1.0 / 9.0)))));
    return e + 2.8853900817779268 * series;
}

/** 10 log10 2: turns fastLog2 of a power into decibels. */
constexpr double dbPerLog2Power = 3.010299956639812;
