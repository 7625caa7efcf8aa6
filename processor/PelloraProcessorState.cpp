#include "processor/PelloraProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const juce::Identifier curveType ("CURVE");
const juce::Identifier pointType ("POINT");
const juce::Identifier freqKey ("freq");
const juce::Identifier amountKey ("amount");
const juce::Identifier widthKey ("width");
const juce::Identifier themeKey ("theme");
const juce::Identifier editorScaleKey ("editorScale");
const juce::Identifier versionKey ("version");
const juce::Identifier valueKey ("value");

const char* const versionText = "0.9.1";

constexpr float minEditorScale = 0.75f;
constexpr float maxEditorScale = 2.0f;

/** A stored number: text that is not a number reads as 0, and so does a "nan" text, which the framework's
    parser would otherwise turn into a NaN that no clamp catches. */
double numberOf (const juce::var& value)
{
    const auto v = static_cast<double> (value);
    return std::isnan (v) ? 0.0 : v;
}

/** The framework's binary XML wrapper, read as getXmlFromBinary reads it ("VC2!", a positive length, text cut
    at the end of the blob), except that text which is not valid UTF-8 gives no document: the framework's
    decoder and parser expect valid UTF-8 and can read past the text or never finish on anything else. */
std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    constexpr int headerBytes = 8;

    if (data == nullptr || sizeInBytes <= headerBytes ||
        juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};

    const auto stringLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (stringLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + headerBytes;
    const int available = std::min (sizeInBytes - headerBytes, stringLength);

    // The text ends at its first zero byte, as it does for the framework's parser.
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) available));
    const int length = zero != nullptr ? (int) (zero - text) : available;

    if (length == 0 || !juce::CharPointer_UTF8::isValidString (text, length))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text, length));
}
} // namespace

void PelloraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = parameters.copyState();

    const auto oldCurve = tree.getChildWithName (curveType);
    if (oldCurve.isValid())
        tree.removeChild (oldCurve, nullptr);

    const auto current = getCurve();
    juce::ValueTree curveTree (curveType);

    for (int i = 0; i < current.numPoints; ++i)
    {
        const auto& p = current.points[(size_t) i];
        juce::ValueTree point (pointType);
        point.setProperty (freqKey, p.freq, nullptr);
        point.setProperty (amountKey, p.amount, nullptr);
        point.setProperty (widthKey, p.width, nullptr);
        curveTree.appendChild (point, nullptr);
    }

    tree.appendChild (curveTree, nullptr);

    tree.setProperty (themeKey, darkTheme.load() ? "dark" : "light", nullptr);
    tree.setProperty (editorScaleKey, (double) editorScale.load(), nullptr);
    tree.setProperty (versionKey, versionText, nullptr);

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void PelloraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = xmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    ThinningCurve restored;
    const auto curveTree = tree.getChildWithName (curveType);

    for (int i = 0; i < curveTree.getNumChildren() && restored.numPoints < ThinningCurve::maxPoints; ++i)
    {
        const auto point = curveTree.getChild (i);
        auto& p = restored.points[(size_t) restored.numPoints++];
        p.freq = numberOf (point.getProperty (freqKey, 1000.0));
        p.amount = numberOf (point.getProperty (amountKey, 1.0));
        p.width = numberOf (point.getProperty (widthKey, 1.0));
    }

    setCurve (restored);

    if (tree.hasProperty (themeKey))
        darkTheme.exchange (tree[themeKey].toString() == "dark");

    if (tree.hasProperty (editorScaleKey))
    {
        const auto v = (float) numberOf (tree[editorScaleKey]);
        editorScale.exchange (v < minEditorScale ? minEditorScale
                                                 : (v < maxEditorScale ? v : maxEditorScale));
    }

    // A NaN parameter value would stay in the engine's smoothed values for good. The parameter tree takes a
    // value from any child that names the parameter's ID, whatever the child's type.
    for (auto child : tree)
        if (std::isnan (static_cast<double> (child[valueKey])))
            child.setProperty (valueKey, 0.0, nullptr);

    parameters.replaceState (tree);

    updateLatency();
}
