#pragma once
// Reading RIFF/WAVE files for the tools that run modules and DSP classes over sound
// files (platform/media/WavFile.h writes them). Not for the audio thread: reading
// allocates and touches files, and reports failures as std::runtime_error with a
// complete sentence.

#include <string>
#include <vector>

namespace gmpi_host {

// Planar audio: one vector per channel, all of the same length.
struct WavAudio
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    [[nodiscard]] std::size_t frameCount() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Reads 8-, 16-, 24- and 32-bit integer PCM and 32- and 64-bit float files, plain or
// in the extensible format, scaling integers by 2^(bits - 1) into [-1, 1).
WavAudio readWav(const std::string& path);

}  // namespace gmpi_host
