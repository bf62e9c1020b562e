// The WAVE reader that orvane2-fxslot uses to play the slot over sound files,
// and the writer that the tools write their output with.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/media/WavFile.h"
#include "platform/media/WavReader.h"

namespace {

// One file per process: ctest runs the tests of this file side by side, and each
// removes its file when done.
std::string tempPath(const char* name)
{
    // The name goes after the process id, so two calls with the same name in one process share a
    // file.
    return (std::filesystem::temp_directory_path()
            / (std::string("orvane2-wavreader-") + std::to_string(::getpid()) + "-" + name))
        .string();
}

// Appends the low `bytes` bytes of v, least significant first. For example, put(out, 0xABCDEF, 3)
// appends EF, CD, AB, and any higher bytes are dropped.
void put(std::vector<unsigned char>& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// Copies exactly four characters and no terminator, so `four` must hold at least four.
void tag(std::vector<unsigned char>& out, const char* four)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(four[i]));
}

// A file with the given format chunk fields and raw sample bytes; an odd-sized
// "junk" chunk before the format tests the even padding of chunks.
std::vector<unsigned char> waveFile(int formatTag, int channels, int rate, int bits,
                                    const std::vector<unsigned char>& samples, bool extensible)
{
    std::vector<unsigned char> body;
    body.reserve(80 + samples.size());
    tag(body, "WAVE");
    tag(body, "junk");
    // The junk chunk declares 3 bytes, but the pad byte after them makes it occupy 4. A reader
    // that skipped only 3 would land one byte before "fmt ".
    put(body, 3, 4);
    put(body, 0xABCDEF, 3);
    body.push_back(0);  // pad byte
    tag(body, "fmt ");
    // An extensible format chunk holds 40 bytes: the usual 16, a 2-byte extension size and 22
    // extension bytes.
    put(body, extensible ? 40 : 16, 4);
    put(body, extensible ? 0xFFFE : formatTag, 2);
    put(body, channels, 2);
    put(body, rate, 4);
    // Byte rate and block align follow from the fields. For 4-bit mono at 8000 Hz they are 4000
    // and 0, since 1 * 4 / 8 truncates to 0.
    put(body, rate * channels * bits / 8, 4);
    put(body, channels * bits / 8, 2);
    put(body, bits, 2);
    if (extensible) {
        // Extension: size 22, valid bits equal to the container bits, channel mask 3, then the
        // sub-format.
        put(body, 22, 2);
        put(body, bits, 2);
        put(body, 3, 4);
        put(body, formatTag, 2);  // sub-format GUID begins with the format tag
        // The remaining 14 bytes of the 16-byte sub-format are zero.
        body.insert(body.end(), 14, 0);
    }
    tag(body, "data");
    put(body, samples.size(), 4);
    body.insert(body.end(), samples.begin(), samples.end());
    std::vector<unsigned char> file;
    file.reserve(8 + body.size());
    tag(file, "RIFF");
    put(file, body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Remove's destructor deletes the file even when readWav throws, so the rejection cases leave
// nothing behind.
gmpi_host::WavAudio readBytes(const std::vector<unsigned char>& bytes)
{
    const std::string path = tempPath("sample.wav");
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    struct Remove
    {
        std::string p;
        ~Remove() { std::filesystem::remove(p); }
    } cleanup{path};
    return gmpi_host::readWav(path);
}

TEST(WavReader, DecodesEachSampleFormat)
{
    struct Case
    {
        const char* what;
        int formatTag;
        int bits;
        bool extensible;
        std::vector<std::uint64_t> codes;  // left, right, left, right
        std::vector<float> expected;
    };
    // memcpy takes the bit patterns of 0.5f and -0.25 without a pointer cast; put then writes them
    // as 4 or 8 little-endian bytes.
    std::uint32_t half;
    const float halfFloat = 0.5f;
    std::memcpy(&half, &halfFloat, 4);
    std::uint64_t quarter;
    const double quarterDouble = -0.25;
    std::memcpy(&quarter, &quarterDouble, 8);
    // Integer codes are two's complement except 8-bit, which is offset by 128. For 16-bit, 0x4000
    // / 32768 = 0.5 and 0x8000 is -32768, giving -1. For 24-bit, 0xC00000 is -4194304, giving
    // -0.5. For 8-bit, (0xC0 - 128) / 128 = 0.5 and 0x80 gives 0.
    const Case cases[] = {
        {"16-bit", 1, 16, false, {0x4000, 0x8000, 0x7FFF, 0x0000}, {0.5f, -1.0f, 32767.0f / 32768.0f, 0.0f}},
        {"24-bit",
         1,
         24,
         false,
         {0x400000, 0xC00000, 0x000001, 0xFFFFFF},
         {0.5f, -0.5f, 1.0f / 8388608.0f, -1.0f / 8388608.0f}},
        {"24-bit extensible", 1, 24, true, {0x200000, 0x800000, 0, 0}, {0.25f, -1.0f, 0.0f, 0.0f}},
        {"8-bit", 1, 8, false, {0xC0, 0x00, 0x80, 0xFF}, {0.5f, -1.0f, 0.0f, 127.0f / 128.0f}},
        {"32-bit float", 3, 32, false, {half, 0, 0, half}, {0.5f, 0.0f, 0.0f, 0.5f}},
        {"64-bit float", 3, 64, true, {quarter, 0, quarter, 0}, {-0.25f, 0.0f, -0.25f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> samples;
        // The codes alternate left and right, each in bits / 8 bytes, so four codes make two
        // stereo frames.
        for (std::uint64_t code : c.codes)
            put(samples, code, c.bits / 8);
        const gmpi_host::WavAudio audio = readBytes(waveFile(c.formatTag, 2, 44100, c.bits, samples, c.extensible));
        EXPECT_EQ(audio.sampleRate, 44100.0);
        ASSERT_EQ(audio.channels.size(), 2u);
        ASSERT_EQ(audio.frameCount(), 2u);
        // Exact equality holds because each expected value is a power-of-two fraction that a float
        // represents exactly.
        EXPECT_EQ(audio.channels[0][0], c.expected[0]);
        EXPECT_EQ(audio.channels[1][0], c.expected[1]);
        EXPECT_EQ(audio.channels[0][1], c.expected[2]);
        EXPECT_EQ(audio.channels[1][1], c.expected[3]);
    }
}

TEST(WavReader, ReadsWhatAStreamedFileHolds)
{
    // A recorder that never finished claims a longer data chunk than it wrote; the
    // whole frames present are read and a trailing partial frame is dropped.
    std::vector<unsigned char> samples;
    put(samples, 0x4000, 2);
    put(samples, 0x2000, 2);
    put(samples, 0x1000, 2);
    std::vector<unsigned char> file = waveFile(1, 2, 48000, 16, samples, false);
    // The data size field is the 4 bytes just before the samples; it is overwritten with
    // 0xFFFFFFFF.
    const std::size_t dataSizeAt = file.size() - samples.size() - 4;
    file[dataSizeAt] = file[dataSizeAt + 1] = file[dataSizeAt + 2] = file[dataSizeAt + 3] = 0xFF;
    const gmpi_host::WavAudio audio = readBytes(file);
    // Six sample bytes give one 4-byte frame plus 2 left over, so the third code, 0x1000, is
    // dropped.
    ASSERT_EQ(audio.frameCount(), 1u);
    EXPECT_EQ(audio.channels[0][0], 0.5f);
    EXPECT_EQ(audio.channels[1][0], 0.25f);
}

TEST(WavReader, RejectsWhatItCannotRead)
{
    // The RIFF size of 4 covers only "WAVE", so there is no chunk to read.
    EXPECT_THROW(readBytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), std::runtime_error);  // no chunks
    EXPECT_THROW(readBytes({'n', 'o', 'p', 'e'}), std::runtime_error);
    EXPECT_THROW(readBytes(waveFile(2, 1, 8000, 4, {1, 2}, false)), std::runtime_error);   // ADPCM
    // Zero channels also makes block align and byte rate zero.
    EXPECT_THROW(readBytes(waveFile(1, 0, 8000, 16, {1, 2}, false)), std::runtime_error);  // no channels
    EXPECT_THROW(gmpi_host::readWav(tempPath("does-not-exist.wav")), std::runtime_error);
}

// Returns the message of a std::runtime_error, or "no error" when the action completes. Other
// exception types are not caught.
std::string failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(WavReader, SaysWhatIsWrongWithAFile)
{
    // A format chunk cut to 14 bytes (the size of an old, sample-less format).
    std::vector<unsigned char> shortFormat = waveFile(1, 2, 48000, 16, {0, 0, 0, 0}, false);
    // 12 bytes of RIFF header, then the junk chunk's 8-byte header, 3 bytes and pad byte: 12 + 12
    // = 24.
    const std::size_t formatAt = 12 + 12;  // after the header and the junk chunk
    shortFormat[formatAt + 4] = 14;
    shortFormat.erase(shortFormat.begin() + static_cast<std::ptrdiff_t>(formatAt + 8 + 14),
                      shortFormat.begin() + static_cast<std::ptrdiff_t>(formatAt + 8 + 16));
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        std::string says;
    };
    // Each message is matched as a substring, so a case may give only part of it, as the ADPCM
    // case does.
    const Case cases[] = {
        {"short format chunk", shortFormat,
         "is damaged: its format chunk is too short to say how its samples are stored."},
        {"format tag 0", waveFile(0, 2, 48000, 16, {0, 0, 0, 0}, false),
         "stores its samples as format tag 0 with 16 bits, which cannot be read; only 8- to 32-bit integers and 32- or "
         "64-bit floats can."},
        {"ADPCM", waveFile(2, 1, 8000, 4, {1, 2}, false), "stores its samples as format tag 2 with 4 bits"},
        {"no format chunk",
         {'R', 'I', 'F', 'F', 12, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0},
         "has no format chunk."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string said = failure([&] { readBytes(c.bytes); });
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

TEST(WavReader, ReadsOnlyAFileOnDisk)
{
    const std::string folder = tempPath("folder.wav");
    const std::string pipe = tempPath("pipe.wav");
    std::filesystem::create_directory(folder);
    // mkfifo makes a named pipe (POSIX). The assertion stops the test if the pipe cannot be
    // created.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Remove
    {
        std::string a, b;
        ~Remove()
        {
            std::filesystem::remove(a);
            std::filesystem::remove(b);
        }
    } cleanup{folder, pipe};
    // Unlike the substring checks above, these messages must match in full, path included.
    const std::pair<std::string, std::string> cases[] = {
        {folder, "The sound file \"" + folder + "\" is a folder, not a file."},
        // Refused at once: a pipe that nobody writes to would be waited on forever.
        {pipe, "The sound file \"" + pipe + "\" is a pipe, a device or a socket, not a file; only files can be read."},
        {tempPath("missing.wav"), "The sound file \"" + tempPath("missing.wav") + "\" does not exist."},
    };
    for (const auto& [path, says] : cases)
        EXPECT_EQ(failure([&] { gmpi_host::readWav(path); }), says);
}

// The writer takes the samples in blocks of any size and states the length
// in the header once it is finished: the same bytes as writing them at once.
TEST(WavWriter, StreamedFileEqualsTheFileWrittenAtOnce)
{
    const std::vector<float> left{0.5f, -0.25f, 1.5f, 0.0f, -1.0f, 0.125f, 0.75f};
    // NaN and values beyond ±1 test how the writer treats them.
    const std::vector<float> right{-0.5f, 0.25f, std::numeric_limits<float>::quiet_NaN(), 2.0f, 1.0f, -0.125f, 0.0f};
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const auto format : {gmpi_host::WavSampleFormat::Float32, gmpi_host::WavSampleFormat::Pcm24}) {
        SCOPED_TRACE(format == gmpi_host::WavSampleFormat::Float32 ? "float" : "24-bit");
        const std::string whole = tempPath("whole.wav");
        const std::string streamed = tempPath("streamed.wav");
        struct Remove
        {
            std::string a, b;
            ~Remove()
            {
                std::filesystem::remove(a);
                std::filesystem::remove(b);
            }
        } cleanup{whole, streamed};
        gmpi_host::writeStereoWav(whole, left, right, 44100, format);
        {
            gmpi_host::WavWriter writer(streamed, 44100, format);
            // Block sizes grow 1, 2, 3, 4, so the 7 frames go out as 1 + 2 + 3 + 1; min() trims
            // the last block.
            for (std::size_t from = 0, block = 1; from < left.size(); from += block, ++block) {
                const std::size_t count = std::min(block, left.size() - from);
                writer.write(left.data() + from, right.data() + from, count);
            }
            // frames() counts every frame written across the blocks.
            EXPECT_EQ(writer.frames(), left.size());
            writer.finish();
        }
        // The streamed file must match the file written at once byte for byte, header included.
        EXPECT_EQ(bytesOf(streamed), bytesOf(whole));
        const gmpi_host::WavAudio audio = gmpi_host::readWav(streamed);
        ASSERT_EQ(audio.frameCount(), left.size());
        EXPECT_EQ(audio.channels[0][0], 0.5f);
        // right[2] was NaN.
        EXPECT_EQ(audio.channels[1][2], 0.0f);  // not a number is written as silence
    }
}

// Until finish() the samples go to a hidden file beside the target: a writer
// given up leaves the earlier file as it was and nothing else.
TEST(WavWriter, AnUnfinishedFileLeavesTheEarlierOneAndAFullDiskIsNamed)
{
    const std::string path = tempPath("unfinished.wav");
    const auto text = [&] {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Counts entries in the target's folder whose names begin with "." plus the target's file
    // name, which is the hidden file the writer uses.
    const auto besideIt = [&] {
        int count = 0;
        const std::string hidden = "." + std::filesystem::path(path).filename().string();
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            count += entry.path().filename().string().rfind(hidden, 0) == 0 ? 1 : 0;
        return count;
    };
    // The target already holds "earlier", so the test can see whether an unfinished writer touched
    // it.
    std::ofstream(path) << "earlier";
    {
        gmpi_host::WavWriter writer(path, 48000, gmpi_host::WavSampleFormat::Float32);
        const float sample = 0.5f;
        writer.write(&sample, &sample, 1);
        EXPECT_EQ(besideIt(), 1);
        EXPECT_EQ(text(), "earlier");
    }
    // The writer is destroyed without finish(), so its hidden file must be gone and the target
    // unchanged.
    EXPECT_EQ(besideIt(), 0);
    EXPECT_EQ(text(), "earlier");
    std::filesystem::remove(path);

    const std::vector<float> second(48000, 0.25f);
    // Writing to /dev/full fails with no space left on the device, and the message must name the
    // path and the full disk.
    EXPECT_EQ(failure([&] {
                  gmpi_host::writeStereoWav("/dev/full", second, second, 48000, gmpi_host::WavSampleFormat::Pcm24);
              }),
              "The WAV file \"/dev/full\" could not be written completely: the disk is full.");
    // Giving up must neither remove nor replace the target path.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

// Whatever length the header first states (none, fewer frames than are
// written, all of them or more), the finished file states what it holds: the
// RIFF size counts every chunk after it (a float file's "fact" chunk too), the
// data chunk the samples and the "fact" chunk the frames.
TEST(WavWriter, TheFinishedHeaderStatesWhatTheFileHolds)
{
    const std::vector<float> samples(1000, 0.25f);
    // Reads 4 little-endian bytes at `at`, building the value from the most significant byte down.
    const auto le32 = [](const std::vector<char>& b, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
        return v;
    };
    for (const auto format : {gmpi_host::WavSampleFormat::Float32, gmpi_host::WavSampleFormat::Pcm24}) {
        const bool isFloat = format == gmpi_host::WavSampleFormat::Float32;
        // The header's first stated length is none, fewer frames than written (400), exactly the
        // frames (1000) or more (2500).
        for (const std::uint64_t announced : {0u, 400u, 1000u, 2500u}) {
            SCOPED_TRACE(std::string(isFloat ? "float" : "24-bit") + ", announced " + std::to_string(announced));
            const std::string path = tempPath("announced.wav");
            {
                gmpi_host::WavWriter writer(path, 48000, format, announced);
                // The frames are written in blocks of 300, 300, 300 and 100.
                for (std::size_t from = 0; from < samples.size(); from += 300) {
                    const std::size_t count = std::min<std::size_t>(300, samples.size() - from);
                    writer.write(samples.data() + from, samples.data() + from, count);
                }
                writer.finish();
            }
            std::ifstream in(path, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_GE(bytes.size(), 44u);
            // The RIFF size must equal the file size minus the 8-byte RIFF header.
            EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
            std::uint32_t dataBytes = 0, factFrames = 0;
            std::size_t dataEnd = 0;
            // Walks the chunks from offset 12, stepping over each 8-byte header and its declared
            // size.
            for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + le32(bytes, at + 4)) {
                const std::string id(bytes.data() + at, 4);
                if (id == "data") {
                    dataBytes = le32(bytes, at + 4);
                    dataEnd = at + 8 + dataBytes;
                } else if (id == "fact")
                    factFrames = le32(bytes, at + 8);
            }
            // 1000 frames × 2 channels × 4 or 3 bytes gives 8000 for float and 6000 for 24-bit.
            EXPECT_EQ(dataBytes, samples.size() * 2 * (isFloat ? 4 : 3));
            // The data chunk must end exactly at the end of the file.
            EXPECT_EQ(dataEnd, bytes.size());
            // Only the float file has a fact chunk; a 0 here means the 24-bit file has none.
            EXPECT_EQ(factFrames, isFloat ? samples.size() : 0u);
            EXPECT_EQ(gmpi_host::readWav(path).frameCount(), samples.size());
            std::filesystem::remove(path);
        }
    }
}

}  // namespace
