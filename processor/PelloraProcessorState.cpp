#include "processor/PelloraProcessor.h"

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

const char* const versionText = "0.9.1";

constexpr float minEditorScale = 0.75f;
constexpr float maxEditorScale = 2.0f;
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
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);

    ThinningCurve restored;
    const auto curveTree = tree.getChildWithName (curveType);

    for (int i = 0; i < curveTree.getNumChildren() && restored.numPoints < ThinningCurve::maxPoints; ++i)
    {
        const auto point = curveTree.getChild (i);
        auto& p = restored.points[(size_t) restored.numPoints++];
        p.freq = (double) point.getProperty (freqKey, 1000.0);
        p.amount = (double) point.getProperty (amountKey, 1.0);
        p.width = (double) point.getProperty (widthKey, 1.0);
    }

    setCurve (restored);

    if (tree.hasProperty (themeKey))
        darkTheme.exchange (tree[themeKey].toString() == "dark");

    if (tree.hasProperty (editorScaleKey))
    {
        const auto v = (float) (double) tree[editorScaleKey];
        // Written so that a NaN lands on the upper bound rather than passing through.
        editorScale.exchange (v < minEditorScale ? minEditorScale : (v < maxEditorScale ? v : maxEditorScale));
    }

    parameters.replaceState (tree);

    updateLatency();
}
