#pragma once

#include "editor/PelloraView.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PelloraProcessor;

/** The plug-in's window: holds the view and scales its 960 by 600 units to the window, at a fixed aspect
    ratio between 75 % and 200 %, writing the scale back to the processor on every resize. */
class PelloraEditor : public juce::AudioProcessorEditor
{
public:
    explicit PelloraEditor (PelloraProcessor& processor);
    ~PelloraEditor() override;

    void resized() override;

private:
    PelloraProcessor& processor;
    PelloraView view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelloraEditor)
};
