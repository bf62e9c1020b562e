// The same phrase in blocks of 1, 64 and 1000 samples.
//
// What the modules promise: the Analog Filter's pipeline and the Modern FX
// pipeline give identical output for any block size, with their worker
// threads or without; the Analog Bank, Glide, LFO Tuning and the Output stage
// read their parameters once per block, which changes nothing while the
// parameters hold still, and smooth or follow their audio inputs sample by
// sample; the host patch applies every MIDI message at its own sample. The
// block-wise parts that do depend on the block are left out: the Motion
// module's generators (MOTION ENABLE off, as in most factory sounds, keeps its
// destinations at exactly 0), the polyphony compensation's per-block hold
// count (POLY COMP off) and the Legacy Ladder's once-per-call cutoff (ENHANCED
// on). What remains must then match sample for sample: the same float
// operations run in the same order, only split at other points.

#include "tests/instrument/InstrumentFixture.h"

#include <gtest/gtest.h>

namespace {
using namespace instrument_test;

Stereo renderInBlocks(const ov25::instrument::InstrumentSound& sound, int block, std::int64_t frames)
{
    gmpi_host::HostOptions host;
    host.blockSize = block;
    ov25::instrument::InstrumentOptions options;
    options.voices = 8;
    ov25::instrument::InstrumentPatch patch(bundle(), sound, host, options);
    Stereo out;
    play(patch, shortPhrase(), frames, out);
    return out;
}

TEST(BlockSize, OneSixtyFourAndThousandSampleBlocksGiveTheSameAudio)
{
    // The initial sound, and factory sounds with the echo and hall, the
    // ensemble, unison stacks and the analog filter's models.
    std::vector<std::size_t> presets{0};
    for (std::size_t index = 1; index < factoryBank().size() && presets.size() < 4; ++index) {
        const ov25::instrument::InstrumentSound s = factorySound(index);
        const bool motion = s.at(516) >= 0.5f;
        const bool polyComp = s.at(643) >= 0.5f;
        const bool effects = s.at(575) > 0.0f && s.at(579) > 0.0f;  // DELAY MIX and REVERB MIX
        if (!motion && !polyComp && effects)
            presets.push_back(index);
    }
    ASSERT_GE(presets.size(), 2u);

    const std::int64_t frames = 24000;
    for (std::size_t index : presets) {
        const ov25::instrument::InstrumentSound sound = factorySound(index);
        SCOPED_TRACE(sound.name);
        const Stereo reference = renderInBlocks(sound, 64, frames);
        ASSERT_GT(reference.peak(), 1e-3f);
        for (int block : {1, 1000}) {
            SCOPED_TRACE(block);
            const Stereo other = renderInBlocks(sound, block, frames);
            ASSERT_EQ(other.left.size(), reference.left.size());
            std::size_t firstDifference = reference.left.size();
            for (std::size_t i = 0; i < reference.left.size(); ++i)
                if (other.left[i] != reference.left[i] || other.right[i] != reference.right[i]) {
                    firstDifference = i;
                    break;
                }
            EXPECT_EQ(firstDifference, reference.left.size())
                << "the audio first differs at sample " << firstDifference;
        }
    }
}

}  // namespace
