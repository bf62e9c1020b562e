/*
 * Reads a whole RIFF/WAVE file into memory, walks its chunks to find the format and data chunks,
 * then decodes every frame into planar floats. A later data chunk or full format chunk replaces an
 * earlier one. readWav does the parsing and the checks. decodeSample turns one little-endian
 * sample into a float according to the format tag and bit depth, and readU16 and readU32 assemble
 * bytes the same way whatever the host's byte order. Each failure is a std::runtime_error that
 * names the path.
 */
#include "platform/media/WavReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/media/InputFile.h"

namespace gmpi_host {
namespace {

// Format tags of the fmt chunk; the extensible tag defers to the first two bytes of its
// sub-format, which readWav reads instead.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

std::uint16_t readU16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t readU32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
           | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Only combinations readWav has accepted reach here: float with 32 or 64 bits, integer with 8, 16,
// 24 or 32, so the default branch is 32-bit integer.
float decodeSample(const unsigned char* p, std::uint16_t format, int bits)
{
    if (format == kFormatFloat) {
        if (bits == 32) {
            std::uint32_t u = readU32(p);
            float f;
            // memcpy is the defined way in C++ to reuse the assembled bits as a float.
            std::memcpy(&f, &u, sizeof f);
            return f;
        }
        const std::uint64_t u =
            static_cast<std::uint64_t>(readU32(p)) | (static_cast<std::uint64_t>(readU32(p + 4)) << 32);
        double d;
        std::memcpy(&d, &u, sizeof d);
        // 64-bit floats are narrowed, keeping only float precision.
        return static_cast<float>(d);
    }
    switch (bits) {
    // Example: byte 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
    case 8: return (static_cast<float>(p[0]) - 128.0f) / 128.0f;  // 8-bit PCM is unsigned
    case 16: return static_cast<float>(static_cast<std::int16_t>(readU16(p))) / 32768.0f;
    case 24: {
        // The three bytes fill the top of a 32-bit word and the shift right by 8 brings back the
        // sign: bytes 00 00 80 make 0x80000000, then -8388608, which scales to -1.0.
        const std::int32_t v =
            static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) | (static_cast<std::uint32_t>(p[1]) << 16)
                                      | (static_cast<std::uint32_t>(p[2]) << 24))
            >> 8;
        return static_cast<float>(v) / 8388608.0f;
    }
    // 32-bit integer scaled by 2^31, so 0x80000000 reads -1.0.
    default: return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(readU32(p))) / 2147483648.0);
    }
}

}  // namespace

WavAudio readWav(const std::string& path)
{
    // No size cap, so memory grows with the file.
    const std::vector<std::uint8_t> bytes =
        readInputFile(path, "sound file", std::numeric_limits<std::uintmax_t>::max());
    // The header is "RIFF", a four-byte size that is not checked, then "WAVE".
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error("The file \"" + path + "\" is not a WAVE file.");

    bool formatRead = false;
    bool shortFormat = false;  // a format chunk too short to say how the samples are stored
    std::uint16_t format = 0;
    int channels = 0;
    int bits = 0;
    std::uint32_t rate = 0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;

    // Chunks follow the 12-byte header; each is a four-character id, a 32-bit length, then the
    // body.
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::uint8_t* chunk = bytes.data() + pos;
        // A chunk may claim more than the file holds (streamed recordings): take
        // what is there.
        const std::size_t size = std::min<std::size_t>(readU32(chunk + 4), bytes.size() - pos - 8);
        // A short format chunk is only noted, so a later full one still counts; it fails the read
        // only when no full one turns up.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size < 16) {
            shortFormat = true;
        } else if (std::memcmp(chunk, "fmt ", 4) == 0) {
            formatRead = true;
            // Body offsets 0, 2, 4 and 14; the byte rate and block align are not read, and the
            // frame size is derived from bits and channels below.
            format = readU16(chunk + 8);
            channels = readU16(chunk + 10);
            rate = readU32(chunk + 12);
            bits = readU16(chunk + 22);
            // The real tag sits at body offset 24; a shorter extensible chunk keeps tag 0xFFFE and
            // is refused below.
            if (format == kFormatExtensible && size >= 26)
                format = readU16(chunk + 32);  // first two bytes of the sub-format GUID
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Points into bytes, which lives until readWav returns.
            data = chunk + 8;
            dataSize = size;
        }
        // Example: a 3-byte chunk advances pos by 12 (8 + 3 + 1). A truncated last chunk can push
        // pos past the end, which ends the loop.
        pos += 8 + size + (size & 1);  // chunks are padded to even sizes
    }

    if (!formatRead && shortFormat)
        throw std::runtime_error("The WAVE file \"" + path
                                 + "\" is damaged: its format chunk is too short to say how its samples are stored.");
    if (!formatRead)
        throw std::runtime_error("The WAVE file \"" + path + "\" has no format chunk.");
    if (data == nullptr)
        throw std::runtime_error("The WAVE file \"" + path + "\" has no data chunk.");
    // Accepting only these bit counts also guarantees bytesPerSample is at least 1, so frameBytes
    // below is never 0.
    const bool pcm = format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floating = format == kFormatFloat && (bits == 32 || bits == 64);
    if (!pcm && !floating)
        throw std::runtime_error(
            "The WAVE file \"" + path + "\" stores its samples as format tag " + std::to_string(format) + " with "
            + std::to_string(bits)
            + " bits, which cannot be read; only 8- to 32-bit integers and 32- or 64-bit floats can.");
    if (channels < 1 || rate == 0)
        throw std::runtime_error("The WAVE file \"" + path + "\" declares no channels or no sample rate.");

    const std::size_t bytesPerSample = static_cast<std::size_t>(bits / 8);
    const std::size_t frameBytes = bytesPerSample * static_cast<std::size_t>(channels);
    // A trailing partial frame is dropped: 16-bit stereo has 4-byte frames, so 10 data bytes give
    // 2 frames.
    const std::size_t frames = dataSize / frameBytes;

    WavAudio audio;
    audio.sampleRate = static_cast<double>(rate);
    // Deinterleaves: sample c of frame n sits at n * frameBytes + c * bytesPerSample.
    audio.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (std::size_t n = 0; n < frames; ++n)
        for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c)
            audio.channels[c][n] = decodeSample(data + n * frameBytes + c * bytesPerSample, format, bits);
    return audio;
}

}  // namespace gmpi_host
