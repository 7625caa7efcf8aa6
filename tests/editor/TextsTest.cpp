/*
 * Checks the view's text output: how frequencies, decibels and percentages are formatted, the
 * readout of a curve point, the state line and control values, the help sentences and the wrapping
 * of text into lines. The fixture tests set the view's shown snapshot, note and curve through the
 * test access and then read the texts back, so no painting or processing takes part. The free
 * tests call the view's static formatters directly.
 */
#include "ViewTestAccess.h"
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"
#include "support/TestCurves.h"

#include <gtest/gtest.h>

using Control = PelloraView::Control;

namespace
{
/** U+2212 written out as its UTF-8 bytes, so the test does not lean on the code's own constant. */
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");

struct TextsTest : ::testing::Test
{
    // The processor is declared before the view because members are built in declaration order and
    // the view is built with a reference to the processor.
    PelloraProcessor processor;
    PelloraView view { processor };
};
} // namespace

TEST (Texts, NumberFormats)
{
    struct Case
    {
        double hz;
        const char* text;
    };
    // Below 1 kHz the text is whole hertz, so 999.6 becomes "1000 Hz" rather than "1.0 kHz". From
    // 1 kHz it shows kHz with one decimal, and from 9950 Hz whole kHz. Exact halves go to the even
    // neighbour: 62.5 gives 62, 12500 gives 12 kHz and 13500 gives 14 kHz.
    for (const auto c :
         { Case { 56.4, "56 Hz" }, Case { 999.4, "999 Hz" }, Case { 999.6, "1000 Hz" },
           Case { 20.0, "20 Hz" }, Case { 62.5, "62 Hz" }, Case { 1000.0, "1.0 kHz" },
           Case { 1234.0, "1.2 kHz" }, Case { 9949.0, "9.9 kHz" }, Case { 9950.0, "10 kHz" },
           Case { 12500.0, "12 kHz" }, Case { 13500.0, "14 kHz" }, Case { 20000.0, "20 kHz" } })
    {
        SCOPED_TRACE (c.hz);
        EXPECT_EQ (PelloraView::frequencyText (c.hz), juce::String (c.text));
    }

    struct DbCase
    {
        float db;
        juce::String text;
    };
    // A sign appears only when the rounded value is not zero, so -0.0, ±0.04 and -0.0 all give
    // "0.0 dB" while ±0.05 gives "+0.1" or a minus sign before "0.1". Here -6.25 rounds away from
    // zero to 6.3.
    for (const auto& c :
         { DbCase { 0.0f, "0.0 dB" }, DbCase { -0.0f, "0.0 dB" }, DbCase { -0.04f, "0.0 dB" },
           DbCase { 0.04f, "0.0 dB" }, DbCase { 3.04f, "+3.0 dB" }, DbCase { -6.25f, minus + "6.3 dB" },
           DbCase { 6.25f, "+6.3 dB" }, DbCase { 36.0f, "+36.0 dB" }, DbCase { -24.0f, minus + "24.0 dB" },
           DbCase { 0.05f, "+0.1 dB" }, DbCase { -0.05f, minus + "0.1 dB" } })
    {
        SCOPED_TRACE (c.db);
        const auto text = PelloraView::decibelText (c.db);
        EXPECT_EQ (text, c.text);
        // Negative levels must use U+2212 rather than an ASCII hyphen in every case.
        EXPECT_FALSE (text.containsChar ('-'));
    }

    struct PercentCase
    {
        float value;
        const char* text;
    };
    // Halves go to the even whole number (30.5 gives 30 and 31.5 gives 32), and 99.99 rounds up to
    // "100%".
    for (const auto c :
         { PercentCase { 30.5f, "30%" }, PercentCase { 31.5f, "32%" }, PercentCase { 99.99f, "100%" },
           PercentCase { 0.0f, "0%" }, PercentCase { 30.0f, "30%" }, PercentCase { 0.4f, "0%" } })
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (percentText (c.value), juce::String (c.text));
    }
}

TEST_F (TextsTest, PointReadout)
{
    // Each point is given as frequency in hertz, amount and width in octaves.
    PelloraViewTestAccess::curve (view) = pelr::test::curveOf (
        { { 1234.0, 1.5, 1.0 }, { 80.0, 0.005, 4.0 }, { 20000.0, 2.0, 0.3 }, { 999.6, 0.02, 2.26 } });

    struct Case
    {
        int index;
        const char* text;
    };
    // The readout joins frequency, amount times 100 as a percentage and width to one decimal,
    // separated by two spaces. For example 0.005 gives 0.5, which shows as "0%", and 2.26 shows as
    // "2.3 oct". Index 4 is past the four points, and 6 and -1 lie outside the six slots, so all
    // three give an empty string.
    for (const auto c : { Case { 0, "1.2 kHz  150%  1.0 oct" }, Case { 1, "80 Hz  0%  4.0 oct" },
                          Case { 2, "20 kHz  200%  0.3 oct" }, Case { 3, "1000 Hz  2%  2.3 oct" },
                          Case { 4, "" }, Case { 6, "" }, Case { -1, "" } })
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (view.pointReadoutText (c.index), juce::String (c.text));
    }
}

TEST_F (TextsTest, StateLineAndValues)
{
    auto& shown = PelloraViewTestAccess::shown (view);
    auto& note = PelloraViewTestAccess::note (view);

    struct Case
    {
        bool bypass, delta;
        int quality;
        const char* note;
        const char* text;
    };
    // The cases fix a priority. Bypass wins over delta, delta wins over the note, and the note
    // wins over the Live message that quality 0 shows. Quality 1 with an empty note leaves the
    // line empty.
    for (const auto c :
         { Case { true, true, 0, "Six points is the most", "Bypassed" },
           Case { false, true, 1, "Six points is the most", "Delta: you hear only what's removed" },
           Case { false, false, 1, "Six points is the most", "Six points is the most" },
           Case { false, false, 0, "Six points is the most", "Six points is the most" },
           Case { false, false, 1, "", "" },
           Case { false, false, 0, "", "Live: the applied curve is smoothed" } })
    {
        SCOPED_TRACE (c.text);
        shown.bypass = c.bypass;
        shown.delta = c.delta;
        shown.quality = c.quality;
        note = c.note;
        EXPECT_EQ (view.stateLineText(), juce::String (c.text));
    }

    // Restore is set to zero so that its value is checked at the lower end of the range.
    shown.amount = 30.5f;
    shown.restore = 0.0f;
    shown.mix = 55.4f;
    shown.shape = 31.5f;
    shown.output = -6.25f;

    struct ValueCase
    {
        Control control;
        juce::String text;
    };
    // Percent controls share percentText's rounding, output shares decibelText, and controls
    // without a value (delta, quality, curve point, none) give an empty string.
    for (const auto& c : { ValueCase { Control::amount, "30%" }, ValueCase { Control::restore, "0%" },
                           ValueCase { Control::mix, "55%" }, ValueCase { Control::shape, "32%" },
                           ValueCase { Control::output, minus + "6.3 dB" }, ValueCase { Control::delta, "" },
                           ValueCase { Control::quality, "" }, ValueCase { Control::curvePoint, "" },
                           ValueCase { Control::none, "" } })
    {
        SCOPED_TRACE ((int) c.control);
        EXPECT_EQ (view.valueText (c.control), c.text);
    }
}

TEST (Texts, HelpSentences)
{
    using Hit = PelloraView::Hit;
    struct Case
    {
        Hit hit;
        const char* text;
    };
    // The second number picks a variant only for character, quality and theme. Quality 5 still
    // reads as HQ, which shows that every nonzero index there gives the HQ text.
    const Case cases[] = {
        { { Control::amount, 0 }, "How much thinner. The curve scales it at each frequency." },
        { { Control::restore, 0 },
          "Undoes soft clipping. Clean only undoes what it finds. Character goes further, lifting attacks." },
        { { Control::mix, 0 }, "How much of the thinned sound you hear against the original." },
        { { Control::output, 0 }, "The level after everything else." },
        { { Control::shape, 0 }, "Harmonics takes out overtones. Body takes out weight." },
        { { Control::autoGain, 0 }, "Keeps the level steady, so thinner doesn't just mean quieter." },
        { { Control::delta, 0 }, "Hear only what's being removed." },
        { { Control::bypass, 0 }, "Hear the track untouched." },
        { { Control::character, 0 }, "Clean: transparent, for fixing." },
        { { Control::character, 1 }, "Character: goes further, for effect." },
        { { Control::quality, 0 }, "Live: no latency. The curve is applied smoothed." },
        { { Control::quality, 1 }, "HQ: full resolution. Adds latency." },
        { { Control::quality, 5 }, "HQ: full resolution. Adds latency." },
        { { Control::theme, 0 }, "A paper window." },
        { { Control::theme, 1 }, "An ink window, for a dark room." },
        { { Control::curvePoint, 3 }, "Drag to move. Scroll to change its width. Double-click to remove." },
        { { Control::plot, 0 }, "Double-click to add a point, up to six." },
        { { Control::none, 0 }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.hit.control);
        EXPECT_EQ (PelloraView::helpText (c.hit), juce::String (c.text));
    }
}

TEST (Texts, WrapIsGreedyAt32CodePoints)
{
    const juce::String thirtyTwo = "abcdefghij abcdefghij abcdefghij";        // 32 characters
    const juce::String thirtyThree = "abcdefghij abcdefghij abcdefghijk";     // 33, one break possible
    const juce::String longWord = "abcdefghijabcdefghijabcdefghijabcdefghij"; // 40, no space
    // 32 code points in 33 bytes: the length is counted in characters.
    const juce::String accented = juce::String::fromUTF8 ("abcdefghij abcdefghij abcdefghi\xc3\xa9");

    struct Case
    {
        juce::String text;
        juce::StringArray lines;
    };
    // Wrapping is greedy at 32 code points. Runs of spaces collapse to one space. A word longer
    // than 32 characters stands unbroken on its own line. Empty or all-space text gives no lines
    // at all.
    const Case cases[] = {
        { PelloraView::helpText ({ Control::restore, 0 }),
          juce::StringArray ("Undoes soft clipping. Clean only", "undoes what it finds. Character",
                             "goes further, lifting attacks.") },
        { thirtyTwo, juce::StringArray (thirtyTwo) },
        { thirtyThree, juce::StringArray ("abcdefghij abcdefghij", "abcdefghijk") },
        { "short  words   with    runs", juce::StringArray ("short words with runs") },
        { "a " + longWord + " b", juce::StringArray ("a", longWord, "b") },
        { accented, juce::StringArray (accented) },
        { accented + " x", juce::StringArray (accented, "x") },
        { "", juce::StringArray() },
        { "    ", juce::StringArray() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (PelloraView::wrapText (c.text), c.lines);
    }

    // The first line reaching exactly 32 characters shows that the limit is inclusive.
    const auto restore = PelloraView::wrapText (PelloraView::helpText ({ Control::restore, 0 }));
    ASSERT_EQ (restore.size(), 3);
    EXPECT_EQ (restore[0].length(), 32);
    EXPECT_EQ (restore[1].length(), 31);
}
