// The hidden game as a user reaches it in the editor panel: opened from the
// context menu, driven by the panel's tick, game keys and clicks on the game
// screen, with its sound through a test output, its rankings in a scratch
// data folder, and its screen checked by texts and pixels.

#include "tests/ScratchDataRoot.h"
#include "tests/scoreboard/ScoreService.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/RecordingContext.h"

#include "game/ArcadeSynth.h"
#include "game/BlockfallFrame.h"
#include "game/BlockfallRenderSurface.h"
#include "platform/audio/ManualAudioDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;
using namespace panel_test;
using namespace std::chrono_literals;
using audioqueue::ManualAudioDevice;
using ov25::BlockfallKey;
using scratch_data::ScratchDataRoot;

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the process-wide sound output a manual test device before the panel
// (and its game sound) is made.
struct SoundOutput
{
    ManualAudioDevice device;
    SoundOutput() { audioqueue::setDefaultFactory(device.factory()); }
    ~SoundOutput() { audioqueue::setDefaultFactory(audioqueue::alsaFactory("default")); }
};

struct GameRig
{
    ScratchDataRoot data;
    SoundOutput sound;
    PanelRig rig;
    RecordingContext context;

    GameRig()
    {
        // No X display: the game window cannot open and the game plays in the panel.
        ::unsetenv("DISPLAY");
        rig.host.measure(1024, 925);
        fs::create_directories(data.product());
    }

    // "Take a little break" from the header's context menu.
    void takeBreak()
    {
        const ov25::UiPage& page = ov25::uiPages[0];
        for (int i = page.widgetFirst; i < page.widgetFirst + page.widgetCount; ++i) {
            const ov25::UiWidget& w = ov25::uiWidgets[static_cast<std::size_t>(i)];
            if (w.action == ov25::uiHeaderMenu) {
                const Point at = centre(w.rect);
                rig.host.contextMenu(at.x, at.y);
                rig.host.chooseContextItem(25001);
                return;
            }
        }
        ADD_FAILURE() << "no header menu";
    }

    Orvane2Panel& panel() { return *rig.panel; }
    ov25::BlockfallModel& model() { return panel().game.model; }

    // The panel drawn once, then "Take a little break" from the context menu.
    void open()
    {
        render();
        takeBreak();
    }
    void render()
    {
        context.clear();
        panel().OnRender(&context);
    }
    void click(float x, float y)
    {
        rig.host.pointerDown(x, y);
        rig.host.pointerUp(x, y);
    }
    void start() { click(579, 490); }  // START / RESUME
    void drop() { click(714, 587); }   // DROP
    // Hard drops until the game is over.
    void playToTheEnd()
    {
        for (int i = 0; i < 200 && !model().over; ++i) {
            panel().gameTick(0.05);
            drop();
        }
        ASSERT_TRUE(model().over);
    }
    // Lets gravity alone end the game: no points.
    void fallToTheEnd()
    {
        for (int i = 0; i < 20000 && !model().over; ++i)
            panel().gameTick(0.25);
        ASSERT_TRUE(model().over);
    }
    bool shows(const std::string& text) const { return context.findText(text) != nullptr; }

    // The pixel at a panel point as 0xRRGGBB.
    std::uint32_t pixel(int x, int y) const
    {
        const GmpiDrawing::Bitmap bitmap = context.bitmap();
        const GmpiDrawing::BitmapPixels pixels = bitmap.lockPixels();
        const std::uint8_t* p = pixels.getAddress() + y * pixels.getBytesPerRow() + x * 4;
        return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }
};

// An empty board with the bottom rows full but for column 0.
void wellWithGap(ov25::BlockfallModel& m, int fullRows)
{
    std::fill(&m.board[0][0], &m.board[0][0] + ov25::BlockfallModel::rows * ov25::BlockfallModel::columns, 0u);
    for (int r = ov25::BlockfallModel::rows - fullRows; r < ov25::BlockfallModel::rows; ++r)
        for (int c = 1; c < ov25::BlockfallModel::columns; ++c)
            m.board[r][c] = 3;
}

// Places a vertical I piece over column 0, at the top.
void verticalIOverColumnZero(ov25::BlockfallModel& m)
{
    m.current = 0;
    m.rotation = 1;
    const std::uint16_t mask = ov25::BlockfallModel::mask(0, 1);
    int column = 0;
    while ((mask & (1u << column)) == 0)
        ++column;
    m.x = -column;
    m.y = 0;
    ASSERT_TRUE(m.fits(m.x, m.y, m.rotation));
}
}  // namespace

TEST(PanelGame, TheMenuEntryShowsAPausedGameInThePanelWhenNoWindowCanOpen)
{
    GameRig g;
    g.takeBreak();
    EXPECT_EQ(g.panel().shownOverlay(), 0) << "never drawn: no game surface, no game";
    EXPECT_EQ(g.panel().statusText, "Native game rendering is unavailable in this host.");

    g.open();
    EXPECT_EQ(g.panel().shownOverlay(), 3);
    EXPECT_TRUE(g.model().paused);
    EXPECT_FALSE(g.panel().runId.empty());
    g.render();
    EXPECT_TRUE(g.shows("PAUSED"));
    EXPECT_TRUE(g.shows("ENTER TO START / RESUME"));
    EXPECT_TRUE(g.shows("EASY \u00B7 Original speed \u00B7 Landing preview and grid"));

    // Escape leaves the game paused; the run stays for the next visit. Other
    // keys are not the panel's.
    g.start();
    EXPECT_FALSE(g.model().paused);
    EXPECT_EQ(g.rig.host.keyPress(L'a'), gmpi::MP_UNHANDLED);
    EXPECT_EQ(g.panel().shownOverlay(), 3);
    g.rig.clearLogs();
    EXPECT_EQ(g.rig.host.keyPress(27), gmpi::MP_OK);
    EXPECT_EQ(g.panel().shownOverlay(), 0);
    EXPECT_TRUE(g.model().paused);
    EXPECT_EQ(g.rig.host.redrawRequests, 1);
}

TEST(PanelGame, TicksTurnTimeIntoAtMostFifteenFramesAndIgnoreNotANumber)
{
    GameRig g;
    g.open();
    g.panel().gameTick(1.0);
    EXPECT_EQ(g.panel().game.frames, 0u) << "a paused game stands still";
    g.start();
    g.panel().gameTick(1.0);
    EXPECT_EQ(g.panel().game.frames, 15u);
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), -1.0, -std::numeric_limits<double>::infinity()})
        g.panel().gameTick(bad);
    EXPECT_EQ(g.panel().game.frames, 15u);
    EXPECT_LT(g.panel().tickTime, 1.0 / 60.0);
    g.panel().gameTick(0.01);
    g.panel().gameTick(0.01);
    EXPECT_EQ(g.panel().game.frames, 16u) << "time below a frame is kept for the next tick";
    // The TOP 10 view stops time.
    g.click(569, 191);
    EXPECT_TRUE(g.panel().rankingsOpen);
    g.panel().gameTick(0.25);
    EXPECT_EQ(g.panel().game.frames, 16u);
}

TEST(PanelGame, DifficultyButtonsStartANewPausedGameOnlyForAnotherDifficulty)
{
    GameRig g;
    g.open();
    g.start();
    g.panel().gameTick(0.25);
    const std::string run = g.panel().runId;
    g.click(558, 237);  // EASY, the current one
    EXPECT_EQ(g.panel().runId, run);
    EXPECT_FALSE(g.model().paused);
    EXPECT_EQ(g.panel().game.frames, 15u);

    g.click(734, 237);  // HARD
    EXPECT_NE(g.panel().runId, run);
    EXPECT_EQ(g.model().difficulty, 2);
    EXPECT_TRUE(g.model().paused);
    EXPECT_EQ(g.panel().game.frames, 0u);
    g.render();
    EXPECT_TRUE(g.shows("HARD \u00B7 150% speed \u00B7 No landing preview or grid"));
}

TEST(PanelGame, EnterStartsAnewAfterGameOverWhilePauseDoesNothing)
{
    GameRig g;
    g.open();
    g.start();
    g.playToTheEnd();
    const std::string run = g.panel().runId;
    g.panel().gameKey(BlockfallKey::pause);
    EXPECT_TRUE(g.model().over);
    EXPECT_EQ(g.panel().runId, run);
    g.panel().gameKey(static_cast<BlockfallKey>(10));  // not a key
    g.panel().gameKey(static_cast<BlockfallKey>(-1));
    EXPECT_TRUE(g.model().over);
    g.panel().gameKey(BlockfallKey::enter);
    EXPECT_FALSE(g.model().over);
    EXPECT_FALSE(g.model().paused);
    EXPECT_NE(g.panel().runId, run);
}

namespace {
// What the sound output should hold: buffer 0 plays the start cue in sound
// set 1, buffer 4 the cue under test in its sound set.
std::vector<std::int16_t> startThen(int kind, int soundSet)
{
    vesk::arcade::ArcadeSynth synth;
    EXPECT_TRUE(synth.prepare(48000.0));
    std::vector<std::int16_t> out;
    for (int b = 0; b < 5; ++b) {
        synth.setSoundSet(b < 4 ? 0 : soundSet - 1);
        if (b == 0)
            synth.queueEffect(3);
        if (b == 4)
            synth.queueEffect(kind);
        for (int i = 0; i < vesk::arcade::ArcadeAudio::bufferFrames; ++i) {
            const auto [left, right] = synth.sampleStereo();
            out.push_back(static_cast<std::int16_t>(std::clamp(left, -0.3f, 0.3f) * 32767.0f));
            out.push_back(static_cast<std::int16_t>(std::clamp(right, -0.3f, 0.3f) * 32767.0f));
        }
    }
    return out;
}
}  // namespace

TEST(PanelGame, EachChangeSoundsItsCueAndClearedRowsFlash)
{
    struct Case
    {
        const char* what;
        int linesBefore;
        int fullRows;
        BlockfallKey key;
        int effectKind;  // of the cue (ArcadeCue.h)
        int soundSet;
        std::uint32_t flashRows;
    };
    const Case cases[] = {
        {"four rows across ten lines: level up", 6, 4, BlockfallKey::hardDrop, 7, 2, 0xF0000u},
        {"four rows", 0, 4, BlockfallKey::hardDrop, 11, 1, 0xF0000u},
        {"two rows", 0, 2, BlockfallKey::hardDrop, 10, 1, 0xC0000u},
        {"hard drop", 0, 0, BlockfallKey::hardDrop, 9, 1, 0u},
        {"hold", 0, 0, BlockfallKey::hold, 12, 1, 0u},
        {"rotation", 0, 0, BlockfallKey::rotateCw, 13, 1, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameRig g;
        g.open();
        g.start();  // the start cue wakes the sound worker
        ASSERT_TRUE(g.sound.device.waitForEnqueued(4, 5s));
        ov25::BlockfallModel& m = g.model();
        m.lines = c.linesBefore;
        wellWithGap(m, c.fullRows);
        verticalIOverColumnZero(m);
        m.x += 4;  // a free column for the rotation
        if (c.fullRows > 0)
            m.x -= 4;
        g.panel().gameKey(c.key);
        const std::size_t before = g.sound.device.enqueued();
        ASSERT_TRUE(g.sound.device.playOldest());
        ASSERT_TRUE(g.sound.device.waitForEnqueued(before + 1, 5s));
        EXPECT_EQ(g.sound.device.samples(), startThen(c.effectKind, c.soundSet));
        EXPECT_EQ(g.panel().flashRows, c.flashRows);
        EXPECT_EQ(g.panel().flashTime, c.flashRows != 0 ? 0.16f : 0.0f);
    }
}

TEST(PanelGame, OnlyAnEasyGameAboveTheOldBestWritesTheOldScoreFile)
{
    GameRig g;
    g.open();
    const fs::path file = g.data.product() / "blockfall-score.txt";
    g.click(646, 237);  // NORMAL
    g.start();
    g.playToTheEnd();
    ASSERT_GT(g.model().score, 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(g.panel().gameMessage, "Enter your nickname, then save or share your score.");

    g.click(558, 237);  // EASY
    g.start();
    g.playToTheEnd();
    EXPECT_EQ(fileText(file), std::to_string(g.model().score));
    EXPECT_EQ(g.panel().legacyBest, g.model().score);
    g.render();
    EXPECT_TRUE(g.shows("BEST " + std::to_string(g.model().score)));
}

TEST(PanelGame, ANoPointGameOnlySavesTheNickname)
{
    GameRig g;
    g.open();
    g.start();
    g.fallToTheEnd();
    ASSERT_EQ(g.model().score, 0);
    EXPECT_EQ(g.panel().gameMessage, "Save your nickname, then try again to earn points.");
    g.render();
    EXPECT_TRUE(g.shows("SAVE NICKNAME"));
    g.click(399, 520);  // SAVE LOCAL
    EXPECT_EQ(g.panel().gameMessage, "Nickname saved. Play again to earn points for the ranking.");
    g.click(617, 520);  // SHARE ONLINE
    EXPECT_EQ(g.panel().gameMessage, "Online sharing needs a score above 0. Your nickname is saved.");
    EXPECT_FALSE(g.panel().savedLocal);
    EXPECT_TRUE(g.panel().scores->entries(0).empty());
}

TEST(PanelGame, SavingTwiceKeepsOneEntryAndShowsSaved)
{
    GameRig g;
    g.open();
    g.click(646, 237);  // NORMAL: no old score file
    g.start();
    g.playToTheEnd();
    g.click(399, 520);
    EXPECT_EQ(g.panel().gameMessage, "Saved to local TOP 10.");
    g.click(399, 520);
    EXPECT_EQ(g.panel().scores->entries(1).size(), 1u);
    EXPECT_TRUE(g.panel().savedLocal);
    g.render();
    EXPECT_TRUE(g.shows("SAVED"));

    // The TOP 10 view lists it.
    g.click(569, 191);
    g.render();
    EXPECT_TRUE(g.shows("1."));
    EXPECT_TRUE(g.shows(std::to_string(g.model().score)));
    EXPECT_TRUE(g.shows("Choose EASY, NORMAL or HARD to view its ranking."));
    g.click(345, 295);  // EASY tab: none there
    g.render();
    EXPECT_TRUE(g.shows("No local scores yet. Finish a game to set a record."));
}

TEST(PanelGame, AScoreBelowAFullRankingSaysItWasNotKept)
{
    GameRig g;
    g.open();
    g.click(646, 237);  // NORMAL
    g.start();
    g.fallToTheEnd();
    // Ten better games already in the ranking file.
    ov25::BlockfallRun better(7, 1);
    better.model.over = true;
    better.model.score = 2000000;
    better.frames = 60;
    for (int i = 0; i < 10; ++i)
        g.panel().scores->submit(better, "better-" + std::to_string(i));
    g.model().score = 5;
    g.click(399, 520);
    EXPECT_EQ(g.panel().gameMessage, "Your score did not reach the local TOP 10.");
    EXPECT_TRUE(g.panel().savedLocal);
}

TEST(PanelGame, PastTheReplayLimitTheGameGoesOnButCannotBeShared)
{
    GameRig g;
    g.open();
    g.click(646, 237);  // NORMAL
    g.start();
    g.panel().game.frames = ov25::BlockfallRun::maxFrames;
    g.panel().gameTick(0.1);
    EXPECT_FALSE(g.panel().game.logValid);
    EXPECT_EQ(g.panel().game.frames, ov25::BlockfallRun::maxFrames);
    g.playToTheEnd();
    g.render();
    EXPECT_TRUE(g.shows("Online replay limit reached. SAVE LOCAL keeps your score."));
    const RecordingContext::Text* share = g.context.findText("SHARE ONLINE");
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->colour.r, GmpiDrawing::Color::FromBytes(0x85, 0x85, 0x7E).r) << "drawn inactive";
    g.click(617, 520);
    EXPECT_EQ(g.panel().gameMessage, "Online replay limit reached. Your local score is saved.");
    EXPECT_EQ(g.panel().scores->entries(1).size(), 1u);
}

TEST(PanelGame, AnUnreadableRankingFileIsToldAndNothingEscapes)
{
    GameRig g;
    fs::create_directories(g.data.product() / "blockfall-ranking-v1.xml");  // a folder: cannot be read
    g.open();
    const std::string sentence = g.panel().statusText;
    EXPECT_FALSE(sentence.empty());
    ASSERT_NE(g.panel().scores, nullptr) << "the store stays with its defaults";
    for (const auto& board : g.panel().boards)
        EXPECT_NE(board, nullptr);
    g.takeBreak();
    EXPECT_EQ(g.panel().shownOverlay(), 3);

    g.click(569, 191);  // TOP 10
    EXPECT_EQ(g.panel().gameMessage, sentence);
    g.click(569, 191);
    g.start();
    EXPECT_NO_THROW(g.panel().OnTimer());
    EXPECT_NO_THROW(g.panel().gameKey(BlockfallKey::left));
    EXPECT_NO_THROW(g.playToTheEnd());
    EXPECT_NO_THROW(g.click(399, 520));
    EXPECT_FALSE(g.panel().gameMessage.empty());
    // Clicks at no real point do nothing.
    EXPECT_NO_THROW(g.panel().modalClick({std::nanf(""), 300.0f}));
    EXPECT_NO_THROW(g.panel().modalClick({600.0f, std::numeric_limits<float>::infinity()}));
}

TEST(PanelGame, ControlsAndLeavingTheGame)
{
    GameRig g;
    g.open();
    g.start();
    const int x = g.model().x;
    g.click(556, 539);  // ←
    EXPECT_EQ(g.model().x, x - 1);
    g.click(739, 539);  // →
    EXPECT_EQ(g.model().x, x);
    g.click(579, 635);  // HOLD
    EXPECT_TRUE(g.model().holdUsed);

    g.click(461, 191);  // SOUND OFF
    EXPECT_FALSE(g.panel().gameSound);
    EXPECT_FALSE(g.panel().scores->sound);
    g.render();
    EXPECT_TRUE(g.shows("SOUND OFF"));

    g.click(714, 635);  // BACK leaves the game
    EXPECT_EQ(g.panel().shownOverlay(), 0);
    EXPECT_TRUE(g.model().paused);
}

TEST(PanelGame, ASilentOutputSwitchesSoundOffAndSoundOnTriesAgain)
{
    GameRig g;
    g.sound.device.fail(ManualAudioDevice::Step::create, -1);
    g.open();
    g.start();
    // The output fails on the worker: a later cue learns of it.
    for (int i = 0; i < 500 && g.panel().gameSound; ++i) {
        std::this_thread::sleep_for(2ms);
        g.panel().gameKey(BlockfallKey::left);
        g.panel().gameKey(BlockfallKey::right);
    }
    EXPECT_FALSE(g.panel().gameSound);
    EXPECT_EQ(g.panel().gameMessage, "Game sound is unavailable on this device.");
    g.sound.device.clearFailures();
    g.click(461, 191);  // SOUND ON
    EXPECT_TRUE(g.panel().gameSound);
    ASSERT_TRUE(g.sound.device.waitForEnqueued(4, 5s)) << "the output works again";
}

TEST(PanelGame, TheScreenShowsCellsPreviewsPauseBoxAndCard)
{
    GameRig g;
    g.open();
    ov25::BlockfallModel& m = g.model();
    wellWithGap(m, 1);
    m.next = 0;  // I
    m.held = 1;  // O
    g.render();
    // A settled cell at column 3 of the last row: its fill, edge and well around it.
    EXPECT_EQ(g.pixel(246 + 72 + 12, 222 + 19 * 24 + 12), 0xCDB57Au);
    EXPECT_LT(g.pixel(246 + 12, 222 + 19 * 24 + 12) >> 16, 0x20u) << "the gap is dark well";
    // I: the second preview row only; O: both rows.
    EXPECT_NE(g.pixel(518 + 7, 416 + 7), 0xCDB57Au) << "nothing in the first row";
    EXPECT_EQ(g.pixel(518 + 7, 433 + 7), 0xCDB57Au);
    EXPECT_EQ(g.pixel(518 + 17 * 3 + 7, 433 + 7), 0xCDB57Au);
    EXPECT_EQ(g.pixel(662 + 17 + 7, 416 + 7), 0xCDB57Au);
    EXPECT_EQ(g.pixel(662 + 17 + 7, 433 + 7), 0xCDB57Au);
    // The pause box.
    EXPECT_EQ(g.pixel(250, 470), 0x1F201Du);
    EXPECT_TRUE(g.shows("PAUSED"));
}

TEST(GameFrames, EveryKnownPixelFormatConvertsAndOthersAreRefused)
{
    // One pixel of blue 0x11, green 0x22, red 0x33, alpha 0x44 in each layout.
    struct Layout
    {
        int format;
        std::vector<std::uint8_t> bytes;
    };
    const Layout layouts[] = {{0, {0x44, 0x33, 0x22, 0x11}},
                              {1, {0x33, 0x22, 0x11, 0x44}},
                              {2, {0x44, 0x11, 0x22, 0x33}},
                              {3, {0x11, 0x22, 0x33, 0x44}},
                              {4, {0x11, 0x22, 0x33, 0x44}}};
    for (const Layout& l : layouts) {
        // Two rows with a gap of 4 bytes after each.
        std::vector<std::uint8_t> rows = l.bytes;
        rows.insert(rows.end(), 4, 0xEE);
        rows.insert(rows.end(), l.bytes.begin(), l.bytes.end());
        rows.insert(rows.end(), 4, 0xEE);
        EXPECT_EQ(BlockfallRenderSurface::convert(rows.data(), 8, 1, 2, l.format),
                  (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44}))
            << "format " << l.format;
    }
    const std::uint8_t pixel[4] = {};
    for (const int bad : {-1, 5})
        EXPECT_THROW(BlockfallRenderSurface::convert(pixel, 4, 1, 1, bad), std::runtime_error) << bad;
}

TEST(GameFrames, TheSurfaceRendersTheGameAreaAtTheTargetSize)
{
    GameRig g;
    g.open();
    ASSERT_NE(g.panel().renderSurface, nullptr);
    BlockfallRenderSurface& surface = *g.panel().renderSurface;
    const auto paint = [&](GmpiDrawing::Graphics& graphics) { g.panel().paintGame(graphics); };

    ov25::BlockfallFrame frame;
    frame.targetWidth = 1176;
    frame.targetHeight = 1312;
    surface.render(frame, paint);
    ASSERT_TRUE(frame.complete());
    EXPECT_EQ(frame.width, 1176);
    EXPECT_EQ(frame.height, 1312);
    // The panel's pause box at (250, 470) lands at ((250 - 218) x 2, (470 - 164) x 2).
    const std::size_t at = (static_cast<std::size_t>(306 * 2) * 1176 + 32 * 2) * 4;
    EXPECT_EQ(frame.pixels[at + 2], 0x1F);
    EXPECT_EQ(frame.pixels[at + 1], 0x20);
    EXPECT_EQ(frame.pixels[at + 0], 0x1D);
    EXPECT_EQ(frame.pixels[at + 3], 0xFF);

    // Targets below 1 fall back to the game's own size; sides above 8192 are refused.
    frame.targetWidth = 0;
    frame.targetHeight = -3;
    surface.render(frame, paint);
    EXPECT_EQ(frame.width, 588);
    EXPECT_EQ(frame.height, 656);
    EXPECT_THROW(surface.ensureSize(8193, 10), std::runtime_error);
    EXPECT_NO_THROW(surface.ensureSize(8192, 1));

    // A painter that throws leaves the transform as it was.
    GmpiDrawing::Graphics graphics(&g.context);
    const GmpiDrawing::Matrix3x2 before = graphics.GetTransform();
    EXPECT_THROW(ov25::drawBlockfallInNativeContext(graphics, 2.0f, 2.0f, [] { throw std::runtime_error("x"); }),
                 std::runtime_error);
    const GmpiDrawing::Matrix3x2 after = graphics.GetTransform();
    EXPECT_EQ(after._31, before._31);
    EXPECT_EQ(after._11, before._11);
    for (const float bad : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
        EXPECT_THROW(ov25::drawBlockfallInNativeContext(graphics, bad, 1.0f, [] {}), std::runtime_error) << bad;
}

TEST(PanelGame, APublishedShareTurnsTheScreenToTheWorldRankingOnce)
{
    GameRig g;
    g.open();
    g.click(646, 237);  // NORMAL
    // The NORMAL board reaches a scoreboard service of the tests' own.
    testservice::ScoreService service;
    g.panel().boards[1] =
        std::make_unique<ov25::BlockfallOnline>(1, [&service](const std::string& path, const std::string& body) {
            testservice::Request request;
            request.method = body.empty() ? "GET" : "POST";
            request.path = path;
            request.body = body;
            const testservice::Reply reply = service.handle(request);
            return ov25::BlockfallOnline::Response{reply.status, reply.body};
        });
    g.start();
    g.playToTheEnd();
    g.click(617, 520);  // SHARE ONLINE
    EXPECT_TRUE(g.panel().sharing);
    EXPECT_EQ(g.panel().gameMessage, "");
    EXPECT_TRUE(g.panel().savedLocal) << "a share saves locally first";
    for (int i = 0; i < 2000 && !g.panel().rankingsOpen; ++i) {
        std::this_thread::sleep_for(5ms);
        g.panel().gameTick(0.01);
    }
    ASSERT_TRUE(g.panel().rankingsOpen);
    EXPECT_TRUE(g.panel().rankingsOnline);
    EXPECT_EQ(g.panel().rankingDifficulty, 1);
    g.click(569, 191);  // BACK
    g.panel().gameTick(0.01);
    EXPECT_FALSE(g.panel().rankingsOpen) << "only once";
    g.render();
    EXPECT_TRUE(g.shows("SHARED"));
    g.click(617, 520);
    EXPECT_EQ(g.panel().gameMessage, "This result has already been shared.");
}
