#pragma once
// The binary drawing interface between a host and the GUI objects of a module
// bundle: reference-counted resources (brushes, text formats, bitmaps), the
// factory that makes the device-independent ones, and the device context a GUI
// draws on. The host implements it (see CairoDrawing.h); a GUI only calls it,
// usually through the wrappers of Drawing.h. Both sides compile this file.
//
// Colours are linear-light floats; the implementation converts them to the
// output's colour space. Coordinates are device-independent units with the
// origin at the top left and y growing downwards.

#include "platform/gmpi/Gmpi.h"

#include <cstdint>

namespace GmpiDrawing_API {
struct MP1_COLOR
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

struct MP1_POINT
{
    float x = 0.0f;
    float y = 0.0f;
};

struct MP1_SIZE
{
    float width = 0.0f;
    float height = 0.0f;
};

struct MP1_SIZE_U
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct MP1_RECT
{
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// Row-vector affine transform: x' = x _11 + y _21 + _31, y' = x _12 + y _22 + _32.
struct MP1_MATRIX_3X2
{
    float _11 = 1.0f;
    float _12 = 0.0f;
    float _21 = 0.0f;
    float _22 = 1.0f;
    float _31 = 0.0f;
    float _32 = 0.0f;
};

struct MP1_ELLIPSE
{
    MP1_POINT point;
    float radiusX = 0.0f;
    float radiusY = 0.0f;
};

struct MP1_GRADIENT_STOP
{
    float position = 0.0f;
    MP1_COLOR color;
};

struct MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES
{
    MP1_POINT startPoint;
    MP1_POINT endPoint;
};

enum class MP1_TEXT_ALIGNMENT : std::int32_t
{
    LEADING = 0,
    TRAILING = 1,
    CENTER = 2,
};

enum class MP1_PARAGRAPH_ALIGNMENT : std::int32_t
{
    NEAR = 0,
    FAR = 1,
    CENTER = 2,
};

enum class MP1_WORD_WRAPPING : std::int32_t
{
    WRAP = 0,
    NO_WRAP = 1,
};

enum class MP1_FONT_STYLE : std::int32_t
{
    NORMAL = 0,
    OBLIQUE = 1,
    ITALIC = 2,
};

// Weights run 1..999 (400 regular, 700 bold); stretches 1..9 (5 normal).
inline constexpr std::int32_t MP1_FONT_WEIGHT_NORMAL = 400;
inline constexpr std::int32_t MP1_FONT_WEIGHT_BOLD = 700;
inline constexpr std::int32_t MP1_FONT_STRETCH_NORMAL = 5;

enum class MP1_BITMAP_INTERPOLATION_MODE : std::int32_t
{
    NEAREST_NEIGHBOR = 0,
    LINEAR = 1,
};

// DrawTextU option: clip the text to its layout rectangle.
inline constexpr std::int32_t MP1_DRAW_TEXT_OPTIONS_CLIP = 2;

// Pixel layouts a locked bitmap reports, by the byte order of one pixel in memory.
enum MP1_PIXEL_FORMAT : std::int32_t
{
    MP1_PIXEL_FORMAT_ARGB = 0,
    MP1_PIXEL_FORMAT_RGBA = 1,
    MP1_PIXEL_FORMAT_ABGR = 2,
    MP1_PIXEL_FORMAT_BGRA_PREMULTIPLIED = 3,  // 32-bit 0xAARRGGBB words, little-endian, alpha premultiplied
    MP1_PIXEL_FORMAT_BGRA = 4,
};

// lockPixels flags.
inline constexpr std::int32_t MP1_BITMAP_LOCK_READ = 1;
inline constexpr std::int32_t MP1_BITMAP_LOCK_WRITE = 2;

// Interface identifiers.
inline constexpr gmpi::InterfaceId SE_IID_FACTORY_MPGUI = 0x601;
inline constexpr gmpi::InterfaceId SE_IID_RESOURCE_MPGUI = 0x602;
inline constexpr gmpi::InterfaceId SE_IID_BRUSH_MPGUI = 0x603;
inline constexpr gmpi::InterfaceId SE_IID_SOLIDCOLORBRUSH_MPGUI = 0x604;
inline constexpr gmpi::InterfaceId SE_IID_GRADIENTSTOPCOLLECTION_MPGUI = 0x605;
inline constexpr gmpi::InterfaceId SE_IID_LINEARGRADIENTBRUSH_MPGUI = 0x606;
inline constexpr gmpi::InterfaceId SE_IID_TEXTFORMAT_MPGUI = 0x607;
inline constexpr gmpi::InterfaceId SE_IID_BITMAP_MPGUI = 0x608;
inline constexpr gmpi::InterfaceId SE_IID_BITMAP_PIXELS_MPGUI = 0x609;
inline constexpr gmpi::InterfaceId SE_IID_DEVICECONTEXT_MPGUI = 0x60A;
inline constexpr gmpi::InterfaceId SE_IID_BITMAP_RENDERTARGET_MPGUI = 0x60B;

class IMpFactory;

class IMpResource : public gmpi::IMpUnknown
{
public:
    virtual void GetFactory(IMpFactory** factory) = 0;

protected:
    ~IMpResource() = default;
};

class IMpBrush : public IMpResource
{
protected:
    ~IMpBrush() = default;
};

class IMpSolidColorBrush : public IMpBrush
{
public:
    virtual void SetColor(const MP1_COLOR* color) = 0;
    virtual MP1_COLOR GetColor() = 0;

protected:
    ~IMpSolidColorBrush() = default;
};

class IMpGradientStopCollection : public IMpResource
{
public:
    virtual std::uint32_t GetGradientStopCount() = 0;

protected:
    ~IMpGradientStopCollection() = default;
};

class IMpLinearGradientBrush : public IMpBrush
{
public:
    virtual void SetStartPoint(MP1_POINT startPoint) = 0;
    virtual void SetEndPoint(MP1_POINT endPoint) = 0;

protected:
    ~IMpLinearGradientBrush() = default;
};

class IMpTextFormat : public gmpi::IMpUnknown
{
public:
    virtual std::int32_t SetTextAlignment(MP1_TEXT_ALIGNMENT alignment) = 0;
    virtual std::int32_t SetParagraphAlignment(MP1_PARAGRAPH_ALIGNMENT alignment) = 0;
    virtual std::int32_t SetWordWrapping(MP1_WORD_WRAPPING wrapping) = 0;
    // Size of the laid-out line(s) of UTF-8 text (size in bytes, -1: up to the terminator).
    virtual std::int32_t GetTextExtentU(const char* utf8String, std::int32_t stringLength, MP1_SIZE* returnSize) = 0;

protected:
    ~IMpTextFormat() = default;
};

// A bitmap's pixels, valid while this object lives; releasing it unlocks them.
class IMpBitmapPixels : public gmpi::IMpUnknown
{
public:
    virtual std::uint8_t* getAddress() = 0;
    virtual std::int32_t getBytesPerRow() = 0;
    virtual std::int32_t getPixelFormat() = 0;  // MP1_PIXEL_FORMAT

protected:
    ~IMpBitmapPixels() = default;
};

class IMpBitmap : public IMpResource
{
public:
    virtual MP1_SIZE GetSizeF() = 0;
    virtual std::int32_t GetSize(MP1_SIZE_U* returnSize) = 0;
    virtual std::int32_t lockPixels(IMpBitmapPixels** returnPixels, std::int32_t flags) = 0;

protected:
    ~IMpBitmap() = default;
};

class IMpFactory : public gmpi::IMpUnknown
{
public:
    // fontFamilyName is UTF-8; weight 1..999, stretch 1..9, size in drawing units (em height).
    virtual std::int32_t CreateTextFormat(const char* fontFamilyName, std::int32_t fontWeight, MP1_FONT_STYLE fontStyle,
                                          std::int32_t fontStretch, float fontSize, IMpTextFormat** textFormat) = 0;
    // A blank (transparent) bitmap of width x height pixels.
    virtual std::int32_t CreateImage(std::int32_t width, std::int32_t height, IMpBitmap** returnBitmap) = 0;
    // An image file (PNG) by path or "file://" URI; MP_FAIL when it cannot be read.
    virtual std::int32_t LoadImageU(const char* utf8Uri, IMpBitmap** returnBitmap) = 0;

protected:
    ~IMpFactory() = default;
};

class IMpBitmapRenderTarget;

class IMpDeviceContext : public IMpResource
{
public:
    virtual std::int32_t CreateSolidColorBrush(const MP1_COLOR* color, IMpSolidColorBrush** solidColorBrush) = 0;
    virtual std::int32_t CreateGradientStopCollection(const MP1_GRADIENT_STOP* gradientStops,
                                                      std::uint32_t gradientStopsCount,
                                                      IMpGradientStopCollection** gradientStopCollection) = 0;
    virtual std::int32_t CreateLinearGradientBrush(const MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES* properties,
                                                   IMpGradientStopCollection* gradientStopCollection,
                                                   IMpLinearGradientBrush** linearGradientBrush) = 0;
    // An offscreen target of the given size in pixels whose bitmap can be drawn or locked.
    virtual std::int32_t CreateCompatibleRenderTarget(const MP1_SIZE* desiredSize,
                                                      IMpBitmapRenderTarget** bitmapRenderTarget) = 0;

    virtual void DrawLine(MP1_POINT point0, MP1_POINT point1, const IMpBrush* brush, float strokeWidth) = 0;
    virtual void DrawRectangle(const MP1_RECT* rect, const IMpBrush* brush, float strokeWidth) = 0;
    virtual void FillRectangle(const MP1_RECT* rect, const IMpBrush* brush) = 0;
    virtual void DrawEllipse(const MP1_ELLIPSE* ellipse, const IMpBrush* brush, float strokeWidth) = 0;
    virtual void FillEllipse(const MP1_ELLIPSE* ellipse, const IMpBrush* brush) = 0;
    virtual void DrawTextU(const char* utf8String, std::int32_t stringLength, const IMpTextFormat* textFormat,
                           const MP1_RECT* layoutRect, const IMpBrush* brush, std::int32_t options) = 0;
    // sourceRectangle null: the whole bitmap.
    virtual void DrawBitmap(IMpBitmap* bitmap, const MP1_RECT* destinationRectangle, float opacity,
                            MP1_BITMAP_INTERPOLATION_MODE interpolationMode, const MP1_RECT* sourceRectangle) = 0;

    virtual void SetTransform(const MP1_MATRIX_3X2* transform) = 0;
    virtual void GetTransform(MP1_MATRIX_3X2* transform) = 0;
    virtual void PushAxisAlignedClip(const MP1_RECT* clipRect) = 0;
    virtual void PopAxisAlignedClip() = 0;
    virtual void GetAxisAlignedClip(MP1_RECT* returnClipRect) = 0;

    virtual void Clear(const MP1_COLOR* clearColor) = 0;
    virtual void BeginDraw() = 0;
    // MP_OK, or MP_FAIL when the target is in an error state.
    virtual std::int32_t EndDraw() = 0;

protected:
    ~IMpDeviceContext() = default;
};

class IMpBitmapRenderTarget : public IMpDeviceContext
{
public:
    // The target's pixels as a bitmap (shared, not a copy).
    virtual std::int32_t GetBitmap(IMpBitmap** returnBitmap) = 0;

protected:
    ~IMpBitmapRenderTarget() = default;
};

}  // namespace GmpiDrawing_API
