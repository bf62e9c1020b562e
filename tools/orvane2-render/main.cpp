// orvane2-render: plays a standard MIDI file, or a built-in phrase, through the
// instrument's module bundle in a host voice patch and writes a stereo WAV.
//
//   orvane2-render [--midi FILE.mid] [--out DIR | --out FILE.wav] [--patch FILE]
//                  [--rate HZ] [--block SAMPLES] [--float] [--bundle FILE]
//
// Prints the path of the WAV it wrote.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "modules/voice/DaxelBlock.h"
#include "platform/host/ModuleHost.h"
#include "platform/host/PatchDescription.h"
#include "platform/host/StandardMidiFile.h"
#include "platform/host/VoicePatch.h"
#include "platform/host/WavFile.h"

namespace
{
struct Options
{
    std::string midi;
    std::string out = ".";
    std::string patch = std::string(ORVANE2_SOURCE_DIR) + "/tools/orvane2-render/voice-patch.txt";
    std::string bundle = ORVANE2_BUNDLE_PATH;
    float rate = 48000.0f;
    int block = 64;
    bool floatSamples = false;
};

[[noreturn]] void usage(const std::string& why)
{
    throw std::runtime_error(why + " Usage: orvane2-render [--midi FILE.mid] [--out DIR|FILE.wav] [--patch FILE] "
                                   "[--rate HZ] [--block SAMPLES] [--float] [--bundle FILE].");
}

Options parseArguments(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage("The option " + a + " needs a value.");
            return argv[++i];
        };
        auto number = [&](const std::string& text) {
            try
            {
                std::size_t used = 0;
                const double v = std::stod(text, &used);
                if (used == text.size() && std::isfinite(v))
                    return v;
            }
            catch (const std::logic_error&)
            {
            }
            usage("The option " + a + " needs a number, not \"" + text + "\".");
        };
        if (a == "--midi")
            o.midi = value();
        else if (a == "--out")
            o.out = value();
        else if (a == "--patch")
            o.patch = value();
        else if (a == "--bundle")
            o.bundle = value();
        else if (a == "--float")
            o.floatSamples = true;
        else if (a == "--rate")
        {
            const double r = number(value());
            if (r < 8000.0 || r > 384000.0)
                usage("The sample rate must lie between 8000 and 384000 Hz.");
            o.rate = static_cast<float>(r);
        }
        else if (a == "--block")
        {
            const double b = number(value());
            if (b < 1.0 || b > 4096.0 || b != std::floor(b))
                usage("The block size must be a whole number from 1 to 4096.");
            o.block = static_cast<int>(b);
        }
        else if (a == "--help" || a == "-h")
            usage("Renders MIDI through the instrument into a WAV file.");
        else
            usage("The option \"" + a + "\" is not known.");
    }
    return o;
}

// A short phrase in C minor at 110 beats per minute: four chords of two beats
// under a melody. (start beat, length in beats, note, velocity 0..127)
std::vector<gmpi_host::MidiNoteEvent> builtInPhrase()
{
    struct Note
    {
        double beat, length;
        int note, velocity;
    };
    const Note notes[] = {
        // Chords: C minor, A flat, E flat, B flat.
        {0, 1.9, 48, 80}, {0, 1.9, 60, 72}, {0, 1.9, 63, 72}, {0, 1.9, 67, 72},
        {2, 1.9, 44, 80}, {2, 1.9, 60, 72}, {2, 1.9, 63, 72}, {2, 1.9, 68, 72},
        {4, 1.9, 51, 80}, {4, 1.9, 58, 72}, {4, 1.9, 63, 72}, {4, 1.9, 67, 72},
        {6, 2.0, 46, 80}, {6, 2.0, 58, 72}, {6, 2.0, 62, 72}, {6, 2.0, 65, 72},
        // Melody.
        {0, 0.95, 72, 100}, {1, 0.45, 75, 96}, {1.5, 0.45, 74, 92}, {2, 0.95, 72, 100},
        {3, 0.95, 70, 94}, {4, 1.45, 67, 100}, {5.5, 0.45, 68, 90}, {6, 2.0, 70, 104},
    };
    const double secondsPerBeat = 60.0 / 110.0;
    std::vector<gmpi_host::MidiNoteEvent> events;
    for (const Note& n : notes)
    {
        events.push_back({n.beat * secondsPerBeat, true, 0, n.note, n.velocity});
        events.push_back({(n.beat + n.length) * secondsPerBeat, false, 0, n.note, 0});
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
        return a.seconds != b.seconds ? a.seconds < b.seconds : (!a.on && b.on);
    });
    return events;
}

// Block parameter pins of the instrument's parameter owners, by module ID.
int blockParameterPin(const std::wstring& id, int k)
{
    if (k < 0 || k >= ov25::kDaxelParameterCount)
        return -1;
    const int pinId = ov25::kDaxelPinBase + k;
    if (id == L"Vesk Orvane2Daxel Analog Bank")
        return ov25::bankPin(pinId);
    if (id == L"Vesk Orvane2Daxel Analog Filter")
        return ov25::filterPin(pinId);
    if (id == L"Vesk Orvane2Daxel Modern FX")
        return ov25::fxPin(pinId);
    if (id == L"Vesk Orvane2Daxel Motion")
        return ov25::motionPin(pinId);
    if (id == L"Vesk Orvane2Daxel LFO Tuning")
        return ov25::lfoPin(pinId);
    if (id == L"Vesk Orvane2Daxel Glide")
        return ov25::glidePin(pinId);
    return -1;
}

std::string outputPath(const Options& o)
{
    namespace fs = std::filesystem;
    const fs::path out(o.out);
    if (out.extension() == ".wav" || out.extension() == ".WAV")
        return out.string();
    const std::string name = o.midi.empty() ? "orvane2-phrase" : fs::path(o.midi).stem().string();
    return (out / (name + ".wav")).string();
}

int run(int argc, char** argv)
{
    const Options o = parseArguments(argc, argv);
    const std::vector<gmpi_host::MidiNoteEvent> events =
        o.midi.empty() ? builtInPhrase() : gmpi_host::readMidiNotes(o.midi);
    const gmpi_host::PatchDescription description = gmpi_host::PatchDescription::load(o.patch);

    gmpi_host::Bundle bundle(o.bundle);
    gmpi_host::HostOptions host;
    host.sampleRate = o.rate;
    host.blockSize = o.block;
    const gmpi_host::BlockParameterDefaults defaults{
        ov25::kDaxelParameterCount, [](int k) { return ov25::daxelDefaults[static_cast<std::size_t>(k)]; }};
    gmpi_host::VoicePatch patch(bundle, description, host, &blockParameterPin, defaults);

    // Render until every note has been released, every voice has gone quiet
    // and the patch's latency has passed (at most a minute after the last event).
    const double lastEvent = events.empty() ? 0.0 : events.back().seconds;
    const auto lastEventSample = static_cast<std::int64_t>(std::llround(lastEvent * o.rate));
    const std::int64_t limit = lastEventSample + static_cast<std::int64_t>(60.0 * o.rate);
    std::vector<float> left, right;
    std::vector<float> blockLeft(static_cast<std::size_t>(o.block)), blockRight(static_cast<std::size_t>(o.block));
    std::size_t next = 0;
    std::int64_t quietSince = -1;
    // Echo and reverb tails ring on after the voices: stop once the output has
    // stayed below -100 dBFS for a quarter of a second.
    const auto silenceNeeded = static_cast<std::int64_t>(0.25 * o.rate);
    std::int64_t silentFor = 0;
    for (std::int64_t t = 0; t < limit; t += o.block)
    {
        for (; next < events.size(); ++next)
        {
            const auto at = static_cast<std::int64_t>(std::llround(events[next].seconds * o.rate));
            if (at >= t + o.block)
                break;
            const int offset = static_cast<int>(std::max<std::int64_t>(at - t, 0));
            if (events[next].on)
                patch.noteOn(offset, events[next].note, static_cast<float>(events[next].velocity) / 127.0f);
            else
                patch.noteOff(offset, events[next].note);
        }
        patch.process(o.block, blockLeft.data(), blockRight.data());
        left.insert(left.end(), blockLeft.begin(), blockLeft.end());
        right.insert(right.end(), blockRight.begin(), blockRight.end());
        bool silent = true;
        for (int i = 0; i < o.block; ++i)
            silent = silent && std::fabs(blockLeft[static_cast<std::size_t>(i)]) < 1e-5f &&
                     std::fabs(blockRight[static_cast<std::size_t>(i)]) < 1e-5f;
        silentFor = silent ? silentFor + o.block : 0;
        if (next == events.size() && patch.activeVoices() == 0)
        {
            if (quietSince < 0)
                quietSince = t;
            if (t - quietSince >= patch.latency() + o.block && silentFor >= silenceNeeded)
                break;
        }
    }

    // Line the sound up with the notes: drop the patch's latency from the front.
    const auto latency = static_cast<std::size_t>(std::min<std::size_t>(static_cast<std::size_t>(patch.latency()), left.size()));
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(latency));
    right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(latency));

    const std::string path = outputPath(o);
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    gmpi_host::writeStereoWav(path, left, right, static_cast<int>(o.rate),
                              o.floatSamples ? gmpi_host::WavSampleFormat::Float32 : gmpi_host::WavSampleFormat::Pcm24);

    float peak = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    const auto noteCount = std::count_if(events.begin(), events.end(), [](const auto& e) { return e.on; });
    std::cerr << "orvane2-render: " << noteCount << " notes, " << left.size() / o.rate << " s at " << o.rate
              << " Hz, latency " << latency << " samples, peak " << 20.0 * std::log10(std::max(peak, 1e-9f))
              << " dBFS\n";
    std::cout << std::filesystem::absolute(path).string() << "\n";
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        return run(argc, argv);
    }
    catch (const std::exception& e)
    {
        std::cerr << "orvane2-render: " << e.what() << "\n";
        return 1;
    }
}
