#pragma once

#include "engine/ThinningCurve.h"

#include <cstddef>
#include <initializer_list>

namespace pelr::test
{
/** A curve whose used points are exactly the given ones, in order. */
inline ThinningCurve curveOf (std::initializer_list<CurvePoint> points)
{
    ThinningCurve c;
    for (const auto& p : points)
        c.points[(std::size_t) c.numPoints++] = p;
    return c;
}
} // namespace pelr::test
