#pragma once
// The editor's colours as 8-bit sRGB components. The panel converts them to
// the drawing layer's linear colours (GmpiDrawing::Color::FromBytes); the
// artwork tool draws with the same bytes, so artwork and panel match.

#include <cstdint>

namespace ov25::palette {
struct Rgb
{
    std::uint8_t r, g, b;
};

inline constexpr Rgb backdrop{35, 35, 35};    // under the page image
inline constexpr Rgb light{209, 199, 182};    // curves, puck, tab underline, active face, learn target
inline constexpr Rgb edge{87, 87, 84};        // outlines, slider track
inline constexpr Rgb buttonFace{27, 27, 27};  // inactive buttons and tabs
inline constexpr Rgb text{238, 238, 234};     // values, active tab text, list names
inline constexpr Rgb dimText{205, 205, 200};  // status line, badge, captions
inline constexpr Rgb disabledText{110, 110, 107};
inline constexpr Rgb activeText{24, 24, 24};  // on a light button
inline constexpr Rgb lampOn{201, 68, 54};
inline constexpr Rgb lampOff{42, 42, 42};
inline constexpr Rgb screen{24, 25, 23};  // displays and the blend pad
inline constexpr Rgb grid{53, 54, 51};
inline constexpr Rgb captionStrip{32, 33, 31};  // under oscillator wave displays
inline constexpr Rgb padFrame{86, 88, 81};
inline constexpr Rgb needle{138, 74, 45};
inline constexpr Rgb guardText{220, 130, 90};  // status line while the signal guard is set
inline constexpr Rgb assigned{149, 190, 153};  // learn frame of a control with a MIDI assignment
inline constexpr Rgb unassigned{148, 166, 180};
inline constexpr Rgb strip{31, 31, 30};  // MIDI page header strip, wheel bar
inline constexpr Rgb list{32, 32, 31};   // MIDI assignment list
inline constexpr Rgb listRule{74, 74, 71};
inline constexpr Rgb cardFrame{124, 122, 113};  // mod-wheel frames and bar
inline constexpr Rgb noTexture{39, 39, 36};     // mod-wheel view without its texture
inline constexpr Rgb ambient{139, 135, 123};    // ambient waves (alpha per wave)
inline constexpr Rgb overlayPanel{31, 31, 30};  // preset library and parameter list
inline constexpr Rgb overlayFrame{145, 145, 139};
inline constexpr Rgb currentRow{65, 62, 56};   // the preset loaded last
inline constexpr Rgb overlayRule{65, 65, 62};  // parameter rows
}  // namespace ov25::palette
