#pragma once
// Writes a stereo WAV file of 24-bit integer or 32-bit float samples.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/OutputFile.h"

namespace gmpi_host {
enum class WavSampleFormat
{
    Pcm24,
    Float32,
};

// Writes the samples as they arrive, so that a long render needs no more
// memory than a block; the header's sizes are written by finish(). Integer
// samples are clipped to full scale; non-finite samples are written as 0.
// Throws std::runtime_error with a sentence when the file cannot be created or
// written, or would hold more than a WAV file can (4 GiB of samples). The
// file is written as an OutputFile: it takes the place of an earlier file of
// that name only once finish() has written it completely, and a writer
// destroyed before finish() leaves the earlier file and nothing else.
class WavWriter
{
public:
    // `expectedFrames`: the length the header first states; finish() goes back
    // to mend it when another number of frames was written. Without it the
    // header first states none and the file must be able to go back: a name
    // that cannot (standard output, a pipe) is refused here.
    WavWriter(const std::string& path, int sampleRate, WavSampleFormat format,
              std::optional<std::uint64_t> expectedFrames = std::nullopt);
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const float* left, const float* right, std::size_t count);
    void finish();
    std::uint64_t frames() const noexcept { return frames_; }

private:
    void writeHeader(std::uint64_t frames);

    std::optional<OutputFile> file_;
    int sampleRate_;
    WavSampleFormat format_;
    std::uint64_t frames_ = 0;
    std::uint64_t headerFrames_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// The whole file at once. Throws as WavWriter does.
void writeStereoWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                    int sampleRate, WavSampleFormat format);

}  // namespace gmpi_host
