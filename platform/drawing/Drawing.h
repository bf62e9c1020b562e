/*
 * Wraps the drawing interface so GUI code never calls addRef or release by hand. Each wrapper
 * holds its object through a Resource that owns exactly one reference, and copying or moving a
 * wrapper copies or moves that reference. Creation calls pass Resource::put() to the API, which
 * writes a new reference for the wrapper to adopt. Every forwarding method first checks that its
 * object is present, so calls on an empty wrapper do nothing and getters return zero or default
 * values. Graphics keeps its own stack of saved transforms, so PushTransform and PopTransform must
 * be called in pairs on the same Graphics.
 */
#pragma once
// Value types and reference-holding wrappers over the drawing interface of
// DrawingApi.h, for GUI code: a Graphics over the device context handed to
// OnRender, brushes, text formats, bitmaps, the factory and offscreen targets.
// Header only, so a module bundle needs none of the host's drawing code.

#include "platform/drawing/DrawingApi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GmpiDrawing {
using GmpiDrawing_API::MP1_BITMAP_INTERPOLATION_MODE;
using GmpiDrawing_API::MP1_FONT_STYLE;
using GmpiDrawing_API::MP1_PARAGRAPH_ALIGNMENT;
using GmpiDrawing_API::MP1_TEXT_ALIGNMENT;
using GmpiDrawing_API::MP1_WORD_WRAPPING;

// Holds one reference to an interface of the drawing API.
template <typename Interface>
class Resource
{
public:
    Resource() = default;
    // Adopts a pointer that already carries a reference (as the API's Create* calls return).
    explicit Resource(Interface* adopted) : object_(adopted) {}
    // The copy takes its own reference, so each copy releases once when it is destroyed.
    Resource(const Resource& other) : object_(other.object_)
    {
        if (object_ != nullptr)
            object_->addRef();
    }
    // The source is left empty, so its destructor releases nothing and the reference count is
    // unchanged.
    Resource(Resource&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    // The parameter is taken by value, so it is a copy-and-swap. The old pointer leaves with other
    // and is released when other is destroyed, and self-assignment stays balanced.
    Resource& operator=(Resource other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Resource() { reset(); }

    void reset()
    {
        // The member is cleared before release is called, so calling reset twice releases only
        // once.
        if (object_ != nullptr)
            std::exchange(object_, nullptr)->release();
    }
    // Takes another reference to a borrowed pointer.
    static Resource share(Interface* borrowed)
    {
        // A null pointer is passed through as an empty Resource without any call.
        if (borrowed != nullptr)
            borrowed->addRef();
        return Resource(borrowed);
    }
    // Address for an API call that returns a new reference; drops the current one.
    Interface** put()
    {
        // Releases any reference already held so that the API's write does not overwrite it
        // unreleased.
        reset();
        return &object_;
    }
    Interface* get() const noexcept { return object_; }
    bool isNull() const noexcept { return object_ == nullptr; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    // Null means empty; every wrapper method tests this before forwarding.
    Interface* object_ = nullptr;
};

// sRGB transfer function of one 8-bit component, as linear light.
inline float srgbToLinear(std::uint8_t component)
{
    if (component == 0)
        return 0.0f;
    // For example, byte 10 gives c of about 0.0392, which is on the linear segment, so the result
    // is about 0.00304; byte 255 gives exactly 1.
    const double c = component / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// Inverse of srgbToLinear on 0..1 (values outside are clamped; NaN is 0, so
// no drawing library ever turns a NaN component into an integer).
inline float linearToSrgb(float linear)
{
    if (std::isnan(linear))
        return 0.0f;
    // For example, 0.5 becomes 1.055 * 0.5^(1/2.4) - 0.055, about 0.735; -1 clamps to 0 and 2
    // clamps to 1.
    const double c = std::clamp(static_cast<double>(linear), 0.0, 1.0);
    return static_cast<float>(c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055);
}

// Color adds no fields to MP1_COLOR, so its address can go straight to the API. A default Color is
// opaque black through the base's member initialisers.
struct Color : GmpiDrawing_API::MP1_COLOR
{
    Color() = default;
    Color(float red, float green, float blue, float alpha = 1.0f) : MP1_COLOR{red, green, blue, alpha} {}
    // 8-bit sRGB components; alpha is linear.
    static Color FromBytes(std::uint8_t red, std::uint8_t green, std::uint8_t blue, float alpha = 1.0f)
    {
        // For example, FromBytes(255, 128, 0) gives r = 1, g ≈ 0.216, b = 0.
        return Color(srgbToLinear(red), srgbToLinear(green), srgbToLinear(blue), alpha);
    }
};

struct Point : GmpiDrawing_API::MP1_POINT
{
    Point() = default;
    Point(float px, float py) : MP1_POINT{px, py} {}
};

struct Size : GmpiDrawing_API::MP1_SIZE
{
    Size() = default;
    Size(float w, float h) : MP1_SIZE{w, h} {}
};

struct Rect : GmpiDrawing_API::MP1_RECT
{
    Rect() = default;
    Rect(float l, float t, float r, float b) : MP1_RECT{l, t, r, b} {}
    Rect(const MP1_RECT& other) : MP1_RECT(other) {}
    // Not normalised: a rect whose right is less than its left reports a negative width.
    float getWidth() const noexcept { return right - left; }
    float getHeight() const noexcept { return bottom - top; }
    // Half-open: left <= x < right and top <= y < bottom.
    bool ContainsPoint(Point p) const noexcept { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
};

struct Matrix3x2 : GmpiDrawing_API::MP1_MATRIX_3X2
{
    Matrix3x2() = default;
    Matrix3x2(const MP1_MATRIX_3X2& other) : MP1_MATRIX_3X2(other) {}
    // The base's member initialisers already form the identity matrix.
    static Matrix3x2 Identity() { return {}; }
    static Matrix3x2 Translation(float dx, float dy)
    {
        Matrix3x2 m;
        // For example, Translation(10, 20) maps (1, 2) to (11, 22).
        m._31 = dx;
        m._32 = dy;
        return m;
    }
    static Matrix3x2 Scale(float sx, float sy)
    {
        Matrix3x2 m;
        m._11 = sx;
        m._22 = sy;
        return m;
    }
    // this, then other (row vectors: p * this * other).
    Matrix3x2 operator*(const Matrix3x2& o) const
    {
        Matrix3x2 m;
        // For example, Scale(2, 2) * Translation(10, 0) maps (1, 1) first to (2, 2), then to (12,
        // 2), which gives _11 = 2, _22 = 2 and _31 = 10.
        m._11 = _11 * o._11 + _12 * o._21;
        m._12 = _11 * o._12 + _12 * o._22;
        m._21 = _21 * o._11 + _22 * o._21;
        m._22 = _21 * o._12 + _22 * o._22;
        m._31 = _31 * o._11 + _32 * o._21 + o._31;
        m._32 = _31 * o._12 + _32 * o._22 + o._32;
        return m;
    }
    Point TransformPoint(Point p) const { return {p.x * _11 + p.y * _21 + _31, p.x * _12 + p.y * _22 + _32}; }
};

struct GradientStop : GmpiDrawing_API::MP1_GRADIENT_STOP
{
    // The Color is sliced into the base's MP1_COLOR, which has the same layout.
    GradientStop(float stopPosition, const Color& stopColor) : MP1_GRADIENT_STOP{stopPosition, stopColor} {}
};

// Abstract base so that the draw calls of Graphics accept either brush kind; a brush is null when
// it was default-constructed or its creation failed.
class Brush
{
public:
    virtual ~Brush() = default;
    virtual const GmpiDrawing_API::IMpBrush* brush() const = 0;
    bool isNull() const { return brush() == nullptr; }
};

class SolidColorBrush final : public Brush
{
public:
    SolidColorBrush() = default;
    explicit SolidColorBrush(Resource<GmpiDrawing_API::IMpSolidColorBrush> native) : native_(std::move(native)) {}
    const GmpiDrawing_API::IMpBrush* brush() const override { return native_.get(); }
    void SetColor(const Color& color)
    {
        // On an empty brush the colour is silently dropped.
        if (native_)
            native_.get()->SetColor(&color);
    }

private:
    Resource<GmpiDrawing_API::IMpSolidColorBrush> native_;
};

class LinearGradientBrush final : public Brush
{
public:
    LinearGradientBrush() = default;
    explicit LinearGradientBrush(Resource<GmpiDrawing_API::IMpLinearGradientBrush> native) : native_(std::move(native))
    {}
    const GmpiDrawing_API::IMpBrush* brush() const override { return native_.get(); }

private:
    Resource<GmpiDrawing_API::IMpLinearGradientBrush> native_;
};

class TextFormat
{
public:
    TextFormat() = default;
    explicit TextFormat(Resource<GmpiDrawing_API::IMpTextFormat> native) : native_(std::move(native)) {}
    bool isNull() const { return native_.isNull(); }
    GmpiDrawing_API::IMpTextFormat* get() const { return native_.get(); }

    void SetTextAlignment(MP1_TEXT_ALIGNMENT alignment)
    {
        if (native_)
            native_.get()->SetTextAlignment(alignment);
    }
    void SetParagraphAlignment(MP1_PARAGRAPH_ALIGNMENT alignment)
    {
        if (native_)
            native_.get()->SetParagraphAlignment(alignment);
    }
    void SetWordWrapping(MP1_WORD_WRAPPING wrapping)
    {
        if (native_)
            native_.get()->SetWordWrapping(wrapping);
    }
    Size GetTextExtentU(const std::string& text) const
    {
        Size size;
        // The byte length is passed, never -1, so no terminator is needed. An empty format returns
        // a size of 0 by 0.
        if (native_)
            native_.get()->GetTextExtentU(text.data(), static_cast<std::int32_t>(text.size()), &size);
        return size;
    }

private:
    Resource<GmpiDrawing_API::IMpTextFormat> native_;
};

class BitmapPixels
{
public:
    BitmapPixels() = default;
    explicit BitmapPixels(Resource<GmpiDrawing_API::IMpBitmapPixels> native) : native_(std::move(native)) {}
    bool isNull() const { return native_.isNull(); }
    // An empty object returns nullptr, 0 and -1; -1 is not one of the MP1_PIXEL_FORMAT values.
    std::uint8_t* getAddress() const { return native_ ? native_.get()->getAddress() : nullptr; }
    std::int32_t getBytesPerRow() const { return native_ ? native_.get()->getBytesPerRow() : 0; }
    std::int32_t getPixelFormat() const { return native_ ? native_.get()->getPixelFormat() : -1; }

private:
    Resource<GmpiDrawing_API::IMpBitmapPixels> native_;
};

class Bitmap
{
public:
    Bitmap() = default;
    explicit Bitmap(Resource<GmpiDrawing_API::IMpBitmap> native) : native_(std::move(native)) {}
    bool isNull() const { return native_.isNull(); }
    GmpiDrawing_API::IMpBitmap* get() const { return native_.get(); }
    Size GetSize() const
    {
        if (!native_)
            return {};
        const GmpiDrawing_API::MP1_SIZE size = native_.get()->GetSizeF();
        return {size.width, size.height};
    }
    BitmapPixels lockPixels(std::int32_t flags = GmpiDrawing_API::MP1_BITMAP_LOCK_READ) const
    {
        Resource<GmpiDrawing_API::IMpBitmapPixels> pixels;
        // The pixels stay locked while the returned BitmapPixels, or any copy of it, lives. A
        // failed lock or an empty bitmap gives an empty result.
        if (native_)
            native_.get()->lockPixels(pixels.put(), flags);
        return BitmapPixels(std::move(pixels));
    }

private:
    Resource<GmpiDrawing_API::IMpBitmap> native_;
};

class Factory
{
public:
    Factory() = default;
    explicit Factory(Resource<GmpiDrawing_API::IMpFactory> native) : native_(std::move(native)) {}
    bool isNull() const { return native_.isNull(); }
    GmpiDrawing_API::IMpFactory* get() const { return native_.get(); }

    TextFormat CreateTextFormat(float fontSize, const char* fontFamilyName = "Arial",
                                std::int32_t fontWeight = GmpiDrawing_API::MP1_FONT_WEIGHT_NORMAL,
                                MP1_FONT_STYLE fontStyle = MP1_FONT_STYLE::NORMAL,
                                std::int32_t fontStretch = GmpiDrawing_API::MP1_FONT_STRETCH_NORMAL) const
    {
        Resource<GmpiDrawing_API::IMpTextFormat> format;
        // The family name is passed on unchanged; what happens when the system lacks it is up to
        // the factory.
        if (native_)
            native_.get()->CreateTextFormat(fontFamilyName, fontWeight, fontStyle, fontStretch, fontSize, format.put());
        return TextFormat(std::move(format));
    }
    Bitmap CreateImage(std::int32_t width, std::int32_t height) const
    {
        Resource<GmpiDrawing_API::IMpBitmap> bitmap;
        if (native_)
            native_.get()->CreateImage(width, height, bitmap.put());
        return Bitmap(std::move(bitmap));
    }
    // Empty when the image cannot be read.
    Bitmap LoadImageU(const std::string& uri) const
    {
        Resource<GmpiDrawing_API::IMpBitmap> bitmap;
        // The return code is checked as well as the pointer, so a failing call that still wrote a
        // bitmap gives an empty Bitmap; reset releases that reference.
        if (native_ && native_.get()->LoadImageU(uri.c_str(), bitmap.put()) != gmpi::MP_OK)
            bitmap.reset();
        return Bitmap(std::move(bitmap));
    }

private:
    Resource<GmpiDrawing_API::IMpFactory> native_;
};

class BitmapRenderTarget;

// The drawing context of one render, with a transform stack of its own.
class Graphics
{
public:
    // An empty Graphics draws nothing, and its EndDraw returns MP_FAIL.
    Graphics() = default;
    // Borrows the host's context for the duration of a render (takes a reference).
    explicit Graphics(GmpiDrawing_API::IMpDeviceContext* context)
        : context_(Resource<GmpiDrawing_API::IMpDeviceContext>::share(context))
    {}
    // Virtual so that destroying a BitmapRenderTarget through a Graphics also releases the
    // target's own reference.
    virtual ~Graphics() = default;

    bool isNull() const { return context_.isNull(); }
    // Borrowed: no reference is added for the caller.
    GmpiDrawing_API::IMpDeviceContext* Get() const { return context_.get(); }

    Factory GetFactory() const
    {
        Resource<GmpiDrawing_API::IMpFactory> factory;
        if (context_)
            context_.get()->GetFactory(factory.put());
        return Factory(std::move(factory));
    }

    SolidColorBrush CreateSolidColorBrush(const Color& color) const
    {
        Resource<GmpiDrawing_API::IMpSolidColorBrush> brush;
        if (context_)
            context_.get()->CreateSolidColorBrush(&color, brush.put());
        return SolidColorBrush(std::move(brush));
    }

    LinearGradientBrush CreateLinearGradientBrush(const std::vector<GradientStop>& stops, Point start, Point end) const
    {
        Resource<GmpiDrawing_API::IMpGradientStopCollection> collection;
        Resource<GmpiDrawing_API::IMpLinearGradientBrush> brush;
        // Returns before copying the stops when there is no context.
        if (!context_)
            return LinearGradientBrush();
        // Each GradientStop is sliced into the plain API struct it derives from.
        std::vector<GmpiDrawing_API::MP1_GRADIENT_STOP> raw(stops.begin(), stops.end());
        context_.get()->CreateGradientStopCollection(raw.data(), static_cast<std::uint32_t>(raw.size()),
                                                     collection.put());
        // If the collection could not be made, no brush is requested. The local collection
        // reference is released when this function returns.
        if (!collection)
            return LinearGradientBrush();
        const GmpiDrawing_API::MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES properties{start, end};
        context_.get()->CreateLinearGradientBrush(&properties, collection.get(), brush.put());
        return LinearGradientBrush(std::move(brush));
    }

    void DrawLine(Point p0, Point p1, const Brush& brush, float strokeWidth = 1.0f)
    {
        // Every draw call is skipped silently when the context or the brush is empty.
        if (context_ && !brush.isNull())
            context_.get()->DrawLine(p0, p1, brush.brush(), strokeWidth);
    }
    void DrawRectangle(const Rect& rect, const Brush& brush, float strokeWidth = 1.0f)
    {
        if (context_ && !brush.isNull())
            context_.get()->DrawRectangle(&rect, brush.brush(), strokeWidth);
    }
    void FillRectangle(const Rect& rect, const Brush& brush)
    {
        if (context_ && !brush.isNull())
            context_.get()->FillRectangle(&rect, brush.brush());
    }
    void DrawEllipse(Point centre, float radiusX, float radiusY, const Brush& brush, float strokeWidth = 1.0f)
    {
        const GmpiDrawing_API::MP1_ELLIPSE ellipse{centre, radiusX, radiusY};
        if (context_ && !brush.isNull())
            context_.get()->DrawEllipse(&ellipse, brush.brush(), strokeWidth);
    }
    void FillEllipse(Point centre, float radiusX, float radiusY, const Brush& brush)
    {
        const GmpiDrawing_API::MP1_ELLIPSE ellipse{centre, radiusX, radiusY};
        if (context_ && !brush.isNull())
            context_.get()->FillEllipse(&ellipse, brush.brush());
    }
    void DrawTextU(const std::string& text, const TextFormat& format, const Rect& rect, const Brush& brush,
                   std::int32_t options = 0)
    {
        // Text goes as bytes plus a byte length, like GetTextExtentU.
        if (context_ && !format.isNull() && !brush.isNull())
            context_.get()->DrawTextU(text.data(), static_cast<std::int32_t>(text.size()), format.get(), &rect,
                                      brush.brush(), options);
    }
    void DrawBitmap(const Bitmap& bitmap, const Rect& destination, const Rect& source, float opacity = 1.0f,
                    MP1_BITMAP_INTERPOLATION_MODE mode = MP1_BITMAP_INTERPOLATION_MODE::LINEAR)
    {
        // source is always passed, never null, so a default Rect (all zeros) does not mean the
        // whole bitmap. To draw all of it, pass Rect(0, 0, w, h) built from GetSize().
        if (context_ && !bitmap.isNull())
            context_.get()->DrawBitmap(bitmap.get(), &destination, opacity, mode, &source);
    }

    void SetTransform(const Matrix3x2& transform)
    {
        if (context_)
            context_.get()->SetTransform(&transform);
    }
    Matrix3x2 GetTransform() const
    {
        Matrix3x2 transform;
        if (context_)
            context_.get()->GetTransform(&transform);
        return transform;
    }
    // Applies local before the current transform; PopTransform restores the previous one.
    void PushTransform(const Matrix3x2& local)
    {
        // The saved transform is whatever the context holds, including anything set directly with
        // SetTransform. For example, a current Translation(100, 50) with local Scale(2, 2) maps
        // (1, 1) to (102, 52). With no context, GetTransform returns the identity, which is still
        // pushed.
        const Matrix3x2 current = GetTransform();
        transforms_.push_back(current);
        SetTransform(local * current);
    }
    void PopTransform()
    {
        // An unmatched pop is ignored.
        if (transforms_.empty())
            return;
        SetTransform(transforms_.back());
        transforms_.pop_back();
    }

    void PushAxisAlignedClip(const Rect& clip)
    {
        // Unlike transforms, clips are not stacked here; each push must be matched by a
        // PopAxisAlignedClip on the same context.
        if (context_)
            context_.get()->PushAxisAlignedClip(&clip);
    }
    void PopAxisAlignedClip()
    {
        if (context_)
            context_.get()->PopAxisAlignedClip();
    }

    void Clear(const Color& color)
    {
        if (context_)
            context_.get()->Clear(&color);
    }
    void BeginDraw()
    {
        if (context_)
            context_.get()->BeginDraw();
    }
    std::int32_t EndDraw() { return context_ ? context_.get()->EndDraw() : gmpi::MP_FAIL; }

    // Defined after BitmapRenderTarget because returning it by value needs a complete type.
    BitmapRenderTarget CreateCompatibleRenderTarget(Size size) const;

private:
    Resource<GmpiDrawing_API::IMpDeviceContext> context_;
    // Transforms saved by PushTransform. Copying a Graphics copies this stack, so a copy pops
    // independently of the original.
    std::vector<Matrix3x2> transforms_;
};

// An offscreen target: draw on it as on any Graphics, then take its bitmap.
class BitmapRenderTarget final : public Graphics
{
public:
    BitmapRenderTarget() = default;
    // The base is initialised before the member native_, so native.get() is read before native is
    // moved from. The base then takes its own reference to the same object, which is usable as a
    // device context because IMpBitmapRenderTarget derives from IMpDeviceContext.
    explicit BitmapRenderTarget(Resource<GmpiDrawing_API::IMpBitmapRenderTarget> native)
        : Graphics(native.get()), native_(std::move(native))
    {}
    Bitmap GetBitmap() const
    {
        Resource<GmpiDrawing_API::IMpBitmap> bitmap;
        // The bitmap shares the target's pixels, so later drawing on the target shows in it.
        if (native_)
            native_.get()->GetBitmap(bitmap.put());
        return Bitmap(std::move(bitmap));
    }
    GmpiDrawing_API::IMpBitmapRenderTarget* GetTarget() const { return native_.get(); }

private:
    Resource<GmpiDrawing_API::IMpBitmapRenderTarget> native_;
};

inline BitmapRenderTarget Graphics::CreateCompatibleRenderTarget(Size size) const
{
    Resource<GmpiDrawing_API::IMpBitmapRenderTarget> target;
    // size is in pixels. With no context, the result is an empty target whose drawing calls do
    // nothing.
    if (context_)
        context_.get()->CreateCompatibleRenderTarget(&size, target.put());
    return BitmapRenderTarget(std::move(target));
}

}  // namespace GmpiDrawing
