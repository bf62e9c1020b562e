// The earlier edition's oscillator controls (octave, note, fine tune, shape)
// sound as the panel shows them: oscillator 1 alone, played through the whole
// instrument on either edition's path, has the fundamental and the waveform
// that the panel's own texts for those values name.

#include "tests/instrument/InstrumentFixture.h"
#include "tests/instrument/PitchAnalysis.h"
#include "tests/panel/PanelRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {
using namespace instrument_test;

constexpr int kOctave = 256, kNote = 255, kFine = 254, kShape = 250;  // oscillator 1
constexpr int kBankFine = 623;                                        // ANALOG OSC 1 FINE

struct Row
{
    float octave, note, fine, shape;  // fine: the control the panel's "Fine" knob sets on the path
};

// What the panel says of a value, by control id and widget label.
std::string panelText(panel_test::PanelRig& rig, int id, float value, const char* label)
{
    rig.setId(id, value);
    return rig.panel->format(panel_test::indexOf(id), label);
}

// Oscillator 1 alone, with the row's values, on either edition's path.
ov25::instrument::InstrumentSound soleOscillator(bool enhanced, const Row& row)
{
    ov25::instrument::InstrumentSound sound = oscillatorOneAlone();
    for (auto [id, value] : std::initializer_list<std::pair<int, float>>{{500, enhanced ? 1.0f : 0.0f},
                                                                         {kOctave, row.octave},
                                                                         {kNote, row.note},
                                                                         {kShape, row.shape},
                                                                         {enhanced ? kBankFine : kFine, row.fine}})
        sound.set(id, value);
    return sound;
}

TEST(OscillatorPitch, OctaveNoteFineAndShapeSoundAsThePanelShowsThem)
{
    // Values between the steps and at the ends: "OCT OSC" 7 reads 0.7f x 5 =
    // 3.4999999, so "1"; "NOTE OSC" 5 is 5.5 semitones, shown as "6 st".
    const Row rows[] = {
        {4.0f, 0.0f, 0.0f, 0.0f},       {2.0f, 0.0f, 0.0f, 3.3333333f}, {7.0f, 5.0f, 0.0f, 6.6666665f},
        {0.0f, 10.0f, 0.0f, 10.0f},     {10.0f, 0.0f, 0.0f, 0.0f},      {5.0f, 2.0f, 0.0f, 5.0f},
        {4.0f, 0.0f, 1.0f, 3.3333333f},
    };
    for (const bool enhanced : {true, false})
        for (const Row& given : rows) {
            Row row = given;
            // A fine tune of a quarter semitone: 25 cents on the bank's knob, or
            // 0.02 x 1200 = 24 on the earlier edition's.
            if (row.fine != 0.0f)
                row.fine = enhanced ? 25.0f : 0.02f;
            panel_test::PanelRig rig(enhanced);
            const std::string octaveText = panelText(rig, kOctave, row.octave, "Octave");
            const std::string noteText = panelText(rig, kNote, row.note, "Note");
            const std::string fineText = panelText(rig, enhanced ? kBankFine : kFine, row.fine, "Fine");
            const std::string shapeText = panelText(rig, kShape, row.shape, "Shape");
            SCOPED_TRACE((enhanced ? "enhanced: " : "earlier edition: ") + octaveText + " oct, " + noteText + ", "
                         + fineText + ", shape " + shapeText);
            int octaves = 0, semitones = 0, shape = 0;
            double cents = 0.0;
            ASSERT_EQ(std::sscanf(octaveText.c_str(), "%d", &octaves), 1);
            ASSERT_EQ(std::sscanf(noteText.c_str(), "%d st", &semitones), 1);
            ASSERT_EQ(std::sscanf(fineText.c_str(), "%lf ct", &cents), 1);
            ASSERT_EQ(std::sscanf(shapeText.c_str(), "%d / 4", &shape), 1);

            ov25::instrument::InstrumentOptions options;
            options.voices = 1;
            ov25::instrument::InstrumentPatch patch(bundle(), soleOscillator(enhanced, row), {}, options);
            Stereo out;
            play(patch, {{0, 0x90, 57, 100}}, 24000, out);  // A3, 220 Hz
            const std::size_t from = 9600 + static_cast<std::size_t>(patch.latency());
            const float* x = out.left.data() + from;
            const std::size_t count = out.left.size() - from;

            const double expected = 220.0 * std::exp2(octaves + semitones / 12.0 + cents / 1200.0);
            const double heard = fundamentalHz(x, count, 48000.0, 40.0, 2500.0);
            // Within 2 cents: the reading itself is exact; what is left is the
            // estimate and the oscillators' own tuning.
            EXPECT_NEAR(1200.0 * std::log2(heard / expected), 0.0, 2.0) << heard << " Hz for " << expected;

            // The wave by its second and third harmonics: a sine has neither, a
            // saw both (1/2, 1/3), a square only odd ones (1/3), a triangle
            // faint odd ones (1/9).
            const double h1 = componentAt(x, count, 48000.0, heard, heard);
            const double h2 = componentAt(x, count, 48000.0, 2.0 * heard, heard) / h1;
            const double h3 = componentAt(x, count, 48000.0, 3.0 * heard, heard) / h1;
            switch (shape) {
            case 1:
                EXPECT_LT(h2, 0.03);
                EXPECT_LT(h3, 0.03);
                break;
            case 2:
                EXPECT_NEAR(h2, 0.5, 0.08);
                EXPECT_NEAR(h3, 1.0 / 3.0, 0.08);
                break;
            case 3:
                EXPECT_LT(h2, 0.05);
                EXPECT_NEAR(h3, 1.0 / 3.0, 0.08);
                break;
            case 4:
                EXPECT_LT(h2, 0.03);
                EXPECT_NEAR(h3, 1.0 / 9.0, 0.03);
                break;
            default: ADD_FAILURE() << "shape " << shape;
            }
        }
}

}  // namespace
