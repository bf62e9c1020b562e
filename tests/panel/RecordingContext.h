/*
 * Records what a GUI's OnRender draws while forwarding each call to a Cairo bitmap target, so a
 * test can check words, places and colours and still read the pixels. Texts, rectangles and lines
 * are kept in the three public vectors; ellipses, bitmaps, clips and transforms only pass through.
 * Colours are known only through CreateSolidColorBrush, which maps each new brush to its colour,
 * so drawing must use brushes created on this context. Recordings add up across renders until
 * clear is called, so a test clears before each OnRender it wants to read alone.
 */
#pragma once
// A drawing context for a GUI's OnRender that records texts, rectangles and
// lines with their colours on their way to a real Cairo target, so a test can
// check what was drawn by its words and places, not by glyph shapes, and still
// read the pixels.

#include "platform/drawing/CairoDrawing.h"
#include "platform/drawing/Drawing.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace panel_test {
// Final and not reference counted: it lives as a test's local and must outlive every render that
// is handed it.
class RecordingContext final : public GmpiDrawing_API::IMpDeviceContext
{
public:
    struct Text
    {
        std::string text;
        GmpiDrawing_API::MP1_RECT rect;
        GmpiDrawing_API::MP1_COLOR colour;
    };
    struct Shape
    {
        // A filled shape carries strokeWidth 0.
        bool filled;  // FillRectangle, else DrawRectangle
        GmpiDrawing_API::MP1_RECT rect;
        GmpiDrawing_API::MP1_COLOR colour;
        float strokeWidth;
    };
    struct Line
    {
        GmpiDrawing_API::MP1_POINT from, to;
        GmpiDrawing_API::MP1_COLOR colour;
        float strokeWidth;
    };

    std::vector<Text> texts;
    std::vector<Shape> shapes;
    std::vector<Line> lines;

    // factory_ is declared before inner_, so it is built first and inner_ can be created from it;
    // reordering the members would pass an empty factory.
    RecordingContext(int width = 1024, int height = 925)
        : factory_(gmpi_drawing::createFactory()),
          inner_(gmpi_drawing::createRenderTarget(factory_.get(), width, height))
    {}

    // Drops only the records; the brush colours and the pixels already drawn on the target stay.
    void clear()
    {
        texts.clear();
        shapes.clear();
        lines.clear();
    }
    // The first text equal to the whole string, or null; the pointer is invalidated by clear or by
    // any later text pushed into the vector.
    const Text* findText(const std::string& text) const
    {
        const auto found = std::find_if(texts.begin(), texts.end(), [&](const Text& t) { return t.text == text; });
        return found == texts.end() ? nullptr : &*found;
    }
    // Texts drawn inside a rectangle (their own rectangle's centre inside it).
    std::vector<std::string> textsIn(float left, float top, float right, float bottom) const
    {
        std::vector<std::string> found;
        for (const Text& t : texts) {
            // Left and top edges are inclusive, right and bottom exclusive: a text spanning x 10
            // to 30 has centre 20, which is inside a range of 20 to 40 but not 0 to 20.
            const float cx = (t.rect.left + t.rect.right) / 2, cy = (t.rect.top + t.rect.bottom) / 2;
            if (cx >= left && cx < right && cy >= top && cy < bottom)
                found.push_back(t.text);
        }
        return found;
    }
    // The pixels drawn so far, taken from the inner target.
    GmpiDrawing::Bitmap bitmap() const
    {
        GmpiDrawing::Resource<GmpiDrawing_API::IMpBitmap> result;
        inner_.get()->GetBitmap(result.put());
        return GmpiDrawing::Bitmap(std::move(result));
    }

    // IMpUnknown: the test owns the recorder; it is not counted.
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override
    {
        // A null out-pointer fails before anything is written.
        if (object == nullptr)
            return gmpi::MP_FAIL;
        // The context answers for itself under the unknown, device-context and resource
        // interfaces; every other id gets null and MP_NOSUPPORT.
        if (iid == gmpi::MP_IID_UNKNOWN || iid == GmpiDrawing_API::SE_IID_DEVICECONTEXT_MPGUI
            || iid == GmpiDrawing_API::SE_IID_RESOURCE_MPGUI) {
            *object = this;
            return gmpi::MP_OK;
        }
        *object = nullptr;
        return gmpi::MP_NOSUPPORT;
    }
    // Both counts are fixed at 1, so a callee's release never deletes the test's object.
    std::int32_t addRef() override { return 1; }
    std::int32_t release() override { return 1; }
    void GetFactory(GmpiDrawing_API::IMpFactory** factory) override { inner_.get()->GetFactory(factory); }

    std::int32_t CreateSolidColorBrush(const GmpiDrawing_API::MP1_COLOR* color,
                                       GmpiDrawing_API::IMpSolidColorBrush** brush) override
    {
        const std::int32_t result = inner_.get()->CreateSolidColorBrush(color, brush);
        // The colour is remembered only when the inner target made the brush, keyed by the brush's
        // address, so colourOf finds it when that brush is used.
        if (result == gmpi::MP_OK && brush != nullptr && *brush != nullptr && color != nullptr)
            colours_[*brush] = *color;
        return result;
    }
    std::int32_t CreateGradientStopCollection(const GmpiDrawing_API::MP1_GRADIENT_STOP* stops, std::uint32_t count,
                                              GmpiDrawing_API::IMpGradientStopCollection** collection) override
    {
        return inner_.get()->CreateGradientStopCollection(stops, count, collection);
    }
    std::int32_t CreateLinearGradientBrush(const GmpiDrawing_API::MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES* properties,
                                           GmpiDrawing_API::IMpGradientStopCollection* collection,
                                           GmpiDrawing_API::IMpLinearGradientBrush** brush) override
    {
        return inner_.get()->CreateLinearGradientBrush(properties, collection, brush);
    }
    std::int32_t CreateCompatibleRenderTarget(const GmpiDrawing_API::MP1_SIZE* size,
                                              GmpiDrawing_API::IMpBitmapRenderTarget** target) override
    {
        return inner_.get()->CreateCompatibleRenderTarget(size, target);
    }

    void DrawLine(GmpiDrawing_API::MP1_POINT p0, GmpiDrawing_API::MP1_POINT p1, const GmpiDrawing_API::IMpBrush* brush,
                  float strokeWidth) override
    {
        // Each line is recorded first and then drawn on the target.
        lines.push_back({p0, p1, colourOf(brush), strokeWidth});
        inner_.get()->DrawLine(p0, p1, brush, strokeWidth);
    }
    void DrawRectangle(const GmpiDrawing_API::MP1_RECT* rect, const GmpiDrawing_API::IMpBrush* brush,
                       float strokeWidth) override
    {
        // A null rectangle is not recorded but is still passed to the target.
        if (rect != nullptr)
            shapes.push_back({false, *rect, colourOf(brush), strokeWidth});
        inner_.get()->DrawRectangle(rect, brush, strokeWidth);
    }
    void FillRectangle(const GmpiDrawing_API::MP1_RECT* rect, const GmpiDrawing_API::IMpBrush* brush) override
    {
        if (rect != nullptr)
            shapes.push_back({true, *rect, colourOf(brush), 0.0f});
        inner_.get()->FillRectangle(rect, brush);
    }
    void DrawEllipse(const GmpiDrawing_API::MP1_ELLIPSE* ellipse, const GmpiDrawing_API::IMpBrush* brush,
                     float strokeWidth) override
    {
        inner_.get()->DrawEllipse(ellipse, brush, strokeWidth);
    }
    void FillEllipse(const GmpiDrawing_API::MP1_ELLIPSE* ellipse, const GmpiDrawing_API::IMpBrush* brush) override
    {
        inner_.get()->FillEllipse(ellipse, brush);
    }
    void DrawTextU(const char* text, std::int32_t length, const GmpiDrawing_API::IMpTextFormat* format,
                   const GmpiDrawing_API::MP1_RECT* rect, const GmpiDrawing_API::IMpBrush* brush,
                   std::int32_t options) override
    {
        // The recorded text takes exactly length bytes from text, so it need not end with a null
        // character.
        if (text != nullptr && rect != nullptr)
            texts.push_back({std::string(text, static_cast<std::size_t>(length)), *rect, colourOf(brush)});
        inner_.get()->DrawTextU(text, length, format, rect, brush, options);
    }
    void DrawBitmap(GmpiDrawing_API::IMpBitmap* bitmap, const GmpiDrawing_API::MP1_RECT* destination, float opacity,
                    GmpiDrawing_API::MP1_BITMAP_INTERPOLATION_MODE mode,
                    const GmpiDrawing_API::MP1_RECT* source) override
    {
        inner_.get()->DrawBitmap(bitmap, destination, opacity, mode, source);
    }
    void SetTransform(const GmpiDrawing_API::MP1_MATRIX_3X2* transform) override
    {
        inner_.get()->SetTransform(transform);
    }
    void GetTransform(GmpiDrawing_API::MP1_MATRIX_3X2* transform) override { inner_.get()->GetTransform(transform); }
    void PushAxisAlignedClip(const GmpiDrawing_API::MP1_RECT* clip) override
    {
        inner_.get()->PushAxisAlignedClip(clip);
    }
    void PopAxisAlignedClip() override { inner_.get()->PopAxisAlignedClip(); }
    void GetAxisAlignedClip(GmpiDrawing_API::MP1_RECT* clip) override { inner_.get()->GetAxisAlignedClip(clip); }
    void Clear(const GmpiDrawing_API::MP1_COLOR* colour) override { inner_.get()->Clear(colour); }
    void BeginDraw() override { inner_.get()->BeginDraw(); }
    std::int32_t EndDraw() override { return inner_.get()->EndDraw(); }

private:
    GmpiDrawing_API::MP1_COLOR colourOf(const GmpiDrawing_API::IMpBrush* brush) const
    {
        const auto found = colours_.find(brush);
        // A brush not made by CreateSolidColorBrush, such as a gradient brush, is recorded with
        // all four channels at -1, a colour no real brush has.
        return found == colours_.end() ? GmpiDrawing_API::MP1_COLOR{-1.0f, -1.0f, -1.0f, -1.0f} : found->second;
    }

    GmpiDrawing::Resource<GmpiDrawing_API::IMpFactory> factory_;
    GmpiDrawing::Resource<GmpiDrawing_API::IMpBitmapRenderTarget> inner_;
    // Keyed by the brush's address as a const void pointer, so the solid-brush pointer stored here
    // and the general brush pointer looked up later compare as the same key.
    std::map<const void*, GmpiDrawing_API::MP1_COLOR> colours_;
};

}  // namespace panel_test
