#pragma once
// Where the page artwork puts its frames and captions. The artwork program
// draws what this plans; the plan is kept apart from the drawing so that a test
// can run it over every page and check it against what the panel draws over
// the page images at run time.
//
// Every control of a page's work area belongs to a group: a framed run of knobs
// under a signal display, or controls that sit together and do one job (the
// echo's times, knobs and sync; the oscillator's LFO switches). Each group has
// a caption: the title of the display above it, or a line of its own over it,
// or beside it where the layout leaves no room above.

#include "panel/PanelLayout.h"

#include <string>
#include <vector>

namespace ov25::artwork {
inline constexpr int canvasWidth = 1024;
inline constexpr int canvasHeight = 925;
inline constexpr const char* fontFamily = "Liberation Sans";
// Display titles and group captions: bold, in the dim text colour.
inline constexpr double captionSize = 10.0;

enum class Align
{
    Left,
    Centre,
    Right
};

// One line of text: aligned in `box` and centred in it vertically, as the
// artwork draws it; `ink` is the rectangle its letters can cover (advance width
// by the font's ascent and descent).
struct Text
{
    std::string text;
    UiRect box;
    double size;
    bool bold;
    Align align;
    UiRect ink;
    double x;  // where the text starts
    double baseline;
};

struct Group
{
    std::vector<int> widgets;  // rows of uiWidgets
    UiRect bounds;             // the widgets' rectangles together
    int caption;               // row of PagePlan::texts
};

struct PagePlan
{
    UiRect frame;                  // the work area's outline (line centres)
    std::vector<UiRect> sections;  // outlines around runs of touching knobs
    std::vector<Text> texts;       // display titles, the blend pad's title, slider and group captions
    std::vector<Group> groups;
};

// Throws std::runtime_error when a group's caption finds no free place.
PagePlan planPage(int page);

// Measures a text as the artwork draws it.
Text measuredText(const std::string& text, const UiRect& box, double size, bool bold, Align align);
}  // namespace ov25::artwork
