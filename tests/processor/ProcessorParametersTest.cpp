/*
 * Checks the parameter layout and the values derived from it. It covers ten ranged parameters in a
 * fixed order with their IDs, names, plain ranges, defaults and display texts. It also tests the
 * static text formatters for percent and output dB, and the settings snapshot that turns raw plain
 * values into doubles and flags. ProcessorAccess reaches the raw atomics the snapshot reads, so
 * values between a switch's steps can be stored directly.
 */
#include "ProcessorTestSupport.h"
#include "processor/PelloraProcessor.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

using ProcessorAccess = PelloraProcessorTestAccess;

using pelr::test::parameterOf;
using pelr::test::setPlain;

namespace
{
const std::string minus = "\xe2\x88\x92"; // U+2212 MINUS SIGN

// One row per parameter, in the order getParameters returns them. start, end and interval are in
// plain units, and defaultText is what the parameter shows at its default.
struct ParameterRow
{
    const char* id;
    const char* name;
    float start, end, interval, defaultPlain;
    const char* label;
    const char* defaultText;
};

// The switch rows all have range 0..1 with interval 1, so they hold only 0 or 1 when set through
// the parameter.
const ParameterRow parameterTable[] = {
    { "amount", "Amount", 0.0f, 100.0f, 0.01f, 30.0f, "%", "30%" },
    { "shape", "Shape", 0.0f, 100.0f, 0.01f, 50.0f, "%", "50%" },
    { "restore", "Restore", 0.0f, 100.0f, 0.01f, 0.0f, "%", "0%" },
    { "mix", "Mix", 0.0f, 100.0f, 0.01f, 100.0f, "%", "100%" },
    { "output", "Output", -24.0f, 36.0f, 0.01f, 0.0f, "dB", "0.0 dB" },
    { "autoGain", "Auto gain", 0.0f, 1.0f, 1.0f, 1.0f, "", "On" },
    { "delta", "Delta", 0.0f, 1.0f, 1.0f, 0.0f, "", "Off" },
    { "character", "Character", 0.0f, 1.0f, 1.0f, 0.0f, "", "Clean" },
    { "quality", "Quality", 0.0f, 1.0f, 1.0f, 1.0f, "", "HQ" },
    { "bypass", "Bypass", 0.0f, 1.0f, 1.0f, 0.0f, "", "Off" },
};
} // namespace

TEST (ProcessorParameters, TenParametersInOrderWithTheirRangesDefaultsAndTexts)
{
    PelloraProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 10);

    for (int i = 0; i < 10; ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);

        // Every entry must be a RangedAudioParameter. A failed ASSERT returns from the whole test,
        // so later rows are not checked.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());

        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_EQ (range.skew, 1.0f);

        // The tree's raw value is in plain units, such as 30 for amount, not the normalised 0..1
        // value the host sees.
        EXPECT_EQ (processor.parameters.getRawParameterValue (row.id)->load(), row.defaultPlain);
        EXPECT_EQ (p->getCurrentValueAsText(), row.defaultText);
    }

    // The host's default for Output is a linear mapping of 0 dB within -24..36.
    EXPECT_FLOAT_EQ (parameterOf (processor.parameters, "output").getDefaultValue(), 0.4f);
    // The host's bypass control must be the tree's own "bypass" parameter, not a separate one.
    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter ("bypass"));
}

TEST (ProcessorParameters, ChoiceParametersNameTheirChoices)
{
    PelloraProcessor processor;
    auto& character = parameterOf (processor.parameters, "character");
    auto& quality = parameterOf (processor.parameters, "quality");
    // Normalised 1 is the second choice and 0 the first. With the default texts this gives
    // Clean/Character and Live/HQ.
    EXPECT_EQ (character.getText (1.0f, 100), "Character");
    EXPECT_EQ (quality.getText (0.0f, 100), "Live");
}

TEST (ProcessorParameters, PercentTextRoundsHalvesToEven)
{
    // Halves round to even: 30.5 gives 30, 31.5 gives 32, 2.5 gives 2, 0.5 gives 0 and 99.5 gives
    // 100. Values just below a half, such as 30.49, round down.
    const std::pair<float, const char*> cases[] = {
        { 30.0f, "30%" },  { 30.5f, "30%" },   { 31.5f, "32%" }, { 0.5f, "0%" },     { 99.5f, "100%" },
        { 30.49f, "30%" }, { 99.99f, "100%" }, { 0.0f, "0%" },   { 100.0f, "100%" }, { 2.5f, "2%" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (PelloraProcessor::percentToText (value, 100), text) << value;
}

TEST (ProcessorParameters, OutputTextSignsAndZeroBand)
{
    // Values round to one decimal. Anything that rounds to 0.0, including 0.04, -0.049 and -0.0,
    // shows without a sign. From 0.05 in magnitude, positives get "+" and negatives the minus
    // sign.
    const std::pair<float, std::string> cases[] = {
        { 0.0f, "0.0 dB" },          { 0.04f, "0.0 dB" },           { -0.049f, "0.0 dB" },
        { -0.0f, "0.0 dB" },         { 0.05f, "+0.1 dB" },          { -0.05f, minus + "0.1 dB" },
        { 12.34f, "+12.3 dB" },      { -24.0f, minus + "24.0 dB" }, { 36.0f, "+36.0 dB" },
        { -6.0f, minus + "6.0 dB" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (PelloraProcessor::outputDbToText (value, 100).toStdString(), text) << value;

    // The minus sign is never the ASCII hyphen.
    EXPECT_FALSE (PelloraProcessor::outputDbToText (-3.0f, 100).containsChar ('-'));
}

TEST (ProcessorParameters, ShortMaximumLengthDoesNotShortenTexts)
{
    // A maximum length of 2 is ignored, and the full text comes back.
    EXPECT_EQ (PelloraProcessor::percentToText (100.0f, 2), "100%");
    EXPECT_EQ (PelloraProcessor::outputDbToText (-24.0f, 2).toStdString(), minus + "24.0 dB");

    PelloraProcessor processor;
    auto& output = parameterOf (processor.parameters, "output");
    // The parameter's own getText path takes a normalised value, so 12.34 dB is first mapped into
    // 0..1 and must still read "+12.3 dB" with a limit of 3.
    EXPECT_EQ (output.getText (output.convertTo0to1 (12.34f), 3), "+12.3 dB");
}

TEST (ProcessorParameters, SnapshotReadsPlainValuesAndFlags)
{
    PelloraProcessor processor;
    auto& tree = processor.parameters;

    setPlain (tree, "amount", 42.5f);
    setPlain (tree, "shape", 12.0f);
    setPlain (tree, "restore", 77.0f);
    setPlain (tree, "mix", 64.0f);
    setPlain (tree, "output", -7.5f);
    setPlain (tree, "autoGain", 0.0f);
    setPlain (tree, "delta", 1.0f);
    setPlain (tree, "character", 1.0f);
    setPlain (tree, "quality", 0.0f);
    setPlain (tree, "bypass", 1.0f);

    // Each plain value is read back as a double, and each switch becomes a bool. The snapshot
    // names quality as hq.
    const auto s = processor.snapshotSettings();
    EXPECT_DOUBLE_EQ (s.amount, 42.5);
    EXPECT_DOUBLE_EQ (s.shape, 12.0);
    EXPECT_DOUBLE_EQ (s.restore, 77.0);
    EXPECT_DOUBLE_EQ (s.mix, 64.0);
    EXPECT_DOUBLE_EQ (s.output, -7.5);
    EXPECT_FALSE (s.autoGain);
    EXPECT_TRUE (s.delta);
    EXPECT_TRUE (s.character);
    EXPECT_FALSE (s.hq);
    EXPECT_TRUE (s.bypass);
}

TEST (ProcessorParameters, FlagsAreOnFromOneHalf)
{
    PelloraProcessor processor;

    // Raw values between the steps do not occur through the parameters themselves, so the rule is checked
    // on the raw atomics the snapshot reads.
    const std::pair<float, bool> cases[] = {
        { 0.5f, true }, { 0.49999f, false }, { 1.0f, true }, { 0.0f, false }, { std::nanf (""), false }
    };

    // The flag rule is raw >= 0.5. NaN fails any comparison, so it reads as off.
    for (const auto& [raw, on] : cases)
    {
        using Access = ProcessorAccess;
        // The same raw value goes into all five switch atomics at once, bypassing the parameter's
        // own snapping to 0 or 1.
        for (auto* value : { Access::autoGainValue (processor), Access::deltaValue (processor),
                             Access::characterValue (processor), Access::qualityValue (processor),
                             Access::bypassValue (processor) })
            value->store (raw);

        const auto s = processor.snapshotSettings();
        EXPECT_EQ (s.autoGain, on) << raw;
        EXPECT_EQ (s.delta, on) << raw;
        EXPECT_EQ (s.character, on) << raw;
        EXPECT_EQ (s.hq, on) << raw;
        EXPECT_EQ (s.bypass, on) << raw;
    }
}
