#include "editor/PelloraEditor.h"
#include "processor/PelloraProcessor.h"

namespace
{
constexpr int viewWidth = 960;
constexpr int viewHeight = 600;
constexpr float minScale = 0.75f;
constexpr float maxScale = 2.0f;
} // namespace

PelloraEditor::PelloraEditor (PelloraProcessor& p) : juce::AudioProcessorEditor (p), processor (p), view (p)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setOpaque (true);
    addAndMakeVisible (view);
    setResizable (true, true);

    // Read before the limits go on: applying them resizes the still empty window to the minimum, and every
    // resize writes the scale back.
    const float scale = processor.editorScale.load();

    getConstrainer()->setFixedAspectRatio ((double) viewWidth / viewHeight);
    setResizeLimits (juce::roundToInt (viewWidth * minScale), juce::roundToInt (viewHeight * minScale),
                     juce::roundToInt (viewWidth * maxScale), juce::roundToInt (viewHeight * maxScale));

    setSize (juce::roundToInt ((float) viewWidth * scale), juce::roundToInt ((float) viewHeight * scale));
}

PelloraEditor::~PelloraEditor() = default;

void PelloraEditor::resized()
{
    // Only the width sets the scale; the constrainer keeps the height in step.
    const float scale = (float) getWidth() / (float) viewWidth;

    view.setTransform (juce::AffineTransform::scale (scale));
    view.setBounds (0, 0, viewWidth, viewHeight);

    processor.editorScale.store (juce::jlimit (minScale, maxScale, scale));
}
