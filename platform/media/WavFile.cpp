/*
 * Writes stereo WAV files of 32-bit float or 24-bit integer samples through an OutputFile. The
 * constructor writes a header sized for the expected frame count, or for zero frames when none is
 * given. write() converts each frame and appends it interleaved. finish() goes back and rewrites
 * the header when the number of frames written differs from the count in the header, then commits
 * the file. Without an expected count the file is opened withRewind, so a name that cannot go back
 * is refused before any audio is written.
 */
#include "platform/media/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace gmpi_host {
namespace {
// The most sample bytes a WAV file's 32-bit sizes leave room for.
constexpr std::uint64_t kLargestData = 0xFFFFFF00ull;

// Little-endian: put(out, 0x12345678, 4) appends 78 56 34 12. With 3 bytes the top byte is
// dropped.
void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu));
}

void tag(std::vector<std::uint8_t>& out, const char* four) { out.insert(out.end(), four, four + 4); }

std::uint32_t bytesPerSample(WavSampleFormat format) { return format == WavSampleFormat::Float32 ? 4 : 3; }

}  // namespace

WavWriter::WavWriter(const std::string& path, int sampleRate, WavSampleFormat format,
                     std::optional<std::uint64_t> expectedFrames)
    : sampleRate_(sampleRate), format_(format), headerFrames_(expectedFrames.value_or(0))
{
    // Frames × 2 channels × bytes per sample. For 24-bit samples the limit is 0xFFFFFF00 / 6 ≈
    // 715.8 million frames, about 4.1 hours at 48 kHz.
    if (headerFrames_ * 2 * bytesPerSample(format) > kLargestData)
        throw std::runtime_error("The audio is too long for a WAV file.");
    file_.emplace(path, "WAV file", expectedFrames ? Writing::frontToBack : Writing::withRewind);
    writeHeader(headerFrames_);
}

void WavWriter::writeHeader(std::uint64_t frames)
{
    const bool isFloat = format_ == WavSampleFormat::Float32;
    const std::uint32_t sampleBytes = bytesPerSample(format_);
    const auto dataBytes = static_cast<std::uint32_t>(frames * 2 * sampleBytes);
    std::vector<std::uint8_t> out;
    tag(out, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: "WAVE" (4), the fmt chunk (8 + 16),
    // the fact chunk for float (12), the data chunk header (8) and the samples. For example, 100
    // float frames give 4 + 24 + 12 + 8 + 800 = 848.
    put(out, 4 + (8 + 16) + (isFloat ? 12 : 0) + 8 + dataBytes, 4);
    tag(out, "WAVE");
    tag(out, "fmt ");
    put(out, 16, 4);
    put(out, isFloat ? 3 : 1, 2);  // IEEE float or integer PCM
    put(out, 2, 2);
    put(out, static_cast<std::uint32_t>(sampleRate_), 4);
    // Byte rate is the sample rate times the block size: 48000 × 6 = 288000 for 24-bit stereo.
    put(out, static_cast<std::uint32_t>(sampleRate_) * 2 * sampleBytes, 4);
    put(out, 2 * sampleBytes, 2);
    put(out, 8 * sampleBytes, 2);
    if (isFloat) {
        // Float data carries a fact chunk that holds the frame count.
        tag(out, "fact");
        put(out, 4, 4);
        put(out, static_cast<std::uint32_t>(frames), 4);
    }
    tag(out, "data");
    put(out, dataBytes, 4);
    file_->write(out.data(), out.size());
}

void WavWriter::write(const float* left, const float* right, std::size_t count)
{
    const std::uint32_t sampleBytes = bytesPerSample(format_);
    // Checked before any bytes are written, so a write that is refused leaves the file as it was.
    if ((frames_ + count) * 2 * sampleBytes > kLargestData)
        throw std::runtime_error("The audio is too long for a WAV file.");
    const bool isFloat = format_ == WavSampleFormat::Float32;
    // A few thousand frames at a time, so that a whole file given at once
    // needs no second copy of itself.
    constexpr std::size_t kChunk = 4096;
    for (std::size_t from = 0; from < count; from += kChunk) {
        bytes_.clear();
        for (std::size_t i = from; i < std::min(count, from + kChunk); ++i)
            for (float sample : {left[i], right[i]}) {
                // NaN and infinite samples are written as silence.
                const float x = std::isfinite(sample) ? sample : 0.0f;
                if (isFloat) {
                    std::uint32_t bits = 0;
                    static_assert(sizeof bits == sizeof x);
                    std::memcpy(&bits, &x, sizeof bits);
                    put(bytes_, bits, 4);
                } else {
                    // Scaled by 2^23 and clamped, so 1.0 becomes 8388607 rather than overflowing
                    // 24 bits, and 0.5 becomes 4194304.
                    const double scaled = std::clamp(static_cast<double>(x), -1.0, 1.0) * 8388608.0;
                    const auto value = static_cast<std::int32_t>(std::clamp(std::lround(scaled), -8388608L, 8388607L));
                    put(bytes_, static_cast<std::uint32_t>(value), 3);
                }
            }
        file_->write(bytes_.data(), bytes_.size());
    }
    frames_ += count;
}

void WavWriter::finish()
{
    // When the expected count was given and met, the header is already right and no rewind is
    // needed.
    if (frames_ != headerFrames_) {
        file_->rewind();
        writeHeader(frames_);
    }
    file_->commit();
    file_.reset();
}

void writeStereoWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                    int sampleRate, WavSampleFormat format)
{
    if (left.size() != right.size())
        throw std::runtime_error("The two channels of a WAV file must have the same length.");
    // Passing the frame count opens the file frontToBack, with a header that is correct from the
    // start.
    WavWriter writer(path, sampleRate, format, left.size());
    writer.write(left.data(), right.data(), left.size());
    writer.finish();
}

}  // namespace gmpi_host
