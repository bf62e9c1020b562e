// The game screen: a fixed 588 x 656 area of the panel (218, 164 to 806, 820),
// painted by the panel as its game overlay and, scaled, into the game window's
// frames.

#include "game/BlockfallPlatform.h"
#include "panel/PanelGui.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using GmpiDrawing::Color;
using GmpiDrawing::Graphics;
using GmpiDrawing::Point;
using GmpiDrawing::Rect;

namespace {
// Splits a 0xRRGGBB value into its three bytes by shifting and truncating to 8 bits, so any bits
// above the low 24 are dropped; 0x7F7559 gives red 0x7F, green 0x75 and blue 0x59. Alpha passes
// through unchanged on the 0 to 1 scale.
Color hex(std::uint32_t rgb, float alpha = 1.0f)
{
    return Color::FromBytes(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                            static_cast<std::uint8_t>(rgb), alpha);
}

namespace ink {
// Each Top/Bottom pair supplies the two stops of one gradient in paintBackdrop.
constexpr std::uint32_t spaceTop = 0x252620, spaceBottom = 0x141613, frame = 0x7F7559;
constexpr std::uint32_t barTop = 0x454134, barBottom = 0x2B2B23, barLine = 0x776D50;
constexpr std::uint32_t wellTop = 0x121611, wellBottom = 0x0B0F0B, grid = 0x292B24;
constexpr std::uint32_t card = 0x1F201D;
constexpr std::uint32_t cellFill = 0xCDB57A, cellEdge = 0xDCC797, cellShine = 0xF0E1BD;
constexpr std::uint32_t primary = 0xF1EAD8, secondary = 0xC0B495, inactive = 0x85857E;
constexpr std::uint32_t flash = 0xFAEABB, flashBar = 0xFFF6D7;
}  // namespace ink

// The colours of one button: its two gradient stops from top to bottom, its one-pixel outline and
// its label.
struct ButtonInk
{
    std::uint32_t top, bottom, edge, text;
};
constexpr ButtonInk normalButton{0x3C3B2F, 0x252720, 0x6F674C, 0xF1EAD8};
// The highlighted style swaps the normal style's dark body and light label for a light body and a
// dark label. It marks the selected choice in a group.
constexpr ButtonInk highlightedButton{0xF4E9C9, 0xAD996C, 0xE4D3A5, 0x28261B};

const char* const kFont = "Segoe UI";
const char* const kDifficultyNames[3] = {"EASY", "NORMAL", "HARD"};

// Builds a fresh text format and brush on every call. The text stays on one line and is centred
// vertically in rect; horizontally it is either leading or centred. Text longer than rect is not
// wrapped.
void text(Graphics& g, const std::string& s, const Rect& rect, std::uint32_t colour, bool leftAligned, float size)
{
    GmpiDrawing::TextFormat format = g.GetFactory().CreateTextFormat(size, kFont, 400);
    format.SetTextAlignment(leftAligned ? GmpiDrawing::MP1_TEXT_ALIGNMENT::LEADING
                                        : GmpiDrawing::MP1_TEXT_ALIGNMENT::CENTER);
    format.SetParagraphAlignment(GmpiDrawing::MP1_PARAGRAPH_ALIGNMENT::CENTER);
    format.SetWordWrapping(GmpiDrawing::MP1_WORD_WRAPPING::NO_WRAP);
    g.DrawTextU(s, format, rect, g.CreateSolidColorBrush(hex(colour)));
}

// A two-stop gradient from start to end, given in the coordinates of the current transform. A
// vertical start and end give a top-to-bottom fade, and opposite corners give a diagonal one.
GmpiDrawing::LinearGradientBrush gradient(Graphics& g, std::uint32_t from, std::uint32_t to, Point start, Point end)
{
    return g.CreateLinearGradientBrush({{0.0f, hex(from)}, {1.0f, hex(to)}}, start, end);
}

// Rounded rectangles from the layer's rectangles and ellipses: the corners are
// circles, outlined within their own corner square only.
void fillRounded(Graphics& g, const Rect& r, float radius, const GmpiDrawing::Brush& brush)
{
    // Three rectangles cover everything except the four corner squares. For a 100 x 30 rectangle
    // with radius 5, the middle band is 90 x 30 and each side strip is 5 x 20.
    g.FillRectangle(Rect(r.left + radius, r.top, r.right - radius, r.bottom), brush);
    g.FillRectangle(Rect(r.left, r.top + radius, r.left + radius, r.bottom - radius), brush);
    g.FillRectangle(Rect(r.right - radius, r.top + radius, r.right, r.bottom - radius), brush);
    for (const Point c : {Point(r.left + radius, r.top + radius), Point(r.right - radius, r.top + radius),
                          Point(r.left + radius, r.bottom - radius), Point(r.right - radius, r.bottom - radius)}) {
        // The clip runs from the rectangle's outer corner to the circle's centre, so only the
        // outward quarter of each circle is filled. Which quarter that is follows from the side of
        // the rectangle's midpoint on which the centre lies.
        g.PushAxisAlignedClip(
            Rect(c.x < (r.left + r.right) / 2 ? r.left : c.x, c.y < (r.top + r.bottom) / 2 ? r.top : c.y,
                 c.x < (r.left + r.right) / 2 ? c.x : r.right, c.y < (r.top + r.bottom) / 2 ? c.y : r.bottom));
        g.FillEllipse(c, radius, radius, brush);
        g.PopAxisAlignedClip();
    }
}

// The four straight edges stop short of the corners by radius, and a quarter arc joins each pair.
void outlineRounded(Graphics& g, const Rect& r, float radius, const GmpiDrawing::Brush& brush, float width)
{
    g.DrawLine(Point(r.left + radius, r.top), Point(r.right - radius, r.top), brush, width);
    g.DrawLine(Point(r.left + radius, r.bottom), Point(r.right - radius, r.bottom), brush, width);
    g.DrawLine(Point(r.left, r.top + radius), Point(r.left, r.bottom - radius), brush, width);
    g.DrawLine(Point(r.right, r.top + radius), Point(r.right, r.bottom - radius), brush, width);
    // The arc clips reach one stroke width past the rectangle, so the part of the stroke outside
    // the edge is kept.
    const float pad = width;
    for (const Point c : {Point(r.left + radius, r.top + radius), Point(r.right - radius, r.top + radius),
                          Point(r.left + radius, r.bottom - radius), Point(r.right - radius, r.bottom - radius)}) {
        const bool leftSide = c.x < (r.left + r.right) / 2;
        const bool topSide = c.y < (r.top + r.bottom) / 2;
        g.PushAxisAlignedClip(Rect(leftSide ? r.left - pad : c.x, topSide ? r.top - pad : c.y,
                                   leftSide ? c.x : r.right + pad, topSide ? c.y : r.bottom + pad));
        g.DrawEllipse(c, radius, radius, brush, width);
        g.PopAxisAlignedClip();
    }
}

void button(Graphics& g, const Rect& r, const std::string& label, bool highlighted)
{
    // Only the selected entry of a group is drawn highlighted. Every other caller passes false, or
    // a flag such as savedLocal or rankingsOnline.
    const ButtonInk& k = highlighted ? highlightedButton : normalButton;
    fillRounded(g, r, 5.0f, gradient(g, k.top, k.bottom, Point(r.left, r.top), Point(r.left, r.bottom)));
    // The outline is inset by half a pixel so that its 1-pixel stroke lies inside r.
    outlineRounded(g, Rect(r.left + 0.5f, r.top + 0.5f, r.right - 0.5f, r.bottom - 0.5f), 5.0f,
                   g.CreateSolidColorBrush(hex(k.edge)), 1.0f);
    text(g, label, r, k.text, false, 11.0f);
}

// A settled or falling cell, or a preview cell, in the one cell style.
void cell(Graphics& g, const Rect& r)
{
    fillRounded(g, r, 3.0f, g.CreateSolidColorBrush(hex(ink::cellFill)));
    outlineRounded(g, r, 3.0f, g.CreateSolidColorBrush(hex(ink::cellEdge)), 0.65f);
    // The shine line sits 1.5 below the top edge and is inset 3 at each end, which keeps it inside
    // the rounded corners.
    g.DrawLine(Point(r.left + 3.0f, r.top + 1.5f), Point(r.right - 3.0f, r.top + 1.5f),
               g.CreateSolidColorBrush(hex(ink::cellShine)), 0.65f);
}

// The well's origin is 246, 222 and its cells are 24 apart, with a 1-pixel gap on every side.
// Column 2 of visible row 3 starts at 294, 294, so it gives Rect(295, 295, 317, 317).
Rect wellCell(int column, int visibleRow)
{
    const float left = 246.0f + 24.0f * static_cast<float>(column);
    const float top = 222.0f + 24.0f * static_cast<float>(visibleRow);
    return Rect(left + 1.0f, top + 1.0f, left + 23.0f, top + 23.0f);
}

void framedPanel(Graphics& g, const Rect& r)
{
    // The frame is drawn half a pixel inside r so its 1-pixel line stays within the card.
    g.FillRectangle(r, g.CreateSolidColorBrush(hex(ink::card)));
    g.DrawRectangle(Rect(r.left + 0.5f, r.top + 0.5f, r.right - 0.5f, r.bottom - 0.5f),
                    g.CreateSolidColorBrush(hex(ink::frame)), 1.0f);
}

// The parts of the screen that never change, in panel coordinates.
void paintBackdrop(Graphics& g)
{
    // The whole 588 x 656 game area gets a diagonal gradient, with a frame on its outer pixel.
    g.FillRectangle(Rect(218, 164, 806, 820),
                    gradient(g, ink::spaceTop, ink::spaceBottom, Point(218, 164), Point(806, 820)));
    g.DrawRectangle(Rect(218.5f, 164.5f, 805.5f, 819.5f), g.CreateSolidColorBrush(hex(ink::frame)), 1.0f);
    // The top bar runs 50 pixels down to y 215, where its divider line is drawn.
    g.FillRectangle(Rect(219, 165, 805, 215),
                    gradient(g, ink::barTop, ink::barBottom, Point(219, 165), Point(219, 215)));
    g.DrawLine(Point(219, 215), Point(805, 215), g.CreateSolidColorBrush(hex(ink::barLine)), 1.0f);
    // The well is 240 x 480, which is 10 columns by 20 rows of 24-pixel cells, the same grid that
    // wellCell and step 4 of paintGame use.
    g.FillRectangle(Rect(246, 222, 486, 702),
                    gradient(g, ink::wellTop, ink::wellBottom, Point(246, 222), Point(486, 702)));
}
}  // namespace

// Gradients cost the most of a frame at large sizes, so the backdrop is
// painted into a layer of the target's device size once and copied after;
// a transform that turns or shears paints it directly.
void Orvane2Panel::paintGameBackdrop(Graphics& g)
{
    // The layer's pixel size comes from the transform's scale. At a scale of 1.5 it is round(882)
    // x round(984). A rotating or shearing transform, or a size outside 1 to 8192, falls back to
    // direct painting. A NaN size falls back too, because every comparison with it fails.
    const GmpiDrawing::Matrix3x2 t = g.GetTransform();
    const float w = std::round(588.0f * std::abs(t._11));
    const float h = std::round(656.0f * std::abs(t._22));
    if (t._12 != 0.0f || t._21 != 0.0f || !(w >= 1.0f && h >= 1.0f && w <= 8192.0f && h <= 8192.0f))
        return paintBackdrop(g);
    // The cached bitmap is rebuilt only when the device size changes. It is released first, so
    // after any failure below it stays null and the next frame tries again.
    if (gameBackdrop.isNull() || gameBackdrop.GetSize().width != w || gameBackdrop.GetSize().height != h) {
        gameBackdrop = GmpiDrawing::Bitmap();
        GmpiDrawing::BitmapRenderTarget layer = g.CreateCompatibleRenderTarget(GmpiDrawing::Size(w, h));
        if (layer.isNull())
            return paintBackdrop(g);
        layer.BeginDraw();
        // The layer's transform first moves the panel point 218, 164 to the origin and then scales
        // by w / 588 and h / 656. paintBackdrop can then draw in panel coordinates and fill the
        // layer exactly.
        layer.SetTransform(GmpiDrawing::Matrix3x2::Translation(-218.0f, -164.0f)
                           * GmpiDrawing::Matrix3x2::Scale(w / 588.0f, h / 656.0f));
        paintBackdrop(layer);
        // A failed draw leaves gameBackdrop null from the reset above, and this frame paints
        // directly instead.
        if (layer.EndDraw() != gmpi::MP_OK)
            return paintBackdrop(g);
        gameBackdrop = layer.GetBitmap();
        if (gameBackdrop.isNull())
            return paintBackdrop(g);
    }
    // The bitmap already has the target's device size, so it maps pixel for pixel.
    // Nearest-neighbour sampling therefore copies it without blurring.
    g.DrawBitmap(gameBackdrop, Rect(218, 164, 806, 820), Rect(0, 0, w, h), 1.0f,
                 GmpiDrawing::MP1_BITMAP_INTERPOLATION_MODE::NEAREST_NEIGHBOR);
}

// The steps paint from back to front: backdrop, well and pieces, flash, side panel, then the
// overlays for pause, result and TOP 10, with the message drawn last.
void Orvane2Panel::paintGame(Graphics& g)
{
    const ov25::BlockfallModel& m = *blockfall;
    // Difficulty is clamped because it indexes kDifficultyNames, descriptions and boards.
    const int difficulty = std::clamp(m.difficulty, 0, 2);
    // The sound set advances every 10 lines and wraps after 10 sets. 37 lines give set 4, and 105
    // lines give (10 % 10) + 1, which is set 1. std::max keeps a negative line count at set 1.
    const int soundSet = std::max(m.lines / 10, 0) % 10 + 1;
    const bool fullscreen = gameWindow && gameWindow->isFullscreen();
    const ov25::BlockfallOnline* board = shownBoard();
    const ov25::BlockfallOnline::Status status = board != nullptr ? board->status() : ov25::BlockfallOnline::Status();
    // The board that scores this run is the one for the game's own difficulty, and it exists only
    // when scores is loaded. It can differ from the board being shown.
    const ov25::BlockfallOnline* runBoard = scores ? boards[static_cast<std::size_t>(difficulty)].get() : nullptr;
    const bool published = runBoard != nullptr && runBoard->hasPublished(game);
    // When the run's board is the shown board, the status already read is reused instead of asking
    // twice.
    const ov25::BlockfallOnline::Status runStatus = runBoard == board     ? status
                                                    : runBoard != nullptr ? runBoard->status()
                                                                          : ov25::BlockfallOnline::Status();
    // Verifying means the board is busy with something other than loading rankings. It disables
    // the share button in the result card.
    const bool verifying = runStatus.busy && !runStatus.loading;

    // 1. Game space and top bar, with the well's fill (4): the gradients, from a
    // layer painted once per device size.
    paintGameBackdrop(g);

    // 2, 3. Title and top-bar buttons.
    text(g, "Take a little break", Rect(238, 176, 406, 206), ink::primary, true, 13.0f);
    button(g, Rect(416, 176, 506, 206), gameSound ? "SOUND ON" : "SOUND OFF", false);
    button(g, Rect(518, 176, 620, 206), rankingsOpen ? "BACK" : "TOP 10", false);
    button(g, Rect(632, 176, 752, 206), fullscreen ? "WINDOWED" : "FULL SCREEN", false);
    button(g, Rect(762, 176, 792, 206), "\u00D7", false);

    // 4. The well's grid or outline.
    const GmpiDrawing::SolidColorBrush gridInk = g.CreateSolidColorBrush(hex(ink::grid));
    // HARD draws only the well's outline. The other difficulties draw 21 horizontal and 11
    // vertical lines, the edges of all 10 x 20 cells.
    if (difficulty == 2)
        g.DrawRectangle(Rect(246.5f, 222.5f, 485.5f, 701.5f), gridInk, 1.0f);
    else {
        for (int i = 0; i <= 20; ++i)
            g.DrawLine(Point(246.0f, 222.0f + 24.0f * i), Point(486.0f, 222.0f + 24.0f * i), gridInk, 0.65f);
        for (int i = 0; i <= 10; ++i)
            g.DrawLine(Point(246.0f + 24.0f * i, 222.0f), Point(246.0f + 24.0f * i, 702.0f), gridInk, 0.65f);
    }

    // 5. Settled cells: board rows 2..21 are the visible rows 0..19.
    for (int r = 2; r < ov25::BlockfallModel::rows; ++r)
        for (int c = 0; c < ov25::BlockfallModel::columns; ++c)
            if (m.board[r][c] != 0)
                cell(g, wellCell(c, r - 2));

    // 6. The falling piece, with its landing preview on EASY.
    if (!m.over) {
        // On EASY the landing row is found by stepping the piece down while it still fits. On
        // other difficulties landing stays at m.y, and the preview outline is never drawn.
        int landing = m.y;
        if (difficulty == 0)
            while (m.fits(m.x, landing + 1, m.rotation))
                ++landing;
        // The piece is a 4 x 4 bit mask: bit % 4 is the column offset and bit / 4 the row offset.
        // Bit 6, for example, is cell x + 2, y + 1.
        const std::uint16_t mask = ov25::BlockfallModel::mask(m.current, m.rotation);
        const GmpiDrawing::SolidColorBrush previewInk = g.CreateSolidColorBrush(hex(ink::cellFill, 130.0f / 255.0f));
        for (int bit = 0; bit < 16; ++bit) {
            if ((mask & (1u << bit)) == 0)
                continue;
            const int c = m.x + bit % 4;
            // Cells beyond either side wall are skipped, and rows 0 and 1 of the board lie above
            // the visible well.
            if (c < 0 || c >= ov25::BlockfallModel::columns)
                continue;
            const int previewRow = landing + bit / 4;
            // The preview outline is drawn before the solid cell of the same bit, so where piece
            // and landing overlap the cell covers the outline.
            if (difficulty == 0 && previewRow >= 2 && previewRow < ov25::BlockfallModel::rows)
                outlineRounded(g, wellCell(c, previewRow - 2), 3.0f, previewInk, 1.0f);
            const int row = m.y + bit / 4;
            if (row >= 2 && row < ov25::BlockfallModel::rows)
                cell(g, wellCell(c, row - 2));
        }
    }

    // 7. Row flash: two fading pulses over the cleared rows.
    if (flashTime > 0.0f) {
        // e is 0.16 minus the remaining flash time. While e < 0.045, alpha falls from 1 to 0.
        // After that it jumps back near 1 and falls with flashTime / 0.115, which makes the second
        // pulse.
        const float e = 0.16f - flashTime;
        const float a = e < 0.045f ? (0.045f - e) / 0.045f : std::max(flashTime / 0.115f, 0.0f);
        // At flashTime 0.08, e is 0.08 and a is about 0.696. rectAlpha is then int(82.6) / 255 =
        // 82 / 255, barAlpha is int(75) / 255, and the inset is 27.5, so the bar spans 273.5 to
        // 458.5.
        const float rectAlpha = static_cast<float>(static_cast<int>(a * 90.0f + 20.0f)) / 255.0f;
        const float barAlpha = static_cast<float>(static_cast<int>(flashTime * 150.0f / 0.16f)) / 255.0f;
        const float inset = (1.0f - flashTime / 0.16f) * 55.0f;
        for (int j = 0; j < 20; ++j) {
            // Bit j of flashRows marks visible row j, from 0 at the top to 19.
            if ((flashRows & (1u << j)) == 0)
                continue;
            const float top = 222.0f + 24.0f * static_cast<float>(j);
            g.FillRectangle(Rect(247.0f, top + 1.0f, 485.0f, top + 23.0f),
                            g.CreateSolidColorBrush(hex(ink::flash, rectAlpha)));
            g.FillRectangle(Rect(246.0f + inset, top + 10.0f, 486.0f - inset, top + 14.0f),
                            g.CreateSolidColorBrush(hex(ink::flashBar, barAlpha)));
        }
    }

    // 8. Difficulty buttons.
    const Rect difficultyButtons[3] = {Rect(518, 222, 598, 252), Rect(606, 222, 686, 252), Rect(694, 222, 774, 252)};
    for (int d = 0; d < 3; ++d)
        button(g, difficultyButtons[d], kDifficultyNames[d], d == difficulty);

    // 9. Score, best, level and sound set.
    std::int32_t best = scores ? scores->best(difficulty) : 0;
    if (difficulty == 0)
        best = std::max(best, legacyBest);
    text(g, "SCORE", Rect(518, 260, 778, 280), ink::secondary, true, 11.0f);
    text(g, std::to_string(m.score), Rect(518, 284, 778, 314), ink::primary, true, 22.0f);
    text(g, "BEST " + std::to_string(best), Rect(518, 316, 778, 337), ink::secondary, true, 11.0f);
    // The level is one plus each full 10 lines: 37 lines show LEVEL 4.
    text(g, "LEVEL " + std::to_string(m.lines / 10 + 1) + " / LINES " + std::to_string(m.lines),
         Rect(518, 340, 778, 360), ink::secondary, true, 11.0f);
    text(g, "SOUND SET " + std::to_string(soundSet) + " / 10", Rect(518, 362, 778, 384), ink::secondary, true, 11.0f);

    // 10. NEXT and HOLD previews: the first two rows of the spawn orientation.
    const auto preview = [&](const char* title, float x, int type) {
        text(g, title, Rect(x, 390, x + 112, 410), ink::secondary, true, 11.0f);
        // An out-of-range type, such as an empty hold slot, shows the title only.
        if (type < 0 || type >= ov25::BlockfallModel::pieceTypes)
            return;
        // Type 0 uses the fixed mask 0x00F0, a full row of four in bits 4 to 7, instead of its
        // spawn mask.
        const std::uint16_t mask = type == 0 ? 0x00F0 : ov25::BlockfallModel::mask(type, 0);
        for (int bit = 0; bit < 8; ++bit)
            if ((mask & (1u << bit)) != 0) {
                const float left = x + 17.0f * static_cast<float>(bit % 4);
                const float top = bit < 4 ? 416.0f : 433.0f;
                cell(g, Rect(left, top, left + 15.0f, top + 15.0f));
            }
    };
    preview("NEXT", 518.0f, m.next);
    preview("HOLD", 662.0f, m.held);

    // 11. Game buttons.
    button(g, Rect(518, 474, 640, 509), m.over ? "RESTART" : m.paused ? "START / RESUME" : "PAUSE", false);
    button(g, Rect(650, 474, 778, 509), "NEW GAME", false);
    button(g, Rect(518, 522, 595, 557), "\u2190", false);
    button(g, Rect(609, 522, 686, 557), "\u2193", false);
    button(g, Rect(701, 522, 778, 557), "\u2192", false);
    button(g, Rect(518, 570, 640, 605), "ROTATE", false);
    button(g, Rect(650, 570, 778, 605), "DROP", false);
    button(g, Rect(518, 618, 640, 653), "HOLD", false);
    button(g, Rect(650, 618, 778, 653), "BACK", false);

    // 12. Help line.
    text(g, "\u2190 \u2192 MOVE  \u00B7  \u2193 SOFT DROP  \u00B7  \u2191 ROTATE  \u00B7  SPACE DROP",
         Rect(246, 718, 778, 740), ink::secondary, false, 11.0f);

    // 13. The message, chosen now and drawn last.
    static const char* const descriptions[3] = {"EASY \u00B7 Original speed \u00B7 Landing preview and grid",
                                                "NORMAL \u00B7 125% speed \u00B7 No landing preview",
                                                "HARD \u00B7 150% speed \u00B7 No landing preview or grid"};
    // The message is chosen in priority order. A game message comes first; without one, an online
    // status message is used while sharing, and otherwise the difficulty's description. A finished
    // game whose log is not valid overrides all of these, and the TOP 10 view replaces the message
    // again in step 16.
    std::string message = !gameMessage.empty() ? gameMessage : descriptions[difficulty];
    if (sharing && gameMessage.empty() && !status.message.empty())
        message = status.message;
    if (m.over && !game.logValid)
        message = "Online replay limit reached. SAVE LOCAL keeps your score.";

    // 14. Pause box.
    if (m.paused && !m.over && !rankingsOpen) {
        g.FillRectangle(Rect(246, 414, 486, 478), g.CreateSolidColorBrush(hex(ink::card)));
        text(g, "PAUSED", Rect(246, 414, 486, 452), ink::primary, false, 18.0f);
        text(g, "ENTER TO START / RESUME", Rect(246, 452, 486, 477), ink::secondary, false, 11.0f);
    }

    // 15. Result card.
    if (m.over && !rankingsOpen) {
        framedPanel(g, Rect(246, 260, 778, 610));
        text(g, std::string("GAME OVER \u00B7 ") + kDifficultyNames[difficulty], Rect(266, 280, 758, 316), ink::primary,
             false, 19.0f);
        text(g, "SCORE  " + std::to_string(m.score), Rect(266, 320, 758, 370), ink::primary, false, 28.0f);
        text(g, "Enter your nickname", Rect(300, 370, 724, 394), ink::secondary, false, 11.0f);
        button(g, Rect(300, 396, 724, 432), scores ? scores->nick : std::string("PLAYER"), false);
        text(g, "Sharing makes your nickname and score public.", Rect(266, 450, 758, 474), ink::secondary, false,
             11.0f);
        // The save button stays highlighted until the score is saved locally. With a score below 1
        // it offers to save only the nickname.
        button(g, Rect(300, 500, 498, 540),
               m.score < 1  ? "SAVE NICKNAME"
               : savedLocal ? "SAVED"
                            : "SAVE LOCAL",
               !savedLocal);
        // While verifying, the label shows the board's progress, for example VERIFYING 40%.
        const std::string shareLabel = published   ? "SHARED"
                                       : verifying ? "VERIFYING " + std::to_string(runStatus.progress) + "%"
                                                   : "SHARE ONLINE";
        const Rect shareRect(510, 500, 724, 540);
        // Sharing is offered only for a valid log that is not being verified and is not yet
        // published, with a score of at least 1. Otherwise the same label is drawn in grey inside
        // a plain outline.
        if (game.logValid && !verifying && !published && m.score >= 1)
            button(g, shareRect, shareLabel, true);
        else {
            g.DrawRectangle(Rect(510.5f, 500.5f, 723.5f, 539.5f), gridInk, 1.0f);
            text(g, shareLabel, shareRect, ink::inactive, false, 11.0f);
        }
        button(g, Rect(300, 560, 724, 594), "PLAY AGAIN", false);
    }

    // 16. TOP 10 view.
    if (rankingsOpen) {
        // The rankings card covers the well and the side panel, so none of the game's controls
        // show through it.
        framedPanel(g, Rect(246, 222, 778, 702));
        text(g, "TOP 10", Rect(264, 232, 500, 264), ink::primary, true, 20.0f);
        button(g, Rect(518, 234, 640, 264), "LOCAL", !rankingsOnline);
        button(g, Rect(650, 234, 766, 264), "WORLD", rankingsOnline);
        const Rect tabs[3] = {Rect(264, 280, 426, 310), Rect(434, 280, 596, 310), Rect(604, 280, 766, 310)};
        for (int d = 0; d < 3; ++d)
            button(g, tabs[d], kDifficultyNames[d], d == rankingDifficulty);
        text(g, "PLAYER", Rect(298, 324, 492, 350), ink::secondary, true, 11.0f);
        text(g, "SCORE", Rect(500, 324, 586, 350), ink::secondary, true, 11.0f);
        text(g, "LEVEL", Rect(596, 324, 646, 350), ink::secondary, true, 11.0f);
        text(g, "DATE", Rect(660, 324, 762, 350), ink::secondary, true, 11.0f);

        // The common shape of an online and a local ranking row, so one loop draws both.
        struct Row
        {
            std::string nick, date;
            std::int64_t score, level;
        };
        std::vector<Row> rows;
        if (rankingsOnline)
            for (const ov25::BlockfallOnline::Row& r : status.rows)
                rows.push_back({r.nick, r.date, r.score, r.level});
        else if (scores)
            for (const ov25::BlockfallScore& e : scores->entries(rankingDifficulty))
                rows.push_back({e.nick, e.date, e.points, e.level});
        // At most ten rows are drawn, 28 pixels apart from y 356; the tenth starts at y 608.
        for (std::size_t i = 0; i < rows.size() && i < 10; ++i) {
            const float top = 356.0f + 28.0f * static_cast<float>(i);
            const float bottom = top + 26.0f;
            text(g, std::to_string(i + 1) + ".", Rect(264, top, 294, bottom), ink::secondary, true, 11.0f);
            text(g, rows[i].nick, Rect(298, top, 492, bottom), ink::primary, true, 12.0f);
            text(g, std::to_string(rows[i].score), Rect(500, top, 590, bottom), ink::primary, true, 12.0f);
            text(g, std::to_string(rows[i].level), Rect(596, top, 646, bottom), ink::primary, true, 12.0f);
            text(g, rows[i].date, Rect(660, top, 766, bottom), ink::secondary, true, 10.0f);
        }
        if (rows.empty()) {
            // The empty-list text depends on the view. The local view invites a first game. The
            // online view shows a loading note, then the board's own text, then a plain "none
            // yet".
            const std::string empty = !rankingsOnline  ? "No local scores yet. Finish a game to set a record."
                                      : status.loading ? "Loading online scores..."
                                      : !status.boardText.empty() ? status.boardText
                                                                  : "No online scores yet.";
            text(g, empty, Rect(264, 390, 760, 460), ink::secondary, false, 11.0f);
        }
        text(g,
             rankingsOnline ? "Verified replays \u00B7 Shared by players"
                            : "Saved on this computer \u00B7 Separate difficulty rankings",
             Rect(264, 660, 760, 688), ink::secondary, false, 11.0f);
        // In the TOP 10 view the message line shows the online board's text or a hint to pick a
        // difficulty, replacing whatever step 13 chose.
        message = rankingsOnline ? status.boardText : "Choose EASY, NORMAL or HARD to view its ranking.";
    }

    // 17. The message line.
    text(g, message, Rect(246, 750, 778, 790), ink::primary, false, 11.0f);
}
