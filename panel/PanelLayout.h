#pragma once
// The editor's layout: every page, widget, selector option and signal display
// of the panel as constant data. The panel draws a page by walking its widget
// slice in order (later rows on top) and its display slice; hit tests search
// the same slice from the last row to the first. Nothing changes these tables
// at run time; every panel instance and every process shares them.
//
// Geometry is in the panel's fixed 1024 x 925 canvas, origin top left, y
// downwards. Texts are UTF-8.

#include <array>
#include <cmath>
#include <cstdint>

namespace ov25 {
// {left, top, right, bottom}. A point is inside when left <= x < right and
// top <= y < bottom; a rectangle whose four values are 0 is absent.
struct UiRect
{
    float left;
    float top;
    float right;
    float bottom;

    constexpr bool contains(float x, float y) const noexcept
    {
        return left <= x && x < right && top <= y && y < bottom;
    }
    constexpr bool absent() const noexcept { return left == 0.0f && top == 0.0f && right == 0.0f && bottom == 0.0f; }
    constexpr float width() const noexcept { return right - left; }
    constexpr float height() const noexcept { return bottom - top; }
};

struct UiPage
{
    std::int32_t widgetFirst;  // first row of the page in uiWidgets
    std::int32_t widgetCount;
    std::int32_t displayFirst;  // first row of the page in uiWaves
    std::int32_t displayCount;  // 0: the page has no signal displays
    UiRect status;              // where the status line is written
    UiRect badge;               // where the engine badge is written
    UiRect xy;                  // blend pad; absent except on the MOTION page
    const char* title;          // also the default status line ("SYNTH", "OSC 1" ...)
    const char* subtitle;       // modulation target of an oscillator page; "Pitch" elsewhere
};

// How a widget is drawn and edited.
enum UiKind : std::int32_t
{
    uiButton = 0,
    uiLamp = 1,          // lit square in the inner rectangle; its caption is page artwork
    uiTab = 2,           // page tab (go to page) or sub-page tab (modulation target)
    uiPowerSwitch = 3,   // button reading "ON" or "OFF" by its control
    uiHeaderMark = 4,    // never drawn, only hit-tested (carries the header menu)
    uiKnob = 10,         // film-strip face in the inner rectangle, value text in the value rectangle
    uiSelector = 11,     // shows the option nearest to its control's value
    uiAmountSlider = 12  // horizontal bipolar track
};

// What a click does; the widget's argument completes it.
enum UiAction : std::int32_t
{
    uiNoAction = 0,      // value widgets: dragged, wheeled, edited through menus
    uiGoToPage = 1,      // argument: page number
    uiModTarget = 2,     // argument: 0 Pitch, 1 Cutoff, 2 Resonance, 3 Pan
    uiToggle = 3,        // control to its maximum when at most 0.005 normalized, else to its minimum
    uiSetValue = 4,      // argument: the value to write (radio buttons)
    uiEngineSwitch = 5,  // flips ENHANCED
    uiOpenLibrary = 6,
    uiPresetName = 7,  // opens the library; the button shows the preset name
    uiPreviousPreset = 8,
    uiNextPreset = 9,
    uiFavourite = 10,
    uiSave = 11,
    uiImport = 12,
    uiExport = 13,
    uiLearn = 14,
    uiUnlearn = 15,
    uiHeaderMenu = 16  // no left-click effect; the area has its own context menu
};

struct UiWidget
{
    UiRect rect;           // drawing area of buttons, tabs and selectors; hit area of all
    UiRect inner;          // knob face or lamp; absent for other kinds
    UiRect value;          // knob value text and numeric entry box; absent for other kinds
    std::int32_t control;  // row index into ov25::controls; -1 when it edits none
    std::int32_t action;   // UiAction; 0 for value widgets
    std::int32_t argument;
    const char* label;         // caption; for knobs also the key of the value format
    std::int32_t kind;         // UiKind
    std::int32_t optionFirst;  // selectors: first row in uiOptions, else 0
    std::int32_t optionCount;  // selectors: length of the option list, else 0
};

struct UiOption
{
    const char* label;
    float value;  // the control value the option stands for
};

struct UiWave
{
    UiRect rect;
    const char* title;
    const char* kind;  // "wave", "envelope" or "filter-response"
};

inline constexpr int uiPageCount = 24;
inline constexpr int uiWidgetCount = 1605;
inline constexpr int uiOptionCount = 118;
inline constexpr int uiWaveCount = 91;

// Constant-initialized: usable from any thread at any time after load.
extern const std::array<UiPage, uiPageCount> uiPages;
extern const std::array<UiWidget, uiWidgetCount> uiWidgets;
extern const std::array<UiOption, uiOptionCount> uiOptions;
extern const std::array<UiWave, uiWaveCount> uiWaves;

// The option a selector shows for a control value: among the widget's options,
// the one nearest to the value, the earlier row on a tie. Answers the row in
// uiOptions, or -1 for a widget without options. A value that is not a number
// is near to none and shows the first option.
inline int nearestOption(const UiWidget& widget, float value) noexcept
{
    if (widget.optionCount <= 0 || widget.optionFirst < 0 || widget.optionFirst + widget.optionCount > uiOptionCount)
        return -1;
    int best = -1;
    float bestDistance = 0.0f;
    for (int row = widget.optionFirst; row < widget.optionFirst + widget.optionCount; ++row) {
        const float distance = std::fabs(uiOptions[static_cast<std::size_t>(row)].value - value);
        if (best < 0 || distance < bestDistance) {
            best = row;
            bestDistance = distance;
        }
    }
    return best;
}

// The performance wheel's six destinations, in the order vibrato, brightness,
// wah, saturation, motion, FM colour. Each entry is the index k of the enhanced
// engine's parameter block, control id kDaxelControlIdBase + k: the on switches
// are WHEEL VIBRATO ON .. WHEEL FM ON (ids 636..641), the depths WHEEL
// VIBRATO .. WHEEL FM COLOUR (ids 627..632).
inline constexpr std::array<std::int32_t, 6> panelWheelOns = {132, 133, 134, 135, 136, 137};
inline constexpr std::array<std::int32_t, 6> panelWheelDepths = {123, 124, 125, 126, 127, 128};

// Fixed texts of the mod-wheel view, in the order of panelWheelOns.
inline constexpr std::array<const char*, 6> wheelDestinationNames = {"VIBRATO",    "BRIGHTNESS", "WAH",
                                                                     "SATURATION", "MOTION",     "FM COLOUR"};
inline constexpr std::array<const char*, 6> wheelRouteTexts = {
    "PERFORMANCE LFO \u2192 PITCH", "WHEEL \u2192 GLOBAL CUTOFF", "PERFORMANCE LFO \u2192 CUTOFF",
    "WHEEL \u2192 MIXER DRIVE",     "WHEEL \u2192 MOTION AMOUNT", "WHEEL \u2192 FM AMOUNT"};
// WHEEL RESPONSE (id 634) values 0, 1, 2.
inline constexpr std::array<const char*, 3> wheelResponseNames = {"LINEAR", "SOFT START", "FAST START"};

// Geometry of the MIDI page's two views, shared by the painter and the pointer.
inline constexpr UiRect midiHeaderStrip = {18.0f, 147.0f, 1006.0f, 186.0f};
inline constexpr UiRect midiLearnTab = {20.0f, 151.0f, 135.0f, 182.0f};
inline constexpr UiRect modWheelTab = {142.0f, 151.0f, 260.0f, 182.0f};
inline constexpr UiRect midiList = {20.0f, 200.0f, 1004.0f, 318.0f};
inline constexpr float midiListRowHeight = 39.0f;
inline constexpr int midiListRows = 3;
inline constexpr UiRect midiListHint = {720.0f, 151.0f, 1004.0f, 182.0f};
inline constexpr UiRect wheelArea = {18.0f, 186.0f, 1006.0f, 855.0f};
inline constexpr UiRect wheelGlobalLock = {814.0f, 201.0f, 986.0f, 232.0f};
inline constexpr UiRect wheelLfoRate = {34.0f, 741.0f, 260.0f, 785.0f};
inline constexpr UiRect wheelLfoShape = {276.0f, 741.0f, 488.0f, 785.0f};
inline constexpr UiRect wheelResponse = {536.0f, 741.0f, 986.0f, 785.0f};

// Destination card k of the mod-wheel view (even k left, odd k right, row k / 2),
// and its on/off button inside it.
constexpr UiRect wheelCard(int k) noexcept
{
    const float x = 20.0f + 498.0f * static_cast<float>(k % 2);
    const float y = 254.0f + 157.0f * static_cast<float>(k / 2);
    return {x, y, x + 486.0f, y + 144.0f};
}
constexpr UiRect wheelCardButton(int k) noexcept
{
    const UiRect card = wheelCard(k);
    return {card.left + 14.0f, card.top + 17.0f, card.left + 170.0f, card.top + 49.0f};
}

// The two list overlays (preset library, parameter list), shared by the
// painters and the overlay's click handler.
inline constexpr UiRect overlayPanel = {136.0f, 176.0f, 888.0f, 794.0f};
inline constexpr UiRect overlayClose = {846.0f, 188.0f, 874.0f, 216.0f};
inline constexpr UiRect overlaySearch = {152.0f, 232.0f, 872.0f, 263.0f};
inline constexpr UiRect overlayPageUp = {744.0f, 750.0f, 804.0f, 780.0f};
inline constexpr UiRect overlayPageDown = {812.0f, 750.0f, 872.0f, 780.0f};
inline constexpr float overlayRowHeight = 26.0f;
inline constexpr UiRect libraryRowArea = {152.0f, 340.0f, 872.0f, 730.0f};
inline constexpr int libraryRows = 15;
inline constexpr UiRect librarySave = {152.0f, 750.0f, 240.0f, 780.0f};
inline constexpr UiRect libraryImport = {248.0f, 750.0f, 336.0f, 780.0f};
inline constexpr UiRect libraryExport = {344.0f, 750.0f, 432.0f, 780.0f};
inline constexpr float libraryStarColumn = 846.0f;
inline constexpr UiRect parameterRowArea = {152.0f, 310.0f, 872.0f, 726.0f};
inline constexpr int parameterRows = 16;

// The library's category filters in button order.
inline constexpr std::array<const char*, 10> presetCategories = {
    "All", "Bass", "Lead", "Keys / Organ", "Plucks", "Brass / Strings", "Pads", "Textures", "User", "Favorites"};

// Category button i (0..9): five to a row.
constexpr UiRect categoryButton(int i) noexcept
{
    const float col = static_cast<float>(i % 5);
    const float row = static_cast<float>(i / 5);
    return {152.0f + 144.0f * col, 271.0f + 32.0f * row, 290.0f + 144.0f * col, 299.0f + 32.0f * row};
}

}  // namespace ov25
