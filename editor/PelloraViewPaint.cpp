#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"
#include "ui/DrawingKit.h"

namespace
{
namespace layout = pelr::ui::layout;

constexpr int numColumns = SpectrumAnalyser::numBands;

/** +6 dB on the plot's top edge, -90 dB on its bottom edge: 96 dB over the plot's 346 units. */
float yForLevel (float db) noexcept
{
    return 72.0f + 346.0f * (6.0f - juce::jlimit (-90.0f, 6.0f, db)) / 96.0f;
}

/** The centre of the j-th of 120 equal columns across the plot. */
float columnX (int j) noexcept
{
    return 24.0f + ((float) j + 0.5f) * 632.0f / (float) numColumns;
}

/** Through the 120 column centres, flat over the outer half-columns to the plot's edges. */
juce::Path combPath (const float* y)
{
    juce::Path path;
    path.preallocateSpace (3 * (numColumns + 2));
    path.startNewSubPath (24.0f, y[0]);

    for (int j = 0; j < numColumns; ++j)
        path.lineTo (columnX (j), y[j]);

    path.lineTo (656.0f, y[numColumns - 1]);
    return path;
}

void strokeCombLine (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width)
{
    g.setColour (colour);
    g.strokePath (path,
                  juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

/** Dashes along a horizontal line from x1 to x2, starting with a whole dash and cutting the last one at x2,
    as line segments of the given thickness. */
void addHorizontalDashes (juce::Path& path, float x1, float x2, float y, float thickness, float dash,
                          float gap)
{
    const double length = (double) x2 - (double) x1;

    if (length < 0.1)
        return;

    for (double p = 0.0;;)
    {
        const double q = p + dash / length;
        path.addLineSegment ({ (float) (x1 + p * length), y, (float) (x1 + std::min (q, 1.0) * length), y },
                             thickness);

        if (q >= 1.0 || q + gap / length >= 1.0)
            break;

        p = q + gap / length;
    }
}

/** Each rectangle filled on its own: given the whole list at once, the software renderer builds one edge table
    across all of them and sorts every row, which costs the 200 % analyser repaint about 1.5 ms more. */
void fillEach (juce::Graphics& g, const juce::RectangleList<float>& rectangles)
{
    for (const auto& r : rectangles)
        g.fillRect (r);
}

/** The analyser frame grown by 3 units: a clip inside it is one of the timer's analyser repaints. */
bool isAnalyserOnly (juce::Rectangle<int> clip) noexcept
{
    return clip.getX() >= 21 && clip.getY() >= 69 && clip.getRight() <= 659 && clip.getBottom() <= 443;
}
} // namespace

void PelloraView::paint (juce::Graphics& g)
{
    palette = shown.darkTheme ? &theme->dark : &theme->light;
    hairline = 1.0f / juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01f);

    const bool analyserOnly = isAnalyserOnly (g.getClipBounds());

    paintGrid (g);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (24, 72, 632, 346);
        paintComb (g);
    }

    if (!analyserOnly)
    {
        paintHeader (g);
        paintAmount (g);
        paintKnob (g, Control::restore, "Restore", layout::knobX[0]);
        paintKnob (g, Control::mix, "Mix", layout::knobX[1]);
        paintKnob (g, Control::output, "Output", layout::knobX[2]);
        paintPill (g, layout::autoGainPill, Control::autoGain, "Auto gain", shown.autoGain, palette->selected,
                   palette->onSelected, theme->label);
        paintShape (g);
        paintCredit (g);
        paintSwitch (g, layout::themeSwitch, Control::theme, shown.darkTheme ? 1 : 0);
        paintLegend (g);
    }

    paintCurve (g);
    paintTooltip (g);
}

void PelloraView::paintGrid (juce::Graphics& g)
{
    const auto& p = *palette;
    const float t = lineWidth (1.0f);

    g.fillAll (p.ground);

    // drawRect strokes inside the rectangle it is given, so grow it by half the width to centre the line.
    g.setColour (p.text);
    g.drawRect (juce::Rectangle<float> (23.25f, 71.25f, 633.5f, 369.5f), 1.5f);

    // The four level lines' dashes, placed as the kit's dashed line places them, in one path: one fill instead
    // of some 420 (one per dash), which saves about 1 ms of each 200 % repaint; the pixels are the same.
    juce::Path dashes;
    dashes.preallocateSpace (4 * 106 * 16);

    for (const float db : { -72.0f, -48.0f, -24.0f, 0.0f })
        addHorizontalDashes (dashes, 24.0f, 656.0f, yForLevel (db), t, 2.0f, 4.0f);

    g.setColour (p.grid);
    g.fillPath (dashes);

    struct FrequencyLine
    {
        double hz;
        bool major;
    };
    static constexpr FrequencyLine lines[] = { { 50.0, false },   { 100.0, true },  { 200.0, false },
                                               { 500.0, false },  { 1000.0, true }, { 2000.0, false },
                                               { 5000.0, false }, { 10000.0, true } };
    static const juce::String labels[] = { "50 Hz", "100", "200", "500", "1k", "2k", "5k", "10k" };

    const auto minorGrid = p.grid.withAlpha ((juce::uint8) 140);

    for (size_t i = 0; i < std::size (lines); ++i)
    {
        const float x = layout::xForFrequency (lines[i].hz);
        pelr::ui::drawLine (g, x, 72.0f, x, 418.0f, lines[i].major ? p.grid : minorGrid, t);
        pelr::ui::drawTextAt (g, theme->value, x, 433.0f, labels[i], p.textMuted, 1);
    }

    pelr::ui::drawLine (g, 24.0f, 418.0f, 656.0f, 418.0f, p.grid, t);
}

void PelloraView::paintComb (juce::Graphics& g)
{
    const auto& p = *palette;
    const auto& analyser = processor.analyser;

    float original[numColumns], result[numColumns];

    for (int j = 0; j < numColumns; ++j)
    {
        result[j] = yForLevel (analyser.resultBands[j]);
        original[j] = yForLevel (analyser.originalBands[j]);
    }

    // Bars reach down to 420 so that the clip, not the bar, makes the plot's bottom edge.
    juce::RectangleList<float> bars;
    bars.ensureStorageAllocated (numColumns);

    for (int j = 0; j < numColumns; ++j)
        if (result[j] < 419.95f && 420.0f - result[j] > 0.0f)
            bars.addWithoutMerging ({ columnX (j) - 1.3f, result[j], 2.6f, 420.0f - result[j] });

    g.setColour (p.body.withAlpha (p.bodyAlpha));
    fillEach (g, bars);

    if (!shown.bypass)
    {
        const float w = shown.delta ? 2.6f : lineWidth (1.0f);
        bars.clear();

        for (int j = 0; j < numColumns; ++j)
            if (result[j] - 0.05f > original[j] && w > 0.0f)
                bars.addWithoutMerging ({ columnX (j) - w / 2.0f, original[j], w, result[j] - original[j] });

        g.setColour (shown.delta ? p.hand : p.removed);
        fillEach (g, bars);

        strokeCombLine (g, combPath (original), p.original, lineWidth (1.0f));
    }

    if (shown.delta && !shown.bypass)
        strokeCombLine (g, combPath (result), p.textMuted, lineWidth (1.0f));
    else
        strokeCombLine (g, combPath (result), p.result, 2.0f);
}
