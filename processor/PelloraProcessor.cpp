#include "processor/PelloraProcessor.h"

#include "editor/PelloraEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
// The scratch buffer never shrinks below this, so tiny announced block sizes still run in useful pieces.
constexpr int minScratchSamples = 64;

// The Live display curve is computed at this rate whatever the host runs at.
constexpr double displayRate = 48000.0;

// The one program that the VST3 wrapper lists to the host needs a name.
const char* const defaultProgramName = "Default";

template <typename Sample> double finiteOrZero (Sample x) noexcept
{
    // A NaN or infinity from the host would stay in the filter and spectral state long after the input is clean.
    return std::isfinite (x) ? static_cast<double> (x) : 0.0;
}
} // namespace

PelloraProcessor::PelloraProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("Pellora"), createParameterLayout())
{
    amountValue = parameters.getRawParameterValue ("amount");
    shapeValue = parameters.getRawParameterValue ("shape");
    restoreValue = parameters.getRawParameterValue ("restore");
    mixValue = parameters.getRawParameterValue ("mix");
    outputValue = parameters.getRawParameterValue ("output");
    autoGainValue = parameters.getRawParameterValue ("autoGain");
    deltaValue = parameters.getRawParameterValue ("delta");
    characterValue = parameters.getRawParameterValue ("character");
    qualityValue = parameters.getRawParameterValue ("quality");
    bypassValue = parameters.getRawParameterValue ("bypass");

    bypassParameter = parameters.getParameter ("bypass");

    parameters.addParameterListener ("quality", this);

    // The display curve does not depend on the host's rate, so one preparation serves for good.
    displayThinner.prepare (displayRate, 1);

    darkTheme = readDarkThemeSetting();
}

PelloraProcessor::~PelloraProcessor()
{
    parameters.removeParameterListener ("quality", this);
    cancelPendingUpdate();
}

//==============================================================================
const juce::String PelloraProcessor::getName() const
{
    return "Pellora";
}

void PelloraProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate that is not a finite number above 0 (or lies far outside audio rates, below 1 Hz or above 1 GHz,
    // where the engine cannot run) is ignored: without a scratch buffer every block passes through unchanged
    // until the host prepares again with a valid rate. The last valid rate stays, so the latency readout keeps
    // a meaning.
    if (!ThinningEngine::isSupportedSampleRate (newSampleRate))
    {
        workBuffer.setSize (0, 0);
        return;
    }

    sampleRate.store (newSampleRate);
    numChannels = std::max (1, getTotalNumInputChannels());

    const int scratchSamples = std::max (minScratchSamples, maximumExpectedSamplesPerBlock);
    workBuffer.setSize (numChannels, scratchSamples, false, true, false);

    engine.setSettings (snapshotSettings());
    engine.setCurve (getCurve());
    engine.prepare (newSampleRate, numChannels, scratchSamples);
    appliedCurveVersion = curveVersion.load();
    analyser.setSampleRate (newSampleRate);

    updateLatency();
}

void PelloraProcessor::releaseResources() {}

void PelloraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBuffer (buffer, false);
}

void PelloraProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processBuffer (buffer, false);
}

void PelloraProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBuffer (buffer, true);
}

void PelloraProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processBuffer (buffer, true);
}

bool PelloraProcessor::supportsDoublePrecisionProcessing() const
{
    return true;
}
double PelloraProcessor::getTailLengthSeconds() const
{
    return 0.2;
}
bool PelloraProcessor::acceptsMidi() const
{
    return false;
}
bool PelloraProcessor::producesMidi() const
{
    return false;
}
juce::AudioProcessorParameter* PelloraProcessor::getBypassParameter() const
{
    return bypassParameter;
}

juce::AudioProcessorEditor* PelloraProcessor::createEditor()
{
    return new PelloraEditor (*this);
}
bool PelloraProcessor::hasEditor() const
{
    return true;
}

int PelloraProcessor::getNumPrograms()
{
    return 1;
}
int PelloraProcessor::getCurrentProgram()
{
    return 0;
}
void PelloraProcessor::setCurrentProgram (int) {}

const juce::String PelloraProcessor::getProgramName (int index)
{
    return index == 0 ? juce::String (defaultProgramName) : juce::String();
}

void PelloraProcessor::changeProgramName (int, const juce::String&) {}

bool PelloraProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in =
        layouts.inputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.inputBuses.getReference (0);
    const auto out =
        layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.outputBuses.getReference (0);

    if (in != out)
        return false;

    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

//==============================================================================
void PelloraProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // May run on the audio thread under host automation: only post the latency update.
    if (parameterID == "quality")
        triggerAsyncUpdate();
}

void PelloraProcessor::handleAsyncUpdate()
{
    updateLatency();
}

void PelloraProcessor::updateLatency()
{
    const bool hq = EngineSettings::isOn (qualityValue->load());
    setLatencySamples (ThinningEngine::getLatencyForQuality (sampleRate.load(), hq));
}

double PelloraProcessor::getLatencyMs() const noexcept
{
    const bool hq = EngineSettings::isOn (qualityValue->load());
    const double fs = sampleRate.load();
    return ThinningEngine::getLatencyForQuality (fs, hq) * 1000.0 / fs;
}

EngineSettings PelloraProcessor::snapshotSettings() const noexcept
{
    EngineSettings s;
    s.amount = (double) amountValue->load();
    s.shape = (double) shapeValue->load();
    s.restore = (double) restoreValue->load();
    s.mix = (double) mixValue->load();
    s.output = (double) outputValue->load();
    s.autoGain = EngineSettings::isOn (autoGainValue->load());
    s.delta = EngineSettings::isOn (deltaValue->load());
    s.character = EngineSettings::isOn (characterValue->load());
    s.hq = EngineSettings::isOn (qualityValue->load());
    s.bypass = EngineSettings::isOn (bypassValue->load());
    return s;
}

//==============================================================================
template <typename Sample>
void PelloraProcessor::processBuffer (juce::AudioBuffer<Sample>& buffer, bool bypassed) noexcept
{
    // Flush-to-zero and denormals-are-zero for the block; the destructor restores the host's mode on every way out.
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();
    const int n = std::min (numChannels, bufferChannels);

    for (int ch = n; ch < bufferChannels; ++ch)
        buffer.clear (ch, 0, numSamples);

    if (bufferChannels < numChannels || workBuffer.getNumSamples() == 0)
        return;

    takeOverCurve();

    auto settings = snapshotSettings();
    if (bypassed)
        settings.bypass = true;
    engine.setSettings (settings);

    const int scratchLength = workBuffer.getNumSamples();
    double* const* scratch = workBuffer.getArrayOfWritePointers();

    for (int start = 0; start < numSamples; start += scratchLength)
    {
        const int len = std::min (numSamples - start, scratchLength);

        for (int ch = 0; ch < n; ++ch)
        {
            const Sample* in = buffer.getReadPointer (ch, start);
            double* s = scratch[ch];
            for (int i = 0; i < len; ++i)
                s[i] = finiteOrZero (in[i]);
        }

        engine.process (scratch, len);
        analyser.push (engine.getInputTap(), engine.getOutputTap(), len);

        for (int ch = 0; ch < n; ++ch)
        {
            Sample* out = buffer.getWritePointer (ch, start);
            const double* s = scratch[ch];
            for (int i = 0; i < len; ++i)
                out[i] = static_cast<Sample> (s[i]);
        }
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PelloraProcessor();
}
