/*
 * Builds the editor's display strings: a help tooltip for each control, the state line, readouts
 * for curve points and knob values, word wrapping for tooltips, and frequency and decibel
 * formatting. The member texts read the view's shown snapshot, note and curve, while the static
 * formatters take plain numbers and are reused by the readouts.
 */
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

#include <cmath>

namespace
{
/** The tooltip's line length in characters: its text width over the mean glyph width of its font. */
constexpr int wrapColumns = 32;
} // namespace

// Rounds to the nearest whole number before adding the sign, so 12.6 shows as "13%".
juce::String percentText (float value)
{
    return juce::String (juce::roundToInt (value)) + "%";
}

juce::String PelloraView::helpText (Hit h)
{
    // For the two-option controls (character, quality, theme), index 0 picks the first option's
    // text and any other index the second; every other control ignores the index.
    const bool first = h.index == 0;

    switch (h.control)
    {
        case Control::amount:
            return "How much thinner. The curve scales it at each frequency.";
        case Control::restore:
            return "Undoes soft clipping. Clean only undoes what it finds. Character goes further, lifting "
                   "attacks.";
        case Control::mix:
            return "How much of the thinned sound you hear against the original.";
        case Control::output:
            return "The level after everything else.";
        case Control::shape:
            return "Harmonics takes out overtones. Body takes out weight.";
        case Control::autoGain:
            return "Keeps the level steady, so thinner doesn't just mean quieter.";
        case Control::delta:
            return "Hear only what's being removed.";
        case Control::bypass:
            return "Hear the track untouched.";
        case Control::character:
            return first ? "Clean: transparent, for fixing." : "Character: goes further, for effect.";
        case Control::quality:
            return first ? "Live: no latency. The curve is applied smoothed."
                         : "HQ: full resolution. Adds latency.";
        case Control::theme:
            return first ? "A paper window." : "An ink window, for a dark room.";
        case Control::curvePoint:
            return "Drag to move. Scroll to change its width. Double-click to remove.";
        case Control::plot:
            return "Double-click to add a point, up to six.";
        case Control::none:
            break;
    }

    // Control::none and any value not listed get an empty tooltip.
    return {};
}

// The checks run in priority order: bypass hides delta, delta hides any note, and a note hides the
// quality message.
juce::String PelloraView::stateLineText() const
{
    if (shown.bypass)
        return "Bypassed";

    if (shown.delta)
        return "Delta: you hear only what's removed";

    if (note.isNotEmpty())
        return note;

    // Quality 1 shows no state line; every other value reports the smoothed Live curve.
    if (shown.quality == 1)
        return {};

    return "Live: the applied curve is smoothed";
}

juce::String PelloraView::pointReadoutText (int index) const
{
    // An index outside the current points yields an empty readout instead of reading past
    // numPoints.
    if (index < 0 || index >= curve.numPoints)
        return {};

    const auto& point = curve.points[(size_t) index];
    // The amount is stored as a fraction, so 0.25 shows as "25%"; the width keeps one decimal,
    // such as "1.5 oct".
    return frequencyText (point.freq) + "  " + juce::String (juce::roundToInt (100.0 * point.amount)) +
           "%  " + juce::String (point.width, 1) + " oct";
}

juce::String PelloraView::valueText (Control c) const
{
    switch (c)
    {
        case Control::amount:
            return percentText (shown.amount);
        case Control::restore:
            return percentText (shown.restore);
        case Control::mix:
            return percentText (shown.mix);
        case Control::shape:
            return percentText (shown.shape);
        case Control::output:
            return decibelText (shown.output);
        // Controls without a numeric readout return an empty string.
        default:
            break;
    }

    return {};
}

juce::StringArray PelloraView::wrapText (const juce::String& text)
{
    juce::StringArray words;
    words.addTokens (text, " ", "");

    juce::StringArray lines;
    juce::String line;

    for (const auto& word : words)
    {
        // The trim drops the leading space that appears while the line is still empty.
        const auto candidate = (line + " " + word).trim();

        // A line of 28 characters plus " word" reaches 33, so it is closed and "word" starts the
        // next one. A single word longer than wrapColumns is never split and stays on a line of
        // its own.
        if (candidate.length() > wrapColumns && line.isNotEmpty())
        {
            lines.add (line);
            line = word;
        }
        else
        {
            line = candidate;
        }
    }

    if (line.isNotEmpty())
        lines.add (line);

    return lines;
}

juce::String PelloraView::frequencyText (double hz)
{
    // Below 1 kHz the value is shown in whole hertz: 440.4 gives "440 Hz".
    if (hz < 1000.0)
        return juce::String (juce::roundToInt (hz)) + " Hz";

    // 9950 Hz and up would print as "10.0 kHz": from there on whole kilohertz.
    if (hz < 9950.0)
        return juce::String (hz / 1000.0, 1) + " kHz";

    // From 9950 Hz up, 12400 Hz gives "12 kHz".
    return juce::String (juce::roundToInt (hz / 1000.0)) + " kHz";
}

juce::String PelloraView::decibelText (float db)
{
    // Rounding to a tenth before choosing the sign keeps -0.04 from printing as a negative zero;
    // it shows as "0.0 dB" with no sign.
    const float c = std::roundf (db * 10.0f) / 10.0f;

    juce::String sign;
    if (c > 0.0f)
        sign = "+";
    else if (c < 0.0f)
        sign = minusSign;

    return sign + juce::String (std::abs (c), 1) + " dB";
}
