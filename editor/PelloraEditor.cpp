#include "editor/PelloraEditor.h"
#include "processor/PelloraProcessor.h"

// Editor window: to be written.
PelloraEditor::PelloraEditor (PelloraProcessor& p) : juce::AudioProcessorEditor (p), processor (p), view (p) { addAndMakeVisible (view); setSize (960, 600); }
PelloraEditor::~PelloraEditor() = default;
void PelloraEditor::resized() {}
