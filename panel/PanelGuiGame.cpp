// The hidden falling-block game inside the editor panel: starting games,
// fixed 1/60 s frames, keys and on-screen buttons, sound cues, the end of a
// game, the local ranking and online sharing, the game screen's clicks and
// the game's own window.

#include "game/BlockfallPlatform.h"
#include "game/BlockfallRenderSurface.h"
#include "panel/PanelGui.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using vesk::arcade::Cue;

namespace {
// One fixed game step: gameTick spends its collected time in steps of this size, so the model
// always advances 60 frames per second of elapsed time, whatever the timer rate.
constexpr double kFrame = 1.0 / 60.0;
constexpr const char* kSoundUnavailable = "Game sound is unavailable on this device.";

// Panel-space rectangle used for click hit tests; within() treats left and top as inside and right
// and bottom as outside.
struct Area
{
    float left, top, right, bottom;
};

// Click ranges include their lower and exclude their upper bound.
bool within(GmpiDrawing_API::MP1_POINT p, const Area& a)
{
    return p.x >= a.left && p.x < a.right && p.y >= a.top && p.y < a.bottom;
}

// Maps any difficulty onto 0..2, the valid indexes into boards: for example 5 becomes 2 and -1
// becomes 0.
int clampedDifficulty(int difficulty) { return std::clamp(difficulty, 0, 2); }
}  // namespace

// Builds the score store and the three online boards on first use; every later call returns at
// once because scores is no longer null.
void Orvane2Panel::ensureBlockfall()
{
    if (scores)
        return;
    if (productFolder.empty())
        ensureLibrary();
    // The store and the boards exist before the store's first read, so that a
    // read failure leaves a whole set behind (the store with its defaults).
    scores = std::make_unique<ov25::BlockfallScores>(fs::path(productFolder) / ov25::BlockfallScores::fileName,
                                                     ov25::BlockfallScores::FirstRead::later);
    // One online board per difficulty, indexed 0..2 to match clampedDifficulty.
    for (int d = 0; d < 3; ++d)
        boards[static_cast<std::size_t>(d)] =
            std::make_unique<ov25::BlockfallOnline>(d, ov25::BlockfallOnline::Transport());
    theme = 1;
    audio.theme = 1;
    // If this read throws, scores is already set, so later calls will not rebuild the set and the
    // store keeps its defaults.
    scores->reload();
    // The sound switch follows the stored setting, so it survives between sessions.
    gameSound = scores->sound;
}

void Orvane2Panel::commitGameNickname()
{
    if (gameWindow)
        gameWindow->commitNickname();
}

void Orvane2Panel::newGame(int difficulty, bool start)
{
    ensureBlockfall();
    commitGameNickname();

    // The seed mixes the low 32 bits of the steady clock in nanoseconds with the process id.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const std::uint64_t mix =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(now) ^ static_cast<std::uint32_t>(::getpid()));
    std::uint32_t seed = static_cast<std::uint32_t>(mix);
    // Seeds 0 and 1 both become 1, so the game never gets a seed below 1.
    if (seed <= 1)
        seed = 1;

    // The recording flag is carried across start(), so a new game keeps the previous setting.
    const bool recording = game.recording;
    game.start(seed, difficulty);
    game.recording = recording;
    // blockfall points into game.model; every other method reaches the model through it.
    blockfall = &game.model;
    blockfall->paused = !start;
    // Identifies this run when it is submitted to the local store in saveGame.
    runId = std::to_string(mix) + "-" + std::to_string(now);

    // Per-game state is reset; zeroing tickTime stops leftover time from the old game advancing
    // the new one.
    tickTime = 0.0;
    gameFinished = false;
    rankingsOpen = false;
    rankingsOnline = false;
    savedLocal = false;
    publishedSeen = false;
    sharing = false;
    gameMessage.clear();

    audio.stop();
    theme = 1;
    audio.theme = 1;
    flashRows = 0;
    flashTime = 0.0f;

    // A game created without start (a difficulty switch) stays paused and silent.
    if (start) {
        setSoundSet();
        playCue(Cue::gameStart);
    }
}

// The sound set follows the level: lines / 10, wrapped to 0..9, plus 1. For 37 lines that gives 3
// % 10 + 1 = 4; for 105 lines it gives 10 % 10 + 1 = 1.
void Orvane2Panel::setSoundSet()
{
    theme = std::max(blockfall->lines / 10, 0) % 10 + 1;
    audio.theme = theme;
}

// Plays nothing while sound is off. One failed play turns sound off and shows the reason in the
// message line.
void Orvane2Panel::playCue(Cue cue)
{
    if (!gameSound)
        return;
    if (!audio.play(cue)) {
        // The output failed; stopping clears that so SOUND ON can try again.
        audio.stop();
        gameSound = false;
        gameMessage = kSoundUnavailable;
    }
}

// The theme is refreshed from the current line count before every cue, so crossing a level
// boundary changes the sound set of the very next cue.
void Orvane2Panel::gameCue(Cue cue)
{
    setSoundSet();
    playCue(cue);
}

void Orvane2Panel::gameTick(double seconds)
{
    // A NaN step counts as 0 and larger steps are capped at 0.25 s, so one call runs at most 15
    // frames. For example, 0.04 s runs one frame and carries about 0.0233 s forward.
    const double dt = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 0.25);
    flashTime = std::max(flashTime - static_cast<float>(dt), 0.0f);
    tickTime += dt;
    // Frames stop while the game is paused, over, or covered by the rankings screen.
    const auto still = [this] { return blockfall->paused || blockfall->over || rankingsOpen; };
    while (tickTime >= kFrame) {
        if (still())
            break;
        // A copy of the model before the frame lets gameAudio see what the frame changed.
        const ov25::BlockfallModel before = *blockfall;
        if (game.frames >= ov25::BlockfallRun::maxFrames) {
            // Past the replay limit the game goes on unrecorded.
            game.logValid = false;
            blockfall->tick(kFrame);
        } else {
            game.command(ov25::BlockfallRun::advance, 1);
        }
        // -1 stands for no command, so only locks, line clears, rotation changes and game over can
        // sound here.
        gameAudio(before, -1);
        tickTime -= kFrame;
    }
    // Dropping the time collected while stopped keeps a resumed game from running a burst of
    // catch-up frames.
    if (still())
        tickTime = 0.0;
    // Called on every tick, but gameFinished lets it act only once per game.
    finishGame();

    // publishedSeen is reset in newGame, so the switch to the world ranking happens at most once
    // per game.
    if (scores && !publishedSeen) {
        const ov25::BlockfallOnline* board =
            boards[static_cast<std::size_t>(clampedDifficulty(blockfall->difficulty))].get();
        if (board != nullptr && board->hasPublished(game)) {
            // A shared game that got published turns the screen to the world ranking once.
            publishedSeen = true;
            rankingsOpen = true;
            rankingsOnline = true;
            rankingDifficulty = clampedDifficulty(blockfall->difficulty);
            commitGameNickname();
        }
    }
}

// Commands are ignored while the rankings screen is up. A sound plays only when the run accepted
// the command, and finishGame catches a game that the command ended.
void Orvane2Panel::gameCommand(int runCommand)
{
    if (rankingsOpen)
        return;
    const ov25::BlockfallModel before = *blockfall;
    if (game.command(static_cast<unsigned char>(runCommand), 0))
        gameAudio(before, runCommand);
    finishGame();
}

void Orvane2Panel::gameKey(ov25::BlockfallKey key)
{
    if (rankingsOpen)
        return;
    // Resetting tickTime means time spent paused never turns into frames once play resumes.
    const auto togglePause = [this] {
        blockfall->paused = !blockfall->paused;
        tickTime = 0.0;
        if (!blockfall->paused)
            gameCue(Cue::gameStart);
        else
            audio.stop();
    };
    // The game keys 0..6 are run commands.
    static constexpr unsigned char commands[] = {ov25::BlockfallRun::rotateCw,  ov25::BlockfallRun::softDrop,
                                                 ov25::BlockfallRun::moveLeft,  ov25::BlockfallRun::moveRight,
                                                 ov25::BlockfallRun::rotateCcw, ov25::BlockfallRun::hardDrop,
                                                 ov25::BlockfallRun::hold};
    // Keys with values 0..6 index the commands table directly, so the table order must match the
    // key values.
    const int k = static_cast<int>(key);
    if (k >= 0 && k < static_cast<int>(std::size(commands))) {
        gameCommand(commands[k]);
        return;
    }
    switch (key) {
    // Enter starts a new game at the same difficulty once the game is over; otherwise it pauses or
    // resumes.
    case ov25::BlockfallKey::enter:
        if (blockfall->over)
            newGame(blockfall->difficulty, true);
        else
            togglePause();
        break;
    case ov25::BlockfallKey::restart: newGame(blockfall->difficulty, true); break;
    // Pause does nothing after game over, so it cannot unpause a finished game.
    case ov25::BlockfallKey::pause:
        if (!blockfall->over)
            togglePause();
        break;
    default: break;  // not a game key
    }
}

void Orvane2Panel::gameAudio(const ov25::BlockfallModel& before, int runCommand)
{
    const ov25::BlockfallModel& after = *blockfall;
    // The line count rose, so the rows to flash are found by placing the piece into the board from
    // before the move and checking which rows are full.
    if (after.lines > before.lines) {
        // Which rows the piece filled: place it into the board it left.
        std::uint32_t board[ov25::BlockfallModel::rows][ov25::BlockfallModel::columns];
        std::copy(&before.board[0][0], &before.board[0][0] + ov25::BlockfallModel::rows * ov25::BlockfallModel::columns,
                  &board[0][0]);
        int row = before.y;
        // A hard drop moved the piece from before.y to its landing row in one step, so that row is
        // found by stepping down while the piece still fits.
        if (runCommand == ov25::BlockfallRun::hardDrop)
            while (before.fits(before.x, row + 1, before.rotation))
                ++row;
        // The piece is a 4x4 bit mask: bit % 4 gives the column offset and bit / 4 the row offset.
        // For example, bit 6 lands at column x + 2 and row + 1. Cells outside the board are
        // skipped.
        const std::uint16_t mask = ov25::BlockfallModel::mask(before.current, before.rotation);
        for (int bit = 0; bit < 16; ++bit) {
            if ((mask & (1u << bit)) == 0)
                continue;
            const int c = before.x + bit % 4;
            const int r = row + bit / 4;
            if (c >= 0 && c < ov25::BlockfallModel::columns && r >= 0 && r < ov25::BlockfallModel::rows)
                board[r][c] = static_cast<std::uint32_t>(before.current + 1);
        }
        flashRows = 0;
        // Rows from 2 down are checked, and row r sets bit r - 2, so row 2 maps to bit 0. The
        // flash lasts 0.16 s and runs down in gameTick.
        for (int r = 2; r < ov25::BlockfallModel::rows; ++r)
            if (std::all_of(board[r], board[r] + ov25::BlockfallModel::columns, [](std::uint32_t v) { return v != 0; }))
                flashRows |= 1u << (r - 2);
        flashTime = flashRows != 0 ? 0.16f : 0.0f;
    }

    const bool boardChanged = !std::equal(
        &before.board[0][0], &before.board[0][0] + ov25::BlockfallModel::rows * ov25::BlockfallModel::columns,
        &after.board[0][0]);
    // Only the first matching cue plays, in priority order. Going from 9 to 11 lines gives levelUp
    // rather than linesCleared, and a hard drop that clears lines gives a line cue rather than
    // hardDropLanded.
    if (!before.over && after.over)
        gameCue(Cue::gameOver);
    else if (after.lines / 10 > before.lines / 10)
        gameCue(Cue::levelUp);
    else if (after.lines > before.lines)
        gameCue(after.lines - before.lines == 4 ? Cue::fourLinesCleared : Cue::linesCleared);
    else if (runCommand == ov25::BlockfallRun::hardDrop)
        gameCue(Cue::hardDropLanded);
    else if (boardChanged)
        gameCue(Cue::pieceLocked);
    else if (runCommand == ov25::BlockfallRun::hold && after.holdUsed && !before.holdUsed)
        gameCue(Cue::pieceHeld);
    else if (after.rotation != before.rotation)
        gameCue(Cue::pieceRotated);
    else if ((runCommand == ov25::BlockfallRun::moveLeft || runCommand == ov25::BlockfallRun::moveRight
              || runCommand == ov25::BlockfallRun::softDrop)
             && (after.x != before.x || after.y != before.y))
        gameCue(Cue::pieceMoved);
}

// Runs once per ended game, from ticks and commands alike.
void Orvane2Panel::finishGame()
{
    if (!blockfall->over || gameFinished)
        return;
    gameFinished = true;
    ensureBlockfall();
    // The older single best score is kept only for difficulty 0, and only when it is beaten.
    if (blockfall->difficulty == 0 && blockfall->score > legacyBest) {
        gameSafe([this] {
            legacyBest = blockfall->score;
            ov25::BlockfallScores::writeLegacyBest(fs::path(productFolder) / ov25::BlockfallScores::legacyFileName,
                                                   legacyBest);
        });
    }
    // A failure to write the older record is not shown: the prompt replaces it.
    gameMessage = blockfall->score > 0 ? "Enter your nickname, then save or share your score."
                                       : "Save your nickname, then try again to earn points.";
    ensureBlockfall();
    // With the game window open, the player is asked for a nickname right away.
    if (gameWindow && gameWindow->isOpen())
        editGameNickname();
}

void Orvane2Panel::editGameNickname()
{
    ensureBlockfall();
    if (!gameWindow || !gameWindow->isOpen())
        return;
    // nickSaved is cleared before setNick and set only after it returns, so if setNick throws
    // inside gameSafe the flag stays false and saveGame refuses to save.
    gameWindow->editNickname(scores->nick, [this](const std::string& text) {
        gameSafe([&] {
            nickSaved = false;
            scores->setNick(text);
            nickSaved = true;
            gameMessage = "Nickname saved.";
        });
    });
}

void Orvane2Panel::saveGame(bool share)
{
    ensureBlockfall();
    // The typed nickname is committed first, so text still in the editor is saved before the
    // check.
    commitGameNickname();
    if (!nickSaved)
        return;
    ov25::BlockfallOnline& board = *boards[static_cast<std::size_t>(clampedDifficulty(blockfall->difficulty))];
    // A board that is busy but not loading is taken to be verifying a share, and a second save is
    // refused meanwhile.
    if (board.status().busy && !board.status().loading) {
        gameMessage = "Your score is being verified. Please wait.";
        return;
    }
    // A score of 0 is never submitted, though the nickname stays saved.
    if (blockfall->score < 1) {
        gameMessage = share ? "Online sharing needs a score above 0. Your nickname is saved."
                            : "Nickname saved. Play again to earn points for the ranking.";
        return;
    }
    gameSafe([&] {
        // submit reports whether the score made the local TOP 10; savedLocal is set either way.
        const bool kept = scores->submit(game, runId);
        savedLocal = true;
        gameMessage = kept ? "Saved to local TOP 10." : "Your score did not reach the local TOP 10.";
        if (!share)
            return;
        if (!game.logValid)
            gameMessage = "Online replay limit reached. Your local score is saved.";
        else if (board.hasPublished(game))
            gameMessage = "This result has already been shared.";
        else if (board.share(game, scores->nick)) {
            sharing = true;
            gameMessage.clear();
        } else
            gameMessage = "Could not start sharing. Your local score is saved.";
    });
}

void Orvane2Panel::closeGameWindow()
{
    // The game is paused and the panel's own timer restarts if it had been started before.
    // lastTick is reset so the first panel tick does not count the time the window was open.
    audio.stop();
    if (gameWindow)
        gameWindow->close();
    blockfall->paused = true;
    overlay = 0;
    if (timerStarted) {
        lastTick = std::chrono::steady_clock::now();
        StartTimer(kTimerMilliseconds);
    }
    requestRedraw();
}

// Returns null before ensureBlockfall has run. Otherwise it picks the ranking tab's difficulty
// while rankings are open and the game's difficulty when they are not.
ov25::BlockfallOnline* Orvane2Panel::shownBoard() const
{
    if (!scores)
        return nullptr;
    const int d = rankingsOpen ? rankingDifficulty : blockfall->difficulty;
    return boards[static_cast<std::size_t>(clampedDifficulty(d))].get();
}

void Orvane2Panel::openGameWindow(bool fullscreen)
{
    ensureBlockfall();
    // Throws rather than opening a window that nothing can draw into.
    if (!renderSurface)
        throw std::runtime_error("Native game rendering is unavailable in this host.");
    // The platform window and its callbacks are built once and reused on every later open.
    if (!gameWindow) {
        ov25::BlockfallPlatform::Callbacks callbacks;
        callbacks.frame = [this](ov25::BlockfallFrame& frame) {
            renderSurface->render(frame, [this](GmpiDrawing::Graphics& g) { paintGame(g); });
        };
        callbacks.pointerButton = [this](float x, float y, bool down) {
            // Only button releases count. The position is shifted by (218, 164) before it reaches
            // modalClick.
            if (!down)
                modalClick({x + 218.0f, y + 164.0f});
        };
        callbacks.key = [this](ov25::BlockfallKey key, bool pressed) {
            if (pressed)
                gameKey(key);
        };
        // While the game window is open it drives OnTimer; the panel timer is stopped once the
        // window opens.
        callbacks.tick = [this] { OnTimer(); };
        // Losing focus pauses the game. Sound is stopped only while a game is still running.
        callbacks.deactivated = [this] {
            blockfall->paused = true;
            if (!blockfall->over)
                audio.stop();
        };
        callbacks.closeRequested = [this] { closeGameWindow(); };
        callbacks.fullscreenChanged = [this](bool) {
            blockfall->paused = true;
            audio.stop();
        };
        gameWindow = std::make_unique<ov25::BlockfallPlatform>(std::move(callbacks));
    }
    // overlay is set to 3 here and set back to 0 in closeGameWindow.
    overlay = 3;
    lastTick = std::chrono::steady_clock::now();
    gameWindow->open(fullscreen);
    StopTimer();
}

void Orvane2Panel::gameClick(GmpiDrawing_API::MP1_POINT p)
{
    // Non-finite points are dropped before any hit test.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    // The top bar spans y from 176 to 206. In it, x 416..506 toggles sound, 518..620 toggles
    // rankings, 632..752 sets fullscreen and 762..792 closes the window.
    if (p.y >= 176.0f && p.y < 206.0f) {
        // The top bar always answers; its own failures go to the message line.
        try {
            if (within(p, {416, 176, 506, 206})) {
                ensureBlockfall();
                gameSound = !gameSound;
                scores->setSound(gameSound);
                if (gameSound) {
                    setSoundSet();
                    playCue(Cue::soundOn);
                } else
                    audio.stop();
                return;
            }
            if (within(p, {632, 176, 752, 206})) {
                commitGameNickname();
                if (gameWindow && gameWindow->isOpen())
                    gameWindow->setFullscreen(!gameWindow->isFullscreen());
                else
                    openGameWindow(true);
                return;
            }
            if (within(p, {518, 176, 620, 206})) {
                ensureBlockfall();
                commitGameNickname();
                blockfall->paused = true;
                audio.stop();
                // Opening the rankings pauses the game and reloads the local list.
                rankingsOpen = !rankingsOpen;
                rankingDifficulty = clampedDifficulty(blockfall->difficulty);
                scores->reload();
                return;
            }
        } catch (const std::exception& e) {
            gameMessage = e.what();
            return;
        }
        if (within(p, {762, 176, 792, 206})) {
            closeGameWindow();
            return;
        }
    }

    // While the rankings screen is up, every click is handled or absorbed here. rankingDifficulty
    // is always 0..2, since it comes from clampedDifficulty or a tab index.
    if (rankingsOpen) {
        if (within(p, {518, 234, 640, 264})) {
            rankingsOnline = false;
            gameSafe([this] { scores->reload(); });
        } else if (within(p, {650, 234, 766, 264})) {
            rankingsOnline = true;
            boards[static_cast<std::size_t>(rankingDifficulty)]->fetchWorld();
        } else {
            const Area tabs[3] = {{264, 280, 426, 310}, {434, 280, 596, 310}, {604, 280, 766, 310}};
            for (int d = 0; d < 3; ++d)
                if (within(p, tabs[d])) {
                    rankingDifficulty = d;
                    if (rankingsOnline)
                        boards[static_cast<std::size_t>(d)]->fetchWorld();
                }
        }
        return;
    }

    // The game-over dialog handles its own buttons and absorbs any other click inside it, so no
    // play control beneath it fires.
    if (blockfall->over) {
        if (within(p, {300, 396, 724, 432}))
            return gameSafe([this] { editGameNickname(); });
        if (within(p, {300, 500, 498, 540}))
            return gameSafe([this] { saveGame(false); });
        if (within(p, {510, 500, 724, 540}))
            return gameSafe([this] { saveGame(true); });
        if (within(p, {300, 560, 724, 594}))
            return gameSafe([this] { newGame(blockfall->difficulty, true); });
        if (within(p, {246, 260, 778, 610}))
            return;
    }

    const Area difficulties[3] = {{518, 222, 598, 252}, {606, 222, 686, 252}, {694, 222, 774, 252}};
    for (int d = 0; d < 3; ++d)
        if (within(p, difficulties[d])) {
            // Picking another difficulty starts a new, paused game; picking the current one does
            // nothing.
            if (d != blockfall->difficulty)
                gameSafe([this, d] { newGame(d, false); });
            return;
        }
    // The on-screen buttons mirror the keys: Enter, restart, and the run commands.
    if (within(p, {518, 474, 640, 509}))
        gameKey(ov25::BlockfallKey::enter);
    else if (within(p, {650, 474, 778, 509}))
        gameSafe([this] { newGame(blockfall->difficulty, true); });
    else if (within(p, {518, 522, 595, 557}))
        gameCommand(ov25::BlockfallRun::moveLeft);
    else if (within(p, {609, 522, 686, 557}))
        gameCommand(ov25::BlockfallRun::softDrop);
    else if (within(p, {701, 522, 778, 557}))
        gameCommand(ov25::BlockfallRun::moveRight);
    else if (within(p, {518, 570, 640, 605}))
        gameCommand(ov25::BlockfallRun::rotateCw);
    else if (within(p, {650, 570, 778, 605}))
        gameCommand(ov25::BlockfallRun::hardDrop);
    else if (within(p, {518, 618, 640, 653}))
        gameCommand(ov25::BlockfallRun::hold);
    else if (within(p, {650, 618, 778, 653}))
        closeGameWindow();
}
