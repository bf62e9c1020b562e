#pragma once
// Writes a stereo WAV file of 24-bit integer or 32-bit float samples.

#include <string>
#include <vector>

namespace gmpi_host
{
enum class WavSampleFormat
{
    Pcm24,
    Float32,
};

// Integer samples are clipped to full scale; non-finite samples are written as
// 0. Throws std::runtime_error when the file cannot be written.
void writeStereoWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                    int sampleRate, WavSampleFormat format);

} // namespace gmpi_host
