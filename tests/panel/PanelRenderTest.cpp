// What the panel draws: page images and the knob strip handed over through
// the host's artwork parameters, read back pixel by pixel; texts, frames and
// needles through a context that records them on their way to Cairo.

#include "tests/panel/PanelRig.h"
#include "tests/panel/RecordingContext.h"

#include "panel/PanelLayout.h"
#include "platform/native/Workspace.h"

#include <cairo.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <thread>

namespace {
using namespace panel_test;

struct Pixel
{
    int r, g, b;
};

Pixel pixelAt(const GmpiDrawing::Bitmap& bitmap, int x, int y)
{
    const GmpiDrawing::BitmapPixels pixels = bitmap.lockPixels();
    const std::uint8_t* p = pixels.getAddress() + y * pixels.getBytesPerRow() + x * 4;
    return {p[2], p[1], p[0]};
}

void expectPixel(const Pixel& p, int r, int g, int b, int tolerance = 2)
{
    EXPECT_NEAR(p.r, r, tolerance);
    EXPECT_NEAR(p.g, g, tolerance);
    EXPECT_NEAR(p.b, b, tolerance);
}

// A fresh folder of its own for each test.
std::filesystem::path scratchFolder(const std::string& name)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("panel-render-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// A PNG of width x height where row band k (of `bands` equal bands) has the colour colourOf(k).
template <typename ColourOf>
std::string writePng(const std::filesystem::path& file, int width, int height, int bands, ColourOf colourOf)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    for (int k = 0; k < bands; ++k) {
        const Pixel c = colourOf(k);
        cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
        cairo_rectangle(cr, 0, height * k / bands, width, height / bands);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    EXPECT_EQ(cairo_surface_write_to_png(surface, file.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    return file.string();
}

std::string solidPng(const std::filesystem::path& file, Pixel colour)
{
    return writePng(file, 1024, 925, 1, [colour](int) { return colour; });
}

// The knob strip whose frame k is flat red 5k.
std::string knobStrip(const std::filesystem::path& file)
{
    return writePng(file, 40, 2000, 50, [](int k) { return Pixel{5 * k, 0, 0}; });
}

Pixel centreOf(const GmpiDrawing::Bitmap& bitmap, const ov25::UiRect& r)
{
    return pixelAt(bitmap, static_cast<int>((r.left + r.right) / 2), static_cast<int>((r.top + r.bottom) / 2));
}

struct RenderRig : PanelRig
{
    RecordingContext context;

    explicit RenderRig(bool enhanced = true) : PanelRig(enhanced) { host.measure(1024, 925); }

    GmpiDrawing::Bitmap render()
    {
        context.clear();
        panel->OnRender(&context);
        return context.bitmap();
    }
    void setRaw(int index, float value) { host.setFloat(ov25::valueParameter(index), value); }
    // The control's value at a position of its range.
    void setPosition(int index, float position)
    {
        const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(index)];
        setRaw(index, spec.minimum + position * (spec.maximum - spec.minimum));
    }
};

bool sameColour(const GmpiDrawing_API::MP1_COLOR& c, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const GmpiDrawing::Color expected = GmpiDrawing::Color::FromBytes(r, g, b);
    return c.r == expected.r && c.g == expected.g && c.b == expected.b;
}

TEST(PanelRender, PageImageAndWidgetsFollowTheEngine)
{
    const std::filesystem::path folder = scratchFolder("engine");
    RenderRig rig;
    rig.host.setText(ov25::artworkParameter(19), solidPng(folder / "nineteen.png", {200, 0, 0}));
    rig.host.setText(ov25::artworkParameter(22), solidPng(folder / "twentytwo.png", {0, 200, 0}));
    const ov25::UiRect enhancedKnob = ov25::uiWidgets[static_cast<std::size_t>(ov25::uiPages[19].widgetFirst)].value;
    const ov25::UiRect legacyKnob = ov25::uiWidgets[static_cast<std::size_t>(ov25::uiPages[22].widgetFirst)].value;

    struct Case
    {
        int page;
        float engine;
        Pixel art;
        ov25::UiRect knob;
    };
    for (const Case& c : {Case{19, 0.7f, {200, 0, 0}, enhancedKnob}, Case{22, 0.7f, {200, 0, 0}, enhancedKnob},
                          Case{19, 0.3f, {0, 200, 0}, legacyKnob}, Case{22, 0.3f, {0, 200, 0}, legacyKnob}}) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << ", ENHANCED " << c.engine);
        rig.host.setInt(ov25::kParamPage, c.page);
        rig.setId(ov25::enhancedControlId, c.engine);
        const GmpiDrawing::Bitmap frame = rig.render();
        expectPixel(pixelAt(frame, 5, 500), c.art.r, c.art.g, c.art.b);
        EXPECT_FALSE(rig.context.textsIn(c.knob.left, c.knob.top, c.knob.right, c.knob.bottom).empty());
    }
}

TEST(PanelRender, KnobFramesFollowTheValueAndDisabledKnobsFade)
{
    const std::filesystem::path folder = scratchFolder("knob");
    RenderRig rig;
    rig.host.setText(ov25::kParamKnobArtwork, knobStrip(folder / "strip.png"));
    const ov25::UiWidget& octave = widgetOf(0, "Octave", ov25::uiKnob);
    for (const auto& [position, frame] : {std::pair{0.0f, 0}, std::pair{0.5f, 25}, std::pair{1.0f, 49}}) {
        SCOPED_TRACE(testing::Message() << "position " << position);
        rig.setPosition(octave.control, position);
        expectPixel(centreOf(rig.render(), octave.inner), 5 * frame, 0, 0);
    }

    // Mixer drive belongs to the enhanced engine: on the legacy page its face
    // is drawn at opacity 0.4 over the backdrop (35, 35, 35) and its value text
    // in the disabled colour.
    const ov25::UiWidget& drive = widgetOf(23, "Mixer drive", ov25::uiKnob);
    rig.setPosition(drive.control, 1.0f);
    rig.host.setInt(ov25::kParamPage, 23);
    rig.setId(ov25::enhancedControlId, 0.0f);
    expectPixel(centreOf(rig.render(), drive.inner), 119, 21, 21);
    const auto valueTexts =
        rig.context.textsIn(drive.value.left, drive.value.top, drive.value.right, drive.value.bottom);
    ASSERT_EQ(valueTexts.size(), 1u);
    EXPECT_TRUE(sameColour(rig.context.findText(valueTexts[0])->colour, 110, 110, 107));
    rig.setId(ov25::enhancedControlId, 1.0f);
    rig.host.setInt(ov25::kParamPage, 20);
    const ov25::UiWidget& enhancedDrive = widgetOf(20, "Mixer drive", ov25::uiKnob);
    expectPixel(centreOf(rig.render(), enhancedDrive.inner), 245, 0, 0);
}

// A draw looks the artwork up once; a host that hands over new artwork texts
// gets them drawn from the next draw on, for the page image and the knob strip.
TEST(PanelRender, ArtworkHandedOverAgainIsLookedUpAgain)
{
    const std::filesystem::path folder = scratchFolder("again");
    RenderRig rig;
    const ov25::UiWidget& knob = widgetOf(0, "Octave", ov25::uiKnob);
    rig.setPosition(knob.control, 1.0f);  // the strip's last frame
    struct Case
    {
        const char* name;
        Pixel page;
        int knobRed;  // of the strip's frame 49
    };
    for (const Case& c : {Case{"first", {0, 0, 200}, 245}, Case{"second", {0, 150, 0}, 98}}) {
        SCOPED_TRACE(c.name);
        rig.host.setText(ov25::artworkParameter(0), solidPng(folder / (std::string(c.name) + "-page.png"), c.page));
        rig.host.setText(ov25::kParamKnobArtwork,
                         writePng(folder / (std::string(c.name) + "-knob.png"), 40, 2000, 50, [&c](int k) {
                             return Pixel{k == 49 ? c.knobRed : 0, 0, 0};
                         }));
        const GmpiDrawing::Bitmap frame = rig.render();
        expectPixel(pixelAt(frame, 5, 500), c.page.r, c.page.g, c.page.b);
        expectPixel(centreOf(frame, knob.inner), c.knobRed, 0, 0);
    }
}

TEST(PanelRender, LampsNeedlesPuckAndDimming)
{
    RenderRig rig;
    // The first routing lamp, AFT AMP (id 148), in its inner rectangle.
    for (const auto& [value, lamp] : {std::pair{1.0f, Pixel{201, 68, 54}}, std::pair{0.0f, Pixel{42, 42, 42}}}) {
        rig.setId(148, value);
        expectPixel(pixelAt(rig.render(), 51, 71), lamp.r, lamp.g, lamp.b);
    }

    // Needles from (871, 89) and (963, 89), 30 long: -150 degrees at 0 (and NaN),
    // about -43.3 at 1 (0 dB), -30 at 2 and above.
    auto reddest = [](const GmpiDrawing::Bitmap& frame, double x0, double degrees) {
        const double a = degrees * std::numbers::pi / 180.0;
        const int cx = static_cast<int>(std::lround(x0 + 22.0 * std::cos(a)));
        const int cy = static_cast<int>(std::lround(89.0 + 22.0 * std::sin(a)));
        int best = -255;
        for (int y = cy - 1; y <= cy + 1; ++y)
            for (int x = cx - 1; x <= cx + 1; ++x) {
                const Pixel p = pixelAt(frame, x, y);
                best = std::max(best, p.r - p.b);
            }
        return best;
    };
    const double zeroDb = 48.0 / 54.0 * 120.0 - 150.0;
    struct Case
    {
        float level;
        double degrees;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{0.0f, -150.0}, Case{std::nanf(""), -150.0}, Case{-inf, -150.0}, Case{1.0f, zeroDb},
                          Case{2.0f, -30.0}, Case{inf, -30.0}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        rig.host.setFloat(ov25::kParamLevelLeft, c.level);
        rig.host.setFloat(ov25::kParamLevelRight, c.level);
        const GmpiDrawing::Bitmap frame = rig.render();
        for (double x0 : {871.0, 963.0})
            for (double degrees : {-150.0, zeroDb, -30.0}) {
                if (degrees == c.degrees)
                    EXPECT_GT(reddest(frame, x0, degrees), 25) << x0 << " at " << degrees;
                else
                    EXPECT_LT(reddest(frame, x0, degrees), 6) << x0 << " at " << degrees;
            }
    }

    // The blend pad's puck sits at BLEND X / 100, BLEND Y / 100 of its travel.
    rig.host.setInt(ov25::kParamPage, 18);
    rig.setId(525, 20.0f);
    rig.setId(526, 60.0f);
    const GmpiDrawing::Rect travel = rig.panel->vectorTravel();
    expectPixel(pixelAt(rig.render(), static_cast<int>(travel.left + 0.2f * travel.getWidth()),
                        static_cast<int>(travel.top + 0.6f * travel.getHeight())),
                209, 199, 182, 4);
    for (const char* readout : {"OSC 1 \u00B7 32%", "OSC 2 \u00B7 8%", "OSC 3 \u00B7 48%", "OSC 4 \u00B7 12%"})
        EXPECT_NE(rig.context.findText(readout), nullptr) << readout;

    // An open overlay (the parameter list, from the cutoff knob's menu) dims the
    // whole canvas with black at 0.64.
    rig.host.setInt(ov25::kParamPage, 0);
    expectPixel(pixelAt(rig.render(), 5, 500), 35, 35, 35, 1);
    const Point knob = centre(widgetOf(0, "Cutoff", ov25::uiKnob).inner);
    rig.host.contextMenu(knob.x, knob.y);
    ASSERT_EQ(rig.host.chooseContextItem(25006), 0);
    expectPixel(pixelAt(rig.render(), 5, 500), 13, 13, 13, 1);
}

TEST(PanelRender, ReduceMotionHoldsTheAmbientWavesStill)
{
    RenderRig rig;
    rig.host.setInt(ov25::kParamPage, 1);
    // The lines of the ambient waves under the page's lowest widgets.
    auto waveLines = [&rig] {
        rig.render();
        std::vector<std::array<float, 4>> found;
        for (const auto& l : rig.context.lines)
            if (l.from.y >= 780.0f && l.to.y >= 780.0f && l.from.y < 860.0f && l.to.y < 860.0f)
                found.push_back({l.from.x, l.from.y, l.to.x, l.to.y});
        return found;
    };
    // The panel clock follows real time from one 40 ms tick to the next, by at
    // most 0.1 s a tick: a tick after a longer pause moves it by exactly 0.1 s.
    auto tickAfterAPause = [&rig] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        rig.host.advance(40.0);
    };
    cocoa::Workspace& workspace = cocoa::Workspace::shared();
    workspace.setAccessibilityDisplayShouldReduceMotion(false);
    const auto moving = waveLines();  // the first draw starts the timer
    ASSERT_FALSE(moving.empty());
    tickAfterAPause();
    EXPECT_NE(waveLines(), moving);
    workspace.setAccessibilityDisplayShouldReduceMotion(true);
    const auto still = waveLines();
    tickAfterAPause();
    EXPECT_EQ(waveLines(), still);
    workspace.setAccessibilityDisplayShouldReduceMotion(false);
}

TEST(PanelRender, WaveDisplaysNameTheShapeTheKnobShows)
{
    RenderRig rig;
    rig.host.setInt(ov25::kParamPage, 1);
    const ov25::UiRect& display = ov25::uiWaves[6].rect;  // OSC 1 / TUNING & MIX
    const int shape = indexOf(250);                       // SHAPE OSC 1, 0..10
    struct Case
    {
        float value;
        const char* name;
        const char* number;
        const char* knob;
    };
    // The stepped values as the control table stores them (its default is 3.3333333).
    for (const Case& c :
         {Case{0.0f, "SINE", "SHAPE 1/4", "1 / 4"}, Case{3.3333333f, "SAW", "SHAPE 2/4", "2 / 4"},
          Case{6.6666665f, "PULSE", "SHAPE 3/4", "3 / 4"}, Case{10.0f, "TRIANGLE", "SHAPE 4/4", "4 / 4"},
          Case{std::nanf(""), "SINE", "SHAPE 1/4", "1 / 4"}}) {
        SCOPED_TRACE(c.name);
        rig.setRaw(shape, c.value);
        rig.render();
        EXPECT_EQ(rig.context.textsIn(display.left, display.bottom, display.right, display.bottom + 21),
                  (std::vector<std::string>{c.name, c.number}));
        EXPECT_EQ(rig.panel->format(shape, "Shape"), c.knob);
    }
}

TEST(PanelRender, LearnFramesMarkTheTargetAndTheAssignments)
{
    RenderRig rig;
    const int cutoff = indexOf(32), resonance = indexOf(208);
    for (int c = 0; c < ov25::controlCount; ++c)
        rig.host.setInt(ov25::assignmentParameter(c), c == cutoff ? 74 : c == resonance ? 71 : -1);
    // Learn mode, armed by a click on the cutoff row of the MIDI page's list.
    rig.host.setInt(ov25::kParamPage, 21);
    rig.host.pointerDown(300, 219);
    ASSERT_EQ(rig.panel->learnTarget, cutoff);
    rig.host.setInt(ov25::kParamPage, 0);
    rig.render();

    auto frameAround = [&rig](const ov25::UiWidget& w) -> const RecordingContext::Shape* {
        for (const auto& shape : rig.context.shapes)
            if (!shape.filled && shape.rect.left == w.inner.left - 6.0f && shape.rect.top == w.inner.top - 3.0f
                && shape.rect.right == w.inner.right + 6.0f && shape.rect.bottom == w.inner.bottom + 3.0f)
                return &shape;
        return nullptr;
    };
    struct Case
    {
        const char* label;
        float width;
        Pixel colour;
    };
    for (const Case& c : {Case{"Cutoff", 2.0f, {209, 199, 182}}, Case{"Resonance", 1.0f, {149, 190, 153}},
                          Case{"Drive", 1.0f, {148, 166, 180}}}) {
        SCOPED_TRACE(c.label);
        const RecordingContext::Shape* frame = frameAround(widgetOf(0, c.label, ov25::uiKnob));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->strokeWidth, c.width);
        EXPECT_TRUE(sameColour(frame->colour, static_cast<std::uint8_t>(c.colour.r),
                               static_cast<std::uint8_t>(c.colour.g), static_cast<std::uint8_t>(c.colour.b)));
    }

    // A knob of the enhanced engine on the legacy page is disabled and gets no frame.
    rig.setId(ov25::enhancedControlId, 0.0f);
    rig.host.setInt(ov25::kParamPage, 23);
    rig.render();
    EXPECT_EQ(frameAround(widgetOf(23, "Mixer drive", ov25::uiKnob)), nullptr);
    EXPECT_NE(frameAround(widgetOf(23, "Sub 1", ov25::uiKnob)), nullptr);
}

TEST(PanelRender, FooterStatusBadgeAndPresetName)
{
    RenderRig rig;
    const ov25::UiRect& status = ov25::uiPages[0].status;
    const ov25::UiRect& badge = ov25::uiPages[0].badge;
    auto statusLine = [&]() {
        rig.render();
        const auto texts = rig.context.textsIn(status.left, status.top, status.right, status.bottom);
        return texts.size() == 1 ? texts[0] : std::string("(") + std::to_string(texts.size()) + " texts)";
    };
    EXPECT_EQ(statusLine(), "Orvane2+ \u00B7 SYNTH");
    EXPECT_EQ(rig.context.textsIn(badge.left, badge.top, badge.right, badge.bottom),
              std::vector<std::string>{"2.5 / ANALOG"});
    rig.host.setInt(ov25::kParamStatus, ov25::kStatusAssignmentSaved);
    EXPECT_EQ(statusLine(), "MIDI assignment saved");
    rig.host.setInt(ov25::kParamSignalGuard, 1);
    EXPECT_EQ(statusLine(), "Signal recovering \u00B7 lower resonance");
    EXPECT_TRUE(sameColour(rig.context.findText("Signal recovering \u00B7 lower resonance")->colour, 220, 130, 90));
    rig.host.setInt(ov25::kParamSignalGuard, 0);
    EXPECT_EQ(statusLine(), "MIDI assignment saved");

    rig.setId(ov25::enhancedControlId, 0.0f);
    rig.render();
    EXPECT_EQ(rig.context.textsIn(badge.left, badge.top, badge.right, badge.bottom),
              std::vector<std::string>{"2.5 / LEGACY"});

    // An unnamed preset reads INIT, followed by " *" once edited.
    EXPECT_NE(rig.context.findText("INIT"), nullptr);
    rig.host.setBool(ov25::kParamEdited, true);
    rig.render();
    EXPECT_NE(rig.context.findText("INIT *"), nullptr);
    rig.host.setText(ov25::kParamPresetName, "Velvet Horizon II");
    rig.render();
    EXPECT_NE(rig.context.findText("Velvet Horizon II *"), nullptr);
}

TEST(PanelRender, MidiListRowsScrollAndHint)
{
    RenderRig rig;
    for (int c = 0; c < ov25::controlCount; ++c)
        rig.host.setInt(ov25::assignmentParameter(c), -1);  // as the controller leaves them in a new project
    rig.host.setInt(ov25::kParamPage, 21);
    rig.render();
    EXPECT_NE(rig.context.findText(
                  "No MIDI assignments \u00B7 choose LEARN, select a control, then move your MIDI controller"),
              nullptr);

    // Ten assignments, the last on channel 16 controller 74; scrolled to the end.
    const int first = indexOf(32);
    for (int i = 0; i < 10; ++i)
        rig.host.setInt(ov25::assignmentParameter(first + i), i == 9 ? 15 * 128 + 74 : i);
    for (int notch = 0; notch < 7; ++notch)
        rig.host.wheel(500, 250, -120);
    rig.render();
    EXPECT_EQ(rig.panel->midiListOffset, 7);
    EXPECT_NE(rig.context.findText("Channel 16 \u00B7 CC 74"), nullptr);
    EXPECT_NE(rig.context.findText("8\u201310 / 10 \u00B7 scroll"), nullptr);

    // Five are removed while scrolled: offset 7 of 5 rows is clamped to 2 and rows 3..5 show.
    for (int i = 5; i < 10; ++i)
        rig.host.setInt(ov25::assignmentParameter(first + i), -1);
    rig.render();
    EXPECT_EQ(rig.panel->midiListOffset, 2);
    const RecordingContext::Text* hint = rig.context.findText("3\u20135 / 5 \u00B7 scroll");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->rect.left, 720.0f);
    EXPECT_EQ(hint->rect.top, 151.0f);
    EXPECT_EQ(rig.context.textsIn(34, 200, 690, 318),
              (std::vector<std::string>{rig.panel->midiName(first + 2), rig.panel->midiName(first + 3),
                                        rig.panel->midiName(first + 4)}));

    // An assignment outside 0..2047 counts as none; three rows need no hint.
    rig.host.setInt(ov25::assignmentParameter(first + 3), 2048);
    rig.host.setInt(ov25::assignmentParameter(first + 4), -7);
    rig.render();
    EXPECT_EQ(rig.panel->midiListOffset, 0);
    EXPECT_EQ(rig.panel->midiMappings(), (std::vector<int>{first, first + 1, first + 2}));
    for (const auto& t : rig.context.texts)
        EXPECT_EQ(t.text.find("scroll"), std::string::npos);
    EXPECT_EQ(rig.panel->midiName(first), "Global filter cutoff");
}

// Host values that are not finite draw only finite shapes, and draw what the
// panel reads them as: a value that is not a number as the control's minimum,
// one beyond the range as the nearer end of it; a level that is not a number
// or below the scale as silence, an infinite one as full scale. Every page
// draws every line and frame where it draws them with those values (and its
// texts print them: PanelValueTextTest.cpp).
TEST(PanelRender, HostValuesThatAreNotFiniteDrawOnlyFiniteShapes)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {std::nanf(""), inf, -3e38f}) {
        RenderRig rig;
        RenderRig reference;
        for (int c = 0; c < ov25::controlCount; ++c) {
            const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(c)];
            if (spec.id == ov25::enhancedControlId)
                continue;
            rig.setRaw(c, bad);
            const float low = std::min(spec.minimum, spec.maximum), high = std::max(spec.minimum, spec.maximum);
            reference.setRaw(c, std::isnan(bad) ? spec.minimum : bad > 0.0f ? high : low);
        }
        rig.host.setFloat(ov25::kParamLevelLeft, bad);
        reference.host.setFloat(ov25::kParamLevelLeft, bad == inf ? 2.0f : 0.0f);
        for (int page = -1; page <= 24; ++page) {
            SCOPED_TRACE(testing::Message() << "value " << bad << ", page " << page);
            rig.host.setInt(ov25::kParamPage, page);
            reference.host.setInt(ov25::kParamPage, page);
            rig.render();
            reference.render();
            for (const auto& l : rig.context.lines)
                ASSERT_TRUE(std::isfinite(l.from.x) && std::isfinite(l.from.y) && std::isfinite(l.to.x)
                            && std::isfinite(l.to.y));
            for (const auto& s : rig.context.shapes)
                ASSERT_TRUE(std::isfinite(s.rect.left) && std::isfinite(s.rect.top) && std::isfinite(s.rect.right)
                            && std::isfinite(s.rect.bottom));
            for (const auto& t : rig.context.texts)
                ASSERT_TRUE(std::isfinite(t.rect.left) && std::isfinite(t.rect.right));
            ASSERT_FALSE(rig.context.texts.empty());
            ASSERT_EQ(rig.context.lines.size(), reference.context.lines.size());
            for (std::size_t i = 0; i < rig.context.lines.size(); ++i) {
                const auto& a = rig.context.lines[i];
                const auto& b = reference.context.lines[i];
                EXPECT_TRUE(a.from.x == b.from.x && a.from.y == b.from.y && a.to.x == b.to.x && a.to.y == b.to.y)
                    << "line " << i;
            }
            ASSERT_EQ(rig.context.shapes.size(), reference.context.shapes.size());
            for (std::size_t i = 0; i < rig.context.shapes.size(); ++i) {
                const auto& a = rig.context.shapes[i].rect;
                const auto& b = reference.context.shapes[i].rect;
                EXPECT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
                    << "shape " << i;
            }
        }
    }
}

}  // namespace
