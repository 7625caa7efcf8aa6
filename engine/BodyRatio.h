#pragma once

#include <algorithm>

/** The law both thinners scale their body cut by: the share of the energy that lies in the body band, from
    lowHz to highHz, mapped to a ratio of 0.7 for none, rising by 1.2 per unit of share and held to 0.7..1.3. */
struct BodyRatio
{
    static constexpr double lowHz = 120.0;
    static constexpr double highHz = 600.0;

    /** The ratio for bodyShare, the body band's energy over the whole energy. */
    static double of (double bodyShare) noexcept { return std::clamp (bodyShare * 1.2 + 0.7, 0.7, 1.3); }
};
