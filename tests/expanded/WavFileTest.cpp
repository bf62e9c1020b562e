// The WAVE reader and writer that orvane2-fxslot uses to play the slot over files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/host/WavFile.h"

namespace {

using gmpi_host::WavAudio;
using gmpi_host::WavSampleFormat;

std::string tempPath(const char* name)
{
    // Each name always maps to the same path in the system temp folder, so the test removes the
    // file as soon as it has been read back.
    return (std::filesystem::temp_directory_path() / (std::string("orvane2-wavfile-") + name)).string();
}

TEST(WavFile, RoundTripsEachFormatWithinItsResolution)
{
    WavAudio audio;
    audio.sampleRate = 44100.0;
    audio.channels.assign(2, std::vector<float>(301));
    for (std::size_t n = 0; n < 301; ++n) {
        // The left channel is a sine peaking at 0.9, inside every format's range, so it should
        // come back within half a step.
        audio.channels[0][n] = 0.9f * std::sin(0.05f * static_cast<float>(n));
        // Frame 7 at 1.5 tests clipping; the other frames at -0.25 sit exactly on a 16- and 24-bit
        // code.
        audio.channels[1][n] = n == 7 ? 1.5f : -0.25f;  // clipped by the integer formats
    }
    struct Case { WavSampleFormat format; double tolerance; };
    // Half a step of each integer format; float is exact. Clipped values come back as
    // the largest code, one step below 1.
    for (const Case& c : {Case{WavSampleFormat::Float32, 0.0}, Case{WavSampleFormat::Pcm24, 0.5 / 8388608.0},
                          Case{WavSampleFormat::Pcm16, 0.5 / 32768.0}}) {
        SCOPED_TRACE(static_cast<int>(c.format));
        const std::string path = tempPath("roundtrip.wav");
        gmpi_host::writeWav(path, audio, c.format);
        const WavAudio back = gmpi_host::readWav(path);
        std::filesystem::remove(path);
        EXPECT_EQ(back.sampleRate, 44100.0);
        ASSERT_EQ(back.channels.size(), 2u);
        ASSERT_EQ(back.frameCount(), 301u);
        for (std::size_t n = 0; n < 301; ++n) {
            // For the integer formats, frame 7 is expected at 1 minus two tolerances, which is one
            // step below full scale. For 16 bits: 1 - 2 * 0.5 / 32768 = 32767 / 32768.
            const double right = c.format == WavSampleFormat::Float32 || n != 7 ? audio.channels[1][n]
                                                                                 : 1.0 - 2.0 * c.tolerance;
            // The extra 1e-7 allows for float rounding on top of the quantisation step.
            ASSERT_NEAR(back.channels[0][n], audio.channels[0][n], c.tolerance + 1e-7) << n;
            ASSERT_NEAR(back.channels[1][n], right, c.tolerance + 1e-7) << n;
        }
    }
}

TEST(WavFile, RejectsWhatItCannotRead)
{
    const std::string path = tempPath("broken.wav");
    {
        std::ofstream f(path, std::ios::binary);
        // A stub that starts like a RIFF header but cannot be read as a WAVE file.
        f << "RIFF\x04\0\0\0WAVEjunk";
    }
    EXPECT_THROW(gmpi_host::readWav(path), std::runtime_error);
    std::filesystem::remove(path);
    EXPECT_THROW(gmpi_host::readWav(tempPath("does-not-exist.wav")), std::runtime_error);
    WavAudio ragged;
    ragged.channels = {std::vector<float>(3), std::vector<float>(4)};
    // Channels of 3 and 4 frames cannot be interleaved, so the writer must throw instead of
    // writing.
    EXPECT_THROW(gmpi_host::writeWav(path, ragged, WavSampleFormat::Float32), std::runtime_error);
}

}  // namespace
