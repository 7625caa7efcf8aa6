#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

/** The view's fixed geometry, in its own 960 by 600 units (origin top left, y down). Every painter, hit test
    and accessibility region takes its positions from here. */
namespace pelr::ui::layout
{
/** log2(1000) in single precision: the octaves from 20 Hz to 20 kHz across the plot. */
inline const float plotOctaves = static_cast<float> (std::log2 (1000.0));

inline const juce::Rectangle<float> analyserFrame { 24.0f, 72.0f, 632.0f, 368.0f };
inline const juce::Rectangle<float> plot { 24.0f, 72.0f, 632.0f, 346.0f };
inline const juce::Rectangle<float> autoGainPill { 852.0f, 504.0f, 80.0f, 24.0f };
inline const juce::Rectangle<float> deltaPill { 820.0f, 12.0f, 72.0f, 32.0f };
inline const juce::Rectangle<float> shapeSlider { 108.0f, 496.0f, 464.0f, 36.0f };

constexpr float bypassX = 920.0f, bypassY = 28.0f, bypassRadius = 18.0f;
constexpr float amountX = 808.0f, amountY = 222.0f, amountRadius = 106.0f;
constexpr float knobX[3] = { 724.0f, 808.0f, 892.0f }; ///< Restore, Mix, Output
constexpr float knobY = 428.0f, knobRadius = 32.0f;

/** The Shape slider's value track: x 120 is all Harmonics (0 %), x 560 all Body (100 %). */
constexpr float shapeTrackStart = 120.0f, shapeTrackEnd = 560.0f;

/** A segmented switch of two segments side by side. */
struct Switch
{
    struct Segment
    {
        const char* label;
        float width;
    };

    float x, y, height;
    Segment segments[2];

    /** Segment i's rectangle; any index other than 0 counts as segment 1. */
    juce::Rectangle<float> segmentBounds (int index) const noexcept
    {
        return index == 0 ? juce::Rectangle<float> { x, y, segments[0].width, height }
                          : juce::Rectangle<float> { x + segments[0].width, y, segments[1].width, height };
    }

    juce::Rectangle<float> bounds() const noexcept
    {
        return { x, y, segments[0].width + segments[1].width, height };
    }
};

inline constexpr Switch characterSwitch {
    472.0f, 12.0f, 32.0f, { { "Clean", 64.0f }, { "Character", 96.0f } }
};
inline constexpr Switch qualitySwitch { 648.0f, 12.0f, 32.0f, { { "Live", 52.0f }, { "HQ", 52.0f } } };
inline constexpr Switch themeSwitch { 848.0f, 562.0f, 24.0f, { { "Light", 44.0f }, { "Dark", 44.0f } } };

/** The square that bounds a circle. */
inline juce::Rectangle<float> circleBounds (float cx, float cy, float r) noexcept
{
    return { cx - r, cy - r, 2.0f * r, 2.0f * r };
}

/** Plot mappings, both ways. */
float xForFrequency (double frequencyHz) noexcept;
float yForAmount (double amount) noexcept;
/** Clamped to 20..20000 Hz. */
double frequencyForX (float x) noexcept;
/** Clamped to 0..2. */
double amountForY (float y) noexcept;
} // namespace pelr::ui::layout
