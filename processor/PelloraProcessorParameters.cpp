/*
 * Builds the ten host parameters and the text the host shows for their values. Amount, Shape,
 * Restore and Mix come from one percent factory, Output is a decibel float, Auto gain, Delta and
 * Bypass are toggles, and Character and Quality are two-entry choices. The string functions are
 * static, so they can be handed to the attributes as plain function pointers.
 */
#include "processor/PelloraProcessor.h"

#include <cmath>

namespace
{
// Every parameter ID carries this same version number.
constexpr int parameterVersion = 1;
// Both float kinds snap to hundredths, so values move in steps of 0.01 % or 0.01 dB.
constexpr float parameterStep = 0.01f;

// Below this magnitude the Output text would read as a signed zero.
constexpr float outputZeroThreshold = 0.05f;

// U+2212 MINUS SIGN in UTF-8, never the ASCII hyphen.
constexpr const char* minusSignUtf8 = "\xe2\x88\x92";
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout PelloraProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makePercentParameter ("amount", "Amount", 30.0f));
    layout.add (makePercentParameter ("shape", "Shape", 50.0f));
    layout.add (makePercentParameter ("restore", "Restore", 0.0f));
    layout.add (makePercentParameter ("mix", "Mix", 100.0f));

    // Output runs linearly (skew 1) from -24 to +36 dB and starts at 0 dB.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "output", parameterVersion }, "Output",
        juce::NormalisableRange<float> (-24.0f, 36.0f, parameterStep, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("dB").withStringFromValueFunction (
            &outputDbToText)));

    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { "autoGain", parameterVersion }, "Auto gain", true));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "delta", parameterVersion },
                                                            "Delta", false));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "character", parameterVersion }, "Character",
        juce::StringArray { "Clean", "Character" }, 0));
    // Quality starts at index 1, HQ; its changes also reach the processor's listener, which posts
    // the latency update.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "quality", parameterVersion }, "Quality", juce::StringArray { "Live", "HQ" }, 1));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", parameterVersion },
                                                            "Bypass", false));

    return layout;
}

std::unique_ptr<juce::AudioParameterFloat>
PelloraProcessor::makePercentParameter (const char* id, const char* name, float defaultValue)
{
    // A range of 0 to 100 with skew 1 keeps each percent knob linear.
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, parameterVersion }, name,
        juce::NormalisableRange<float> (0.0f, 100.0f, parameterStep, 1.0f), defaultValue,
        juce::AudioParameterFloatAttributes().withLabel ("%").withStringFromValueFunction (&percentToText));
}

// The length limit is ignored; 29.96 reads 30%.
juce::String PelloraProcessor::percentToText (float value, int)
{
    // roundToInt rounds halves to even, so 30.5 reads 30% and 31.5 reads 32%.
    return juce::String (juce::roundToInt (value)) + "%";
}

juce::String PelloraProcessor::outputDbToText (float value, int)
{
    const float magnitude = std::abs (value);

    // Worked values: -0.04 gives "0.0 dB", -3.46 gives the minus sign and "3.5 dB", and 12.34
    // gives "+12.3 dB".
    if (magnitude < outputZeroThreshold)
        return "0.0 dB";

    const juce::String sign =
        value > 0.0f ? juce::String ("+") : juce::String (juce::CharPointer_UTF8 (minusSignUtf8));
    return sign + juce::String ((double) magnitude, 1) + " dB";
}
