#pragma once
// Reading and writing RIFF/WAVE files for the tools that run modules and DSP classes
// over sound files. Not for the audio thread: both operations allocate and touch
// files, and report failures as std::runtime_error with a complete sentence.

#include <string>
#include <vector>

namespace gmpi_host
{

// Planar audio: one vector per channel, all of the same length.
struct WavAudio
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    [[nodiscard]] std::size_t frameCount() const { return channels.empty() ? 0 : channels.front().size(); }
};

enum class WavSampleFormat
{
    Float32,  // IEEE float, written as is
    Pcm24,    // 24-bit integer, clipped to [-1, 1] and rounded
    Pcm16,    // 16-bit integer, clipped to [-1, 1] and rounded
};

// Reads 8-, 16-, 24- and 32-bit integer PCM and 32- and 64-bit float files, plain or
// in the extensible format, scaling integers to [-1, 1).
WavAudio readWav(const std::string& path);

// Writes all channels interleaved; non-finite samples are written as 0.
void writeWav(const std::string& path, const WavAudio& audio, WavSampleFormat format);

} // namespace gmpi_host
