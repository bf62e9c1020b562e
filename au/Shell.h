#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk::au {

// The hosted instrument's bundle: "PlugIns/Orvane2Daxel.vst3" in the Contents
// folder of the bundle whose executable holds the shell. Throws when the shell's
// own file cannot be named.
juce::File embeddedInstrument();

// The shell's processor around the instrument bundle at instrumentBundle
// (createPluginFilter passes embeddedInstrument()); throws std::runtime_error
// with a sentence for the user when the instrument is missing, cannot be loaded
// or does not publish the expected parameters.
std::unique_ptr<juce::AudioProcessor> createProcessorFor(const juce::File& instrumentBundle);

}  // namespace vesk::au
