#include "platform/media/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace gmpi_host
{
namespace
{
void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu));
}

void tag(std::vector<std::uint8_t>& out, const char* four)
{
    out.insert(out.end(), four, four + 4);
}
} // namespace

void writeStereoWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                    int sampleRate, WavSampleFormat format)
{
    if (left.size() != right.size())
        throw std::runtime_error("The two channels of a WAV file must have the same length.");
    const bool isFloat = format == WavSampleFormat::Float32;
    const std::uint32_t bytesPerSample = isFloat ? 4 : 3;
    const std::uint64_t dataBytes64 = static_cast<std::uint64_t>(left.size()) * 2 * bytesPerSample;
    if (dataBytes64 > 0xFFFFFF00ull)
        throw std::runtime_error("The audio is too long for a WAV file.");
    const auto dataBytes = static_cast<std::uint32_t>(dataBytes64);

    std::vector<std::uint8_t> out;
    out.reserve(dataBytes + 64);
    tag(out, "RIFF");
    put(out, 4 + (8 + 16) + (isFloat ? 12 : 0) + 8 + dataBytes, 4);
    tag(out, "WAVE");
    tag(out, "fmt ");
    put(out, 16, 4);
    put(out, isFloat ? 3 : 1, 2); // IEEE float or integer PCM
    put(out, 2, 2);
    put(out, static_cast<std::uint32_t>(sampleRate), 4);
    put(out, static_cast<std::uint32_t>(sampleRate) * 2 * bytesPerSample, 4);
    put(out, 2 * bytesPerSample, 2);
    put(out, 8 * bytesPerSample, 2);
    if (isFloat)
    {
        tag(out, "fact");
        put(out, 4, 4);
        put(out, static_cast<std::uint32_t>(left.size()), 4);
    }
    tag(out, "data");
    put(out, dataBytes, 4);
    for (std::size_t i = 0; i < left.size(); ++i)
        for (float sample : {left[i], right[i]})
        {
            const float x = std::isfinite(sample) ? sample : 0.0f;
            if (isFloat)
            {
                std::uint32_t bits = 0;
                static_assert(sizeof bits == sizeof x);
                std::memcpy(&bits, &x, sizeof bits);
                put(out, bits, 4);
            }
            else
            {
                const double scaled = std::clamp(static_cast<double>(x), -1.0, 1.0) * 8388608.0;
                const auto value = static_cast<std::int32_t>(std::clamp(std::lround(scaled), -8388608L, 8388607L));
                put(out, static_cast<std::uint32_t>(value), 3);
            }
        }

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("The WAV file \"" + path + "\" could not be created.");
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file)
        throw std::runtime_error("The WAV file \"" + path + "\" could not be written completely.");
}

} // namespace gmpi_host
