// orvane2-arcade: renders every sound of the game, so that a person can listen
// to each cue in each of the ten sound sets.
//
//   orvane2-arcade [--out DIR]
//
// Each cue is played through the game's own sound player (its cue table,
// cooldowns and 16-bit output) on a device that only records, and written
// with its echo tail as DIR/set-NN-CUE.wav (default DIR: out/arcade).

#include "game/ArcadeAudio.h"
#include "platform/audio/ManualAudioDevice.h"
#include "platform/media/OutputFile.h"
#include "platform/media/WavFile.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Named
{
    vesk::arcade::Cue cue;
    const char* name;
};

constexpr Named cues[] = {
    {vesk::arcade::Cue::soundOn, "sound-on"},           {vesk::arcade::Cue::gameOver, "game-over"},
    {vesk::arcade::Cue::pieceMoved, "piece-moved"},     {vesk::arcade::Cue::pieceRotated, "piece-rotated"},
    {vesk::arcade::Cue::pieceLocked, "piece-locked"},   {vesk::arcade::Cue::hardDropLanded, "hard-drop-landed"},
    {vesk::arcade::Cue::linesCleared, "lines-cleared"}, {vesk::arcade::Cue::fourLinesCleared, "four-lines-cleared"},
    {vesk::arcade::Cue::levelUp, "level-up"},           {vesk::arcade::Cue::gameStart, "game-start"},
    {vesk::arcade::Cue::pieceHeld, "piece-held"},
};

// The longest effect (0.9 s), the echo's 2.25 s tail and a little silence.
constexpr double seconds = 3.3;

std::vector<std::int16_t> render(int soundSet, vesk::arcade::Cue cue)
{
    audioqueue::ManualAudioDevice device;
    vesk::arcade::ArcadeAudio audio(device.factory());
    audio.theme = soundSet;
    if (!audio.play(cue))
        throw std::runtime_error("The game sound could not start.");
    const std::size_t buffers = static_cast<std::size_t>(seconds * 48000.0 / vesk::arcade::ArcadeAudio::bufferFrames);
    for (std::size_t made = vesk::arcade::ArcadeAudio::bufferCount; made <= buffers; ++made) {
        if (!device.waitForEnqueued(made, std::chrono::seconds(10)))
            throw std::runtime_error("The game sound stopped rendering.");
        device.playOldest();
    }
    audio.stop();
    return device.samples();
}

std::filesystem::path fileOf(const std::filesystem::path& folder, int soundSet, const Named& named)
{
    char name[96];
    std::snprintf(name, sizeof name, "set-%02d-%s.wav", soundSet, named.name);
    return folder / name;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened.
    gmpi_host::openStandardDescriptors();
    gmpi_host::stopCleanlyOnSignals("orvane2-arcade");
    std::filesystem::path out = "out/arcade";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            const bool help = arg == "--help" || arg == "-h";
            std::fputs("usage: orvane2-arcade [--out DIR]\n", help ? stdout : stderr);
            return help ? 0 : 2;
        }
    }
    try {
        gmpi_host::makeOutputFolder(out.string());
        // Every name is checked before the first sound is made.
        for (int set = 1; set <= 10; ++set)
            for (const Named& named : cues)
                gmpi_host::checkOutputName(fileOf(out, set, named).string(), "WAV file");
        for (int set = 1; set <= 10; ++set) {
            for (const Named& named : cues) {
                const std::vector<std::int16_t> samples = render(set, named.cue);
                std::vector<float> left, right;
                for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
                    left.push_back(samples[i] / 32768.0f);
                    right.push_back(samples[i + 1] / 32768.0f);
                }
                gmpi_host::writeStereoWav(fileOf(out, set, named).string(), left, right, 48000,
                                          gmpi_host::WavSampleFormat::Pcm24);
            }
        }
        std::printf("Wrote %zu sounds to %s\n", std::size(cues) * 10, out.string().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvane2-arcade: %s\n", error.what());
        return 1;
    }
    return 0;
}
