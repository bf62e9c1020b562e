/*
 * Implements the GMPI drawing interfaces on Cairo image surfaces, with Pango for text. A
 * CairoFactory owns a fresh Pango font map and an unhinted measuring context. It makes text
 * formats and bitmaps, and createRenderTarget uses it to make ContextImpl targets. Every brush,
 * stop collection, bitmap and target holds a reference to its factory. A target draws into one
 * ARGB32 surface through one cairo_t, and reaches brushes through the BrushSource base by
 * dynamic_cast, so a brush of another kind paints transparent. Objects count their own references
 * and delete themselves at zero; null or non-finite inputs make a call fail or draw nothing.
 */
#include "platform/drawing/CairoDrawing.h"

#include "platform/drawing/Drawing.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace gmpi_drawing {
namespace {
using namespace GmpiDrawing_API;

// Largest width or height, in pixels, of any bitmap or target; validSize, the PNG header check and
// CreateCompatibleRenderTarget all bound sizes by it.
constexpr int kMaxPixels = 16384;
// The largest length Pango can hold, in its units (1/PANGO_SCALE of a drawing unit).
constexpr double kMaxPangoUnits = 2147483647.0;

// Reference counting shared by every object of this implementation.
template <typename Interface>
class Counted : public Interface
{
public:
    virtual ~Counted() = default;
    // Relaxed ordering is enough to add a reference, since the caller already holds one; release
    // uses acquire-release so the thread that deletes sees every earlier write to the object.
    std::int32_t addRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::int32_t release() override
    {
        const std::int32_t remaining = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (remaining == 0)
            delete this;
        return remaining;
    }

protected:
    // Answers iid with this object when it is one of the given identifiers.
    std::int32_t answer(gmpi::InterfaceId iid, void** object, std::initializer_list<gmpi::InterfaceId> ids)
    {
        if (object == nullptr)
            return gmpi::MP_FAIL;
        // MP_IID_UNKNOWN is answered by every object. On success the caller gets a new reference;
        // on a mismatch *object is set to null and MP_NOSUPPORT returned.
        if (iid == gmpi::MP_IID_UNKNOWN || std::find(ids.begin(), ids.end(), iid) != ids.end()) {
            *object = static_cast<Interface*>(this);
            addRef();
            return gmpi::MP_OK;
        }
        *object = nullptr;
        return gmpi::MP_NOSUPPORT;
    }

private:
    // A new object starts with one reference, owned by whoever made it, so the creators below hand
    // out new objects without an extra addRef.
    std::atomic<std::int32_t> refs_{1};
};

// Guards each float a caller passes before it reaches Cairo or Pango.
bool finite(float v) { return std::isfinite(v); }

bool finiteRect(const MP1_RECT* r)
{
    // False for a null rectangle too, so callers need no separate null check.
    return r != nullptr && finite(r->left) && finite(r->top) && finite(r->right) && finite(r->bottom);
}

// Cairo works on sRGB-encoded components; the API's colours are linear light.
void setSourceColor(cairo_t* cr, const MP1_COLOR& c)
{
    // A NaN alpha becomes 0, giving a fully transparent colour, and alpha is clamped to 0..1; e.g.
    // alpha 1.5 paints opaque.
    cairo_set_source_rgba(cr, GmpiDrawing::linearToSrgb(c.r), GmpiDrawing::linearToSrgb(c.g),
                          GmpiDrawing::linearToSrgb(c.b), std::clamp(finite(c.a) ? c.a : 0.0f, 0.0f, 1.0f));
}

class CairoFactory;

// Common base of the brushes, so a context can set any of them as its source.
class BrushSource
{
public:
    virtual ~BrushSource() = default;
    // Sets the brush as the source of cr; ContextImpl::source finds it without knowing the brush's
    // concrete type.
    virtual void apply(cairo_t* cr) const = 0;
};

class SolidBrush final : public Counted<IMpSolidColorBrush>, public BrushSource
{
public:
    // Each brush holds a factory reference, released in its destructor, so the factory outlives
    // every brush made from it.
    SolidBrush(const MP1_COLOR& color, IMpFactory* factory) : color_(color), factory_(factory) { factory_->addRef(); }
    ~SolidBrush() override { factory_->release(); }
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override
    {
        return answer(iid, object, {SE_IID_RESOURCE_MPGUI, SE_IID_BRUSH_MPGUI, SE_IID_SOLIDCOLORBRUSH_MPGUI});
    }
    void GetFactory(IMpFactory** factory) override
    {
        // Hands out a new reference, which the caller must release.
        factory_->addRef();
        *factory = factory_;
    }
    void SetColor(const MP1_COLOR* color) override
    {
        // A null colour leaves the brush unchanged.
        if (color != nullptr)
            color_ = *color;
    }
    MP1_COLOR GetColor() override { return color_; }
    void apply(cairo_t* cr) const override { setSourceColor(cr, color_); }

private:
    MP1_COLOR color_;
    IMpFactory* factory_;
};

class StopCollection final : public Counted<IMpGradientStopCollection>
{
public:
    StopCollection(const MP1_GRADIENT_STOP* stops, std::uint32_t count, IMpFactory* factory)
        : stops_(stops, stops + count), factory_(factory)
    {
        factory_->addRef();
    }
    ~StopCollection() override { factory_->release(); }
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override
    {
        return answer(iid, object, {SE_IID_RESOURCE_MPGUI, SE_IID_GRADIENTSTOPCOLLECTION_MPGUI});
    }
    void GetFactory(IMpFactory** factory) override
    {
        factory_->addRef();
        *factory = factory_;
    }
    std::uint32_t GetGradientStopCount() override { return static_cast<std::uint32_t>(stops_.size()); }
    const std::vector<MP1_GRADIENT_STOP>& stops() const { return stops_; }

private:
    std::vector<MP1_GRADIENT_STOP> stops_;
    IMpFactory* factory_;
};

class LinearBrush final : public Counted<IMpLinearGradientBrush>, public BrushSource
{
public:
    LinearBrush(const MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES& properties, const StopCollection& stops,
                IMpFactory* factory)
        : start_(properties.startPoint), end_(properties.endPoint), stops_(stops.stops()), factory_(factory)
    {
        factory_->addRef();
    }
    ~LinearBrush() override { factory_->release(); }
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override
    {
        return answer(iid, object, {SE_IID_RESOURCE_MPGUI, SE_IID_BRUSH_MPGUI, SE_IID_LINEARGRADIENTBRUSH_MPGUI});
    }
    void GetFactory(IMpFactory** factory) override
    {
        factory_->addRef();
        *factory = factory_;
    }
    void SetStartPoint(MP1_POINT startPoint) override { start_ = startPoint; }
    void SetEndPoint(MP1_POINT endPoint) override { end_ = endPoint; }

    // Stops are interpolated between their sRGB encodings, as most drawing APIs do.
    void apply(cairo_t* cr) const override
    {
        // A non-finite end point gives a transparent source instead of a pattern.
        if (!finite(start_.x) || !finite(start_.y) || !finite(end_.x) || !finite(end_.y)) {
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
            return;
        }
        // Example: start (0,0), end (100,0), stops at 0 and 1 blend the two colours along x from 0
        // to 100; positions are clamped to 0..1, a NaN position to 0.
        cairo_pattern_t* pattern = cairo_pattern_create_linear(start_.x, start_.y, end_.x, end_.y);
        for (const MP1_GRADIENT_STOP& stop : stops_) {
            const MP1_COLOR& c = stop.color;
            cairo_pattern_add_color_stop_rgba(
                pattern, std::clamp(finite(stop.position) ? stop.position : 0.0f, 0.0f, 1.0f),
                GmpiDrawing::linearToSrgb(c.r), GmpiDrawing::linearToSrgb(c.g), GmpiDrawing::linearToSrgb(c.b),
                std::clamp(finite(c.a) ? c.a : 0.0f, 0.0f, 1.0f));
        }
        // PAD continues the end colours past the two points instead of leaving those areas
        // transparent.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
        // cairo_set_source takes its own reference to the pattern, so this one is released at
        // once.
        cairo_pattern_destroy(pattern);
    }

private:
    MP1_POINT start_;
    MP1_POINT end_;
    std::vector<MP1_GRADIENT_STOP> stops_;
    IMpFactory* factory_;
};

// Metrics are taken unhinted so that a measured width is the drawn width at any transform.
void configureContext(PangoContext* context)
{
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

class TextFormatImpl final : public Counted<IMpTextFormat>
{
public:
    // measureContext: the factory's context for unhinted measuring (shared, referenced).
    TextFormatImpl(PangoFontDescription* description, PangoContext* measureContext)
        : description_(description), measureContext_(measureContext)
    {
        // Takes ownership of description, freed in the destructor, plus its own reference to the
        // shared measuring context, so the format keeps measuring after the factory is released.
        g_object_ref(measureContext_);
    }
    ~TextFormatImpl() override
    {
        pango_font_description_free(description_);
        g_object_unref(measureContext_);
    }
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override
    {
        return answer(iid, object, {SE_IID_TEXTFORMAT_MPGUI});
    }
    std::int32_t SetTextAlignment(MP1_TEXT_ALIGNMENT alignment) override
    {
        // The alignment and wrapping set here are read by makeLayout and DrawTextU at each draw,
        // not fixed into a layout.
        textAlignment_ = alignment;
        return gmpi::MP_OK;
    }
    std::int32_t SetParagraphAlignment(MP1_PARAGRAPH_ALIGNMENT alignment) override
    {
        paragraphAlignment_ = alignment;
        return gmpi::MP_OK;
    }
    std::int32_t SetWordWrapping(MP1_WORD_WRAPPING wrapping) override
    {
        wrapping_ = wrapping;
        return gmpi::MP_OK;
    }
    std::int32_t GetTextExtentU(const char* text, std::int32_t length, MP1_SIZE* returnSize) override
    {
        if (returnSize == nullptr)
            return gmpi::MP_FAIL;
        *returnSize = {};
        if (text == nullptr)
            return gmpi::MP_FAIL;
        // Measured with no wrap width, one line per paragraph, in the unhinted context; on any
        // failure the size stays zeroed.
        PangoLayout* layout = makeLayout(measureContext_, text, length, -1.0);
        PangoRectangle logical{};
        pango_layout_get_extents(layout, nullptr, &logical);
        // Logical extents are in Pango units; e.g. 51200 / PANGO_SCALE (1024) gives a width of 50.
        returnSize->width = static_cast<float>(logical.width) / PANGO_SCALE;
        returnSize->height = static_cast<float>(logical.height) / PANGO_SCALE;
        g_object_unref(layout);
        return gmpi::MP_OK;
    }

    // Lays text out; wrapWidth < 0 keeps it on one line per paragraph.
    PangoLayout* makeLayout(PangoContext* context, const char* text, std::int32_t length, double wrapWidth) const
    {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, description_);
        // A negative length means the text ends at its NUL.
        const int bytes = length < 0 ? static_cast<int>(std::strlen(text)) : length;
        // Pango refuses malformed UTF-8 as a whole; show what is valid up to the first fault.
        const char* end = nullptr;
        // end stops at the first invalid byte, or at bytes if all are valid; e.g. "ab\xFFcd" with
        // length 5 lays out only "ab".
        g_utf8_validate(text, bytes, &end);
        pango_layout_set_text(layout, text, static_cast<int>(end - text));
        if (wrapWidth >= 0.0) {
            // Pango units are ints: a wider box wraps as the widest Pango can hold.
            pango_layout_set_width(layout, static_cast<int>(std::min(wrapWidth * PANGO_SCALE, kMaxPangoUnits)));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            // Pango aligns only wrapped lines within the layout width; unwrapped text has no width
            // set and DrawTextU moves its start point instead.
            pango_layout_set_alignment(layout, textAlignment_ == MP1_TEXT_ALIGNMENT::CENTER     ? PANGO_ALIGN_CENTER
                                               : textAlignment_ == MP1_TEXT_ALIGNMENT::TRAILING ? PANGO_ALIGN_RIGHT
                                                                                                : PANGO_ALIGN_LEFT);
        }
        return layout;
    }

    MP1_TEXT_ALIGNMENT textAlignment() const { return textAlignment_; }
    MP1_PARAGRAPH_ALIGNMENT paragraphAlignment() const { return paragraphAlignment_; }
    MP1_WORD_WRAPPING wrapping() const { return wrapping_; }
    // The font map of the factory that made this format; a target rebuilds its text context when a
    // format from another factory arrives.
    PangoFontMap* fontMap() const { return pango_context_get_font_map(measureContext_); }

private:
    PangoFontDescription* description_;
    PangoContext* measureContext_;
    MP1_TEXT_ALIGNMENT textAlignment_ = MP1_TEXT_ALIGNMENT::LEADING;
    MP1_PARAGRAPH_ALIGNMENT paragraphAlignment_ = MP1_PARAGRAPH_ALIGNMENT::NEAR;
    MP1_WORD_WRAPPING wrapping_ = MP1_WORD_WRAPPING::WRAP;
};

class PixelsImpl final : public Counted<IMpBitmapPixels>
{
public:
    // Holds its own surface reference, so the pixels stay valid after the bitmap is released; the
    // flush makes pending Cairo drawing visible in the memory handed out.
    PixelsImpl(cairo_surface_t* surface, std::int32_t flags) : surface_(cairo_surface_reference(surface)), flags_(flags)
    {
        cairo_surface_flush(surface_);
    }
    ~PixelsImpl() override
    {
        // After a write lock, marking the surface dirty tells Cairo its bytes were changed outside
        // it, before any further drawing uses them.
        if ((flags_ & MP1_BITMAP_LOCK_WRITE) != 0)
            cairo_surface_mark_dirty(surface_);
        cairo_surface_destroy(surface_);
    }
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override
    {
        return answer(iid, object, {SE_IID_BITMAP_PIXELS_MPGUI});
    }
    std::uint8_t* getAddress() override { return cairo_image_surface_get_data(surface_); }
    std::int32_t getBytesPerRow() override { return cairo_image_surface_get_stride(surface_); }
    std::int32_t getPixelFormat() override { return MP1_PIXEL_FORMAT_BGRA_PREMULTIPLIED; }

private:
    cairo_surface_t* surface_;
    std::int32_t flags_;
};

class BitmapImpl final : public Counted<IMpBitmap>
{
public:
    // Takes over one reference to an ARGB32 image surface.
    BitmapImpl(cairo_surface_t* surface, IMpFactory* factory) : surface_(surface), factory_(factory)
    {
        factory_->addRef();
    }
    ~BitmapImpl() override
    {
        cairo_surface_destroy(surface_);
        factory_->release();
    }
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override
    {
        return answer(iid, object, {SE_IID_RESOURCE_MPGUI, SE_IID_BITMAP_MPGUI});
    }
    void GetFactory(IMpFactory** factory) override
    {
        factory_->addRef();
        *factory = factory_;
    }
    MP1_SIZE GetSizeF() override
    {
        // Whole pixels of the surface, as floats for the drawing API.
        return {static_cast<float>(cairo_image_surface_get_width(surface_)),
                static_cast<float>(cairo_image_surface_get_height(surface_))};
    }
    std::int32_t GetSize(MP1_SIZE_U* returnSize) override
    {
        if (returnSize == nullptr)
            return gmpi::MP_FAIL;
        returnSize->width = static_cast<std::uint32_t>(cairo_image_surface_get_width(surface_));
        returnSize->height = static_cast<std::uint32_t>(cairo_image_surface_get_height(surface_));
        return gmpi::MP_OK;
    }
    std::int32_t lockPixels(IMpBitmapPixels** returnPixels, std::int32_t flags) override
    {
        // Any flags are accepted; only MP1_BITMAP_LOCK_WRITE changes what happens when the lock is
        // released.
        if (returnPixels == nullptr)
            return gmpi::MP_FAIL;
        *returnPixels = new PixelsImpl(surface_, flags);
        return gmpi::MP_OK;
    }
    cairo_surface_t* surface() const { return surface_; }

private:
    cairo_surface_t* surface_;
    IMpFactory* factory_;
};

bool validSize(int width, int height)
{
    // Example: 16384 x 1 passes; 16385 x 1 and 0 x 10 fail.
    return width >= 1 && height >= 1 && width <= kMaxPixels && height <= kMaxPixels;
}

// Image files come from names a project or a host supplies: only a regular
// file of at most this size is read, without blocking (a FIFO or a device is
// refused before anything is read) ...
constexpr std::size_t kMaxImageFileBytes = 16u << 20;
// ... and only a PNG whose header promises an image a bitmap can hold is decoded.
constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;

bool readImageFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the fstat check then
    // refuses anything but a regular file, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info
    {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0
              && static_cast<std::uint64_t>(info.st_size) <= kMaxImageFileBytes;
    if (ok) {
        // One byte more than allowed tells a file that grew since fstat.
        bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            // A read interrupted by a signal is retried.
            if (got < 0 && errno == EINTR)
                continue;
            // 0 is end of file; any other error ends the read with what was filled so far.
            if (got <= 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        // Only the byte cap is checked here: a file at the cap that grew reads one byte over it
        // and is refused.
        ok = filled <= kMaxImageFileBytes;
        bytes.resize(filled);
    }
    ::close(fd);
    return ok;
}

std::uint32_t bigEndian32(const unsigned char* p)
{
    // Example: the bytes 00 00 01 00 give 256.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
           | static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// The signature and the first chunk, IHDR, with its width and height.
bool acceptablePngHeader(const std::vector<unsigned char>& file)
{
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // After the 8-byte signature come the first chunk's length (bytes 8-11) and type (12-15);
    // IHDR's width and height follow at 16 and 20.
    if (file.size() < 24 || std::memcmp(file.data(), signature, sizeof signature) != 0
        || std::memcmp(file.data() + 12, "IHDR", 4) != 0)
        return false;
    const std::uint32_t width = bigEndian32(file.data() + 16);
    const std::uint32_t height = bigEndian32(file.data() + 20);
    // Example: 8192 x 8192 is exactly 2^26 pixels and passes; 16384 x 8192 is within kMaxPixels on
    // each side but has 2^27 pixels and is refused.
    return width >= 1 && height >= 1 && width <= kMaxPixels && height <= kMaxPixels
           && std::uint64_t{width} * height <= kMaxImagePixels;
}

// Hands a file already in memory to Cairo's PNG reader.
struct MemoryReader
{
    const unsigned char* data;
    std::size_t left;

    static cairo_status_t read(void* closure, unsigned char* out, unsigned int length)
    {
        auto* self = static_cast<MemoryReader*>(closure);
        // Cairo asks for exact lengths; a request past the end answers a read error, so a
        // truncated file fails the load.
        if (length > self->left)
            return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, self->data, length);
        self->data += length;
        self->left -= length;
        return CAIRO_STATUS_SUCCESS;
    }
};

class CairoFactory final : public Counted<IMpFactory>
{
public:
    // A fresh font map rather than Pango's default; the measuring context made from it is set up
    // once for unhinted metrics.
    CairoFactory() : fontMap_(pango_cairo_font_map_new()), measureContext_(pango_font_map_create_context(fontMap_))
    {
        configureContext(measureContext_);
    }
    ~CairoFactory() override
    {
        // The context is released before the font map it was made from.
        g_object_unref(measureContext_);
        g_object_unref(fontMap_);
    }
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override
    {
        return answer(iid, object, {SE_IID_FACTORY_MPGUI});
    }

    std::int32_t CreateTextFormat(const char* family, std::int32_t weight, MP1_FONT_STYLE style, std::int32_t stretch,
                                  float size, IMpTextFormat** textFormat) override
    {
        if (textFormat == nullptr)
            return gmpi::MP_FAIL;
        *textFormat = nullptr;
        // Pango keeps the size as an int of Pango units.
        if (family == nullptr || !finite(size) || size <= 0.0f
            || static_cast<double>(size) * PANGO_SCALE > kMaxPangoUnits)
            return gmpi::MP_FAIL;
        PangoFontDescription* description = pango_font_description_new();
        // The requested family comes first; the two after it are fallbacks Pango tries when the
        // family or a glyph is missing.
        const std::string families = std::string(family) + ",Liberation Sans,DejaVu Sans";
        pango_font_description_set_family(description, families.c_str());
        // Weights are clamped to 100..1000; e.g. 0 becomes 100.
        pango_font_description_set_weight(description, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
        pango_font_description_set_style(description, style == MP1_FONT_STYLE::ITALIC    ? PANGO_STYLE_ITALIC
                                                      : style == MP1_FONT_STYLE::OBLIQUE ? PANGO_STYLE_OBLIQUE
                                                                                         : PANGO_STYLE_NORMAL);
        // Stretch 1..9 maps onto Pango's 0-based stretch values: 5 becomes 4, Pango's normal
        // stretch; values outside 1..9 are clamped first.
        pango_font_description_set_stretch(description, static_cast<PangoStretch>(std::clamp(stretch, 1, 9) - 1));
        // The size is the em height in drawing units, whatever the output's resolution.
        pango_font_description_set_absolute_size(description, static_cast<double>(size) * PANGO_SCALE);
        *textFormat = new TextFormatImpl(description, measureContext_);
        return gmpi::MP_OK;
    }

    std::int32_t CreateImage(std::int32_t width, std::int32_t height, IMpBitmap** returnBitmap) override
    {
        if (returnBitmap == nullptr)
            return gmpi::MP_FAIL;
        *returnBitmap = nullptr;
        if (!validSize(width, height))
            return gmpi::MP_FAIL;
        // A new image surface starts fully transparent.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return gmpi::MP_FAIL;
        }
        *returnBitmap = new BitmapImpl(surface, this);
        return gmpi::MP_OK;
    }

    std::int32_t LoadImageU(const char* uri, IMpBitmap** returnBitmap) override
    {
        if (returnBitmap == nullptr)
            return gmpi::MP_FAIL;
        *returnBitmap = nullptr;
        if (uri == nullptr || *uri == '\0')
            return gmpi::MP_FAIL;
        std::string path(uri);
        if (path.rfind("file://", 0) == 0)
            path.erase(0, 7);
        std::vector<unsigned char> file;
        // The file's size and the image's header size are checked before Cairo decodes anything.
        if (!readImageFile(path, file) || !acceptablePngHeader(file))
            return gmpi::MP_FAIL;
        MemoryReader reader{file.data(), file.size()};
        cairo_surface_t* loaded = cairo_image_surface_create_from_png_stream(&MemoryReader::read, &reader);
        if (cairo_surface_status(loaded) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(loaded);
            return gmpi::MP_FAIL;
        }
        const int width = cairo_image_surface_get_width(loaded);
        const int height = cairo_image_surface_get_height(loaded);
        // Checked again on the size Cairo actually decoded.
        if (!validSize(width, height)) {
            cairo_surface_destroy(loaded);
            return gmpi::MP_FAIL;
        }
        // Every bitmap holds premultiplied 32-bit pixels, whatever the file's own layout.
        cairo_surface_t* surface = loaded;
        // Cairo may decode into another format, such as RGB24; the SOURCE operator copies the
        // pixels unblended into a new ARGB32 surface.
        if (cairo_image_surface_get_format(loaded) != CAIRO_FORMAT_ARGB32) {
            surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            cairo_t* cr = cairo_create(surface);
            cairo_set_source_surface(cr, loaded, 0, 0);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_destroy(loaded);
            if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(surface);
                return gmpi::MP_FAIL;
            }
        }
        *returnBitmap = new BitmapImpl(surface, this);
        return gmpi::MP_OK;
    }

private:
    PangoFontMap* fontMap_;
    PangoContext* measureContext_;
};

class ContextImpl final : public Counted<IMpBitmapRenderTarget>
{
public:
    // Takes over one reference to an ARGB32 image surface.
    ContextImpl(cairo_surface_t* surface, CairoFactory* factory)
        : surface_(surface), cr_(cairo_create(surface)), factory_(factory)
    {
        factory_->addRef();
    }
    ~ContextImpl() override
    {
        // The text context and cr_ are released before the surface they draw into, and the factory
        // last.
        if (textContext_ != nullptr)
            g_object_unref(textContext_);
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
        factory_->release();
    }
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override
    {
        return answer(iid, object,
                      {SE_IID_RESOURCE_MPGUI, SE_IID_DEVICECONTEXT_MPGUI, SE_IID_BITMAP_RENDERTARGET_MPGUI});
    }
    void GetFactory(IMpFactory** factory) override
    {
        factory_->addRef();
        *factory = factory_;
    }

    std::int32_t CreateSolidColorBrush(const MP1_COLOR* color, IMpSolidColorBrush** brush) override
    {
        if (brush == nullptr)
            return gmpi::MP_FAIL;
        *brush = color != nullptr ? new SolidBrush(*color, factory_) : nullptr;
        return *brush != nullptr ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    std::int32_t CreateGradientStopCollection(const MP1_GRADIENT_STOP* stops, std::uint32_t count,
                                              IMpGradientStopCollection** collection) override
    {
        if (collection == nullptr)
            return gmpi::MP_FAIL;
        *collection = stops != nullptr || count == 0 ? new StopCollection(stops, count, factory_) : nullptr;
        return *collection != nullptr ? gmpi::MP_OK : gmpi::MP_FAIL;
    }
    std::int32_t CreateLinearGradientBrush(const MP1_LINEAR_GRADIENT_BRUSH_PROPERTIES* properties,
                                           IMpGradientStopCollection* collection,
                                           IMpLinearGradientBrush** brush) override
    {
        if (brush == nullptr)
            return gmpi::MP_FAIL;
        *brush = nullptr;
        // Only a collection made by this code can feed a gradient; any other is refused.
        auto* stops = dynamic_cast<StopCollection*>(collection);
        if (properties == nullptr || stops == nullptr)
            return gmpi::MP_FAIL;
        *brush = new LinearBrush(*properties, *stops, factory_);
        return gmpi::MP_OK;
    }
    std::int32_t CreateCompatibleRenderTarget(const MP1_SIZE* desiredSize, IMpBitmapRenderTarget** target) override
    {
        if (target == nullptr)
            return gmpi::MP_FAIL;
        *target = nullptr;
        if (desiredSize == nullptr || !finite(desiredSize->width) || !finite(desiredSize->height))
            return gmpi::MP_FAIL;
        // Sizes are rounded up: 10.2 x 0.5 gives an 11 x 1 target, while 0 or less fails.
        const double width = std::ceil(desiredSize->width);
        const double height = std::ceil(desiredSize->height);
        if (width < 1.0 || height < 1.0 || width > kMaxPixels || height > kMaxPixels)
            return gmpi::MP_FAIL;
        *target = createRenderTarget(factory_, static_cast<int>(width), static_cast<int>(height));
        return *target != nullptr ? gmpi::MP_OK : gmpi::MP_FAIL;
    }

    void DrawLine(MP1_POINT p0, MP1_POINT p1, const IMpBrush* brush, float strokeWidth) override
    {
        if (!drawable(brush) || !finite(p0.x) || !finite(p0.y) || !finite(p1.x) || !finite(p1.y)
            || !finite(strokeWidth))
            return;
        // Each shape starts a fresh path, so nothing drawn earlier is stroked or filled again.
        cairo_new_path(cr_);
        cairo_move_to(cr_, p0.x, p0.y);
        cairo_line_to(cr_, p1.x, p1.y);
        stroke(brush, strokeWidth);
    }
    void DrawRectangle(const MP1_RECT* r, const IMpBrush* brush, float strokeWidth) override
    {
        if (!drawable(brush) || !finiteRect(r) || !finite(strokeWidth))
            return;
        cairo_new_path(cr_);
        cairo_rectangle(cr_, r->left, r->top, r->right - r->left, r->bottom - r->top);
        stroke(brush, strokeWidth);
    }
    void FillRectangle(const MP1_RECT* r, const IMpBrush* brush) override
    {
        if (!drawable(brush) || !finiteRect(r))
            return;
        cairo_new_path(cr_);
        cairo_rectangle(cr_, r->left, r->top, r->right - r->left, r->bottom - r->top);
        source(brush);
        cairo_fill(cr_);
    }
    void DrawEllipse(const MP1_ELLIPSE* e, const IMpBrush* brush, float strokeWidth) override
    {
        // ellipsePath goes last because it builds the path, which it does only when the ellipse is
        // valid.
        if (!drawable(brush) || !finite(strokeWidth) || !ellipsePath(e))
            return;
        stroke(brush, strokeWidth);
    }
    void FillEllipse(const MP1_ELLIPSE* e, const IMpBrush* brush) override
    {
        if (!drawable(brush) || !ellipsePath(e))
            return;
        source(brush);
        cairo_fill(cr_);
    }

    void DrawTextU(const char* text, std::int32_t length, const IMpTextFormat* format, const MP1_RECT* r,
                   const IMpBrush* brush, std::int32_t options) override
    {
        const auto* textFormat = dynamic_cast<const TextFormatImpl*>(format);
        if (text == nullptr || textFormat == nullptr || !drawable(brush) || !finiteRect(r))
            return;
        // In double: the difference of two finite floats may not fit a float.
        const double width = static_cast<double>(r->right) - r->left;
        const double height = static_cast<double>(r->bottom) - r->top;
        const bool wrap = textFormat->wrapping() == MP1_WORD_WRAPPING::WRAP;

        PangoContext* context = textContext(textFormat->fontMap());
        // With wrapping, the box width is the layout width, clamped at 0; without it, each
        // paragraph stays on one line.
        PangoLayout* layout = textFormat->makeLayout(context, text, length, wrap ? std::max(width, 0.0) : -1.0);
        PangoRectangle logical{};
        pango_layout_get_extents(layout, nullptr, &logical);
        const double textWidth = static_cast<double>(logical.width) / PANGO_SCALE;
        const double textHeight = static_cast<double>(logical.height) / PANGO_SCALE;

        // Horizontal alignment is applied here only to unwrapped text. Example: box 0..100 with
        // text 40 wide gives x = 30 for CENTER and x = 60 for TRAILING.
        double x = r->left;
        if (!wrap) {
            if (textFormat->textAlignment() == MP1_TEXT_ALIGNMENT::CENTER)
                x = r->left + (width - textWidth) * 0.5;
            else if (textFormat->textAlignment() == MP1_TEXT_ALIGNMENT::TRAILING)
                x = r->right - textWidth;
        }
        double y = r->top;
        // Example: box 0..50 with text 20 high gives y = 15 for CENTER and y = 30 for FAR; the
        // text may overflow the box.
        if (textFormat->paragraphAlignment() == MP1_PARAGRAPH_ALIGNMENT::CENTER)
            y = r->top + (height - textHeight) * 0.5;
        else if (textFormat->paragraphAlignment() == MP1_PARAGRAPH_ALIGNMENT::FAR)
            y = r->bottom - textHeight;

        // save and restore keep the clip and the source set for this text from reaching later
        // drawing.
        cairo_save(cr_);
        if ((options & MP1_DRAW_TEXT_OPTIONS_CLIP) != 0) {
            cairo_new_path(cr_);
            cairo_rectangle(cr_, r->left, r->top, width, height);
            cairo_clip(cr_);
        }
        source(brush);
        cairo_move_to(cr_, x, y);
        // Pango draws the layout with its top-left corner at the current point.
        pango_cairo_show_layout(cr_, layout);
        cairo_restore(cr_);
        g_object_unref(layout);
    }

    void DrawBitmap(IMpBitmap* bitmap, const MP1_RECT* destination, float opacity, MP1_BITMAP_INTERPOLATION_MODE mode,
                    const MP1_RECT* sourceRect) override
    {
        auto* image = dynamic_cast<BitmapImpl*>(bitmap);
        if (image == nullptr || !finiteRect(destination) || !finite(opacity) || broken())
            return;
        // Without sourceRect the whole bitmap is drawn.
        MP1_RECT src{0.0f, 0.0f, image->GetSizeF().width, image->GetSizeF().height};
        if (sourceRect != nullptr) {
            if (!finiteRect(sourceRect))
                return;
            src = *sourceRect;
        }
        // In double: the difference of two finite floats may not fit a float,
        // and an infinite scale would leave the Cairo context broken for good.
        const double srcWidth = static_cast<double>(src.right) - src.left;
        const double srcHeight = static_cast<double>(src.bottom) - src.top;
        const double dstWidth = static_cast<double>(destination->right) - destination->left;
        const double dstHeight = static_cast<double>(destination->bottom) - destination->top;
        // The source must have positive size; a destination whose right or bottom is smaller than
        // its left or top is accepted and mirrors the image through a negative scale.
        if (srcWidth <= 0.0 || srcHeight <= 0.0 || dstWidth == 0.0 || dstHeight == 0.0)
            return;
        cairo_save(cr_);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, destination->left, destination->top, dstWidth, dstHeight);
        cairo_clip(cr_);
        cairo_translate(cr_, destination->left, destination->top);
        // Example: a 50 x 50 source into a 100 x 200 destination scales by 2 across and 4 down.
        cairo_scale(cr_, dstWidth / srcWidth, dstHeight / srcHeight);
        cairo_translate(cr_, -src.left, -src.top);
        cairo_set_source_surface(cr_, image->surface(), 0.0, 0.0);
        cairo_pattern_t* pattern = cairo_get_source(cr_);
        cairo_pattern_set_filter(pattern, mode == MP1_BITMAP_INTERPOLATION_MODE::NEAREST_NEIGHBOR
                                              ? CAIRO_FILTER_NEAREST
                                              : CAIRO_FILTER_BILINEAR);
        // PAD repeats the bitmap's edge pixels when filtering samples past its border, instead of
        // blending in transparency.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        // Opacity is clamped to 0..1.
        cairo_paint_with_alpha(cr_, std::clamp(opacity, 0.0f, 1.0f));
        cairo_restore(cr_);
    }

    // A transform that cannot be inverted (or is not finite) would put the Cairo
    // context into a permanent error state; it draws nothing until replaced.
    void SetTransform(const MP1_MATRIX_3X2* t) override
    {
        if (t == nullptr)
            return;
        // The requested matrix is kept for GetTransform even when it is not applied.
        transform_ = *t;
        cairo_matrix_t m;
        // The 3x2 matrix maps (x, y) to (x*_11 + y*_21 + _31, x*_12 + y*_22 + _32), the same order
        // as cairo_matrix_init's xx, yx, xy, yy, x0, y0.
        cairo_matrix_init(&m, t->_11, t->_12, t->_21, t->_22, t->_31, t->_32);
        // Inverted on a copy only to test it; e.g. a matrix whose _11, _12, _21 and _22 are all 0
        // cannot be inverted.
        cairo_matrix_t inverse = m;
        singular_ =
            !(finite(t->_11) && finite(t->_12) && finite(t->_21) && finite(t->_22) && finite(t->_31) && finite(t->_32))
            || cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS;
        // While singular_ is set the previous matrix stays on cr_, and broken() makes the draw
        // calls return at once.
        if (!singular_)
            cairo_set_matrix(cr_, &m);
    }
    void GetTransform(MP1_MATRIX_3X2* t) override
    {
        if (t != nullptr)
            *t = transform_;
    }
    void PushAxisAlignedClip(const MP1_RECT* clip) override
    {
        // Saves even when the rectangle is skipped, so every push matches exactly one pop.
        cairo_save(cr_);
        ++clipDepth_;
        if (finiteRect(clip) && !singular_) {
            cairo_new_path(cr_);
            cairo_rectangle(cr_, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
            cairo_clip(cr_);
        }
    }
    void PopAxisAlignedClip() override
    {
        // A pop with no matching push does nothing, so Cairo's state stack never goes below the
        // pushes made here.
        if (clipDepth_ == 0)
            return;
        --clipDepth_;
        // The clip stack is Cairo's state stack; the transform set inside stays.
        cairo_matrix_t m;
        cairo_get_matrix(cr_, &m);
        cairo_restore(cr_);
        cairo_set_matrix(cr_, &m);
    }
    void GetAxisAlignedClip(MP1_RECT* returnClipRect) override
    {
        if (returnClipRect == nullptr)
            return;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // Cairo reports the extents in user space, under the current transform.
        cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
        *returnClipRect = {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                           static_cast<float>(y2)};
    }

    void Clear(const MP1_COLOR* color) override
    {
        if (color == nullptr)
            return;
        cairo_save(cr_);
        // SOURCE replaces pixels, alpha included, instead of blending over them; the current clip
        // still limits the area.
        cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
        setSourceColor(cr_, *color);
        cairo_paint(cr_);
        cairo_restore(cr_);
    }
    void BeginDraw() override {}
    std::int32_t EndDraw() override
    {
        // Clips left pushed are popped so the next frame starts with none.
        while (clipDepth_ > 0)
            PopAxisAlignedClip();
        cairo_surface_flush(surface_);
        // MP_FAIL once cr_ is in an error state.
        return cairo_status(cr_) == CAIRO_STATUS_SUCCESS ? gmpi::MP_OK : gmpi::MP_FAIL;
    }

    std::int32_t GetBitmap(IMpBitmap** returnBitmap) override
    {
        if (returnBitmap == nullptr)
            return gmpi::MP_FAIL;
        cairo_surface_flush(surface_);
        *returnBitmap = new BitmapImpl(cairo_surface_reference(surface_), factory_);
        return gmpi::MP_OK;
    }

private:
    // One Pango context per target, brought up to date with the current
    // transform before each text.
    PangoContext* textContext(PangoFontMap* fontMap)
    {
        // A format from another factory brings another font map and needs a new context.
        if (textContext_ != nullptr && pango_context_get_font_map(textContext_) != fontMap) {
            g_object_unref(textContext_);
            textContext_ = nullptr;
        }
        if (textContext_ == nullptr) {
            textContext_ = pango_font_map_create_context(fontMap);
            configureContext(textContext_);
        }
        // Brings the context up to date with cr_ and its current transform before each layout is
        // made.
        pango_cairo_update_context(cr_, textContext_);
        return textContext_;
    }

    bool broken() const { return singular_ || cairo_status(cr_) != CAIRO_STATUS_SUCCESS; }
    bool drawable(const IMpBrush* brush) const { return brush != nullptr && !broken(); }
    void source(const IMpBrush* brush)
    {
        // A brush not made by this code sets a transparent source, so it draws nothing.
        if (const auto* s = dynamic_cast<const BrushSource*>(brush))
            s->apply(cr_);
        else
            cairo_set_source_rgba(cr_, 0, 0, 0, 0);
    }
    void stroke(const IMpBrush* brush, float strokeWidth)
    {
        // A negative stroke width counts as 0.
        cairo_set_line_width(cr_, std::max(strokeWidth, 0.0f));
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
        source(brush);
        cairo_stroke(cr_);
    }
    bool ellipsePath(const MP1_ELLIPSE* e)
    {
        if (e == nullptr || !finite(e->point.x) || !finite(e->point.y) || !finite(e->radiusX) || !finite(e->radiusY)
            || e->radiusX <= 0.0f || e->radiusY <= 0.0f)
            return false;
        cairo_new_path(cr_);
        // The scale is undone by restore before any stroke, so the path keeps its ellipse shape
        // while the line width stays in unscaled units.
        cairo_save(cr_);
        cairo_translate(cr_, e->point.x, e->point.y);
        cairo_scale(cr_, e->radiusX, e->radiusY);
        cairo_arc(cr_, 0.0, 0.0, 1.0, 0.0, 2.0 * M_PI);
        cairo_restore(cr_);
        return true;
    }

    cairo_surface_t* surface_;
    cairo_t* cr_;
    CairoFactory* factory_;
    PangoContext* textContext_ = nullptr;
    MP1_MATRIX_3X2 transform_;
    bool singular_ = false;
    int clipDepth_ = 0;
};

}  // namespace

// The caller owns the one reference the factory starts with.
GmpiDrawing_API::IMpFactory* createFactory() { return new CairoFactory(); }

GmpiDrawing_API::IMpBitmapRenderTarget* createRenderTarget(GmpiDrawing_API::IMpFactory* factory, int width, int height)
{
    // Only a factory made by createFactory can back a target.
    auto* cairoFactory = dynamic_cast<CairoFactory*>(factory);
    if (cairoFactory == nullptr || !validSize(width, height))
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return new ContextImpl(surface, cairoFactory);
}

void writePng(GmpiDrawing_API::IMpBitmap* bitmap, const std::string& path)
{
    GmpiDrawing_API::MP1_SIZE_U size;
    GmpiDrawing_API::IMpBitmapPixels* pixels = nullptr;
    if (bitmap == nullptr || bitmap->GetSize(&size) != gmpi::MP_OK
        || bitmap->lockPixels(&pixels, GmpiDrawing_API::MP1_BITMAP_LOCK_READ) != gmpi::MP_OK || pixels == nullptr)
        throw std::runtime_error("The image to be written as \"" + path + "\" cannot be read.");
    const GmpiDrawing::Resource<GmpiDrawing_API::IMpBitmapPixels> held(pixels);
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    // Cairo reads at least its own ARGB32 stride for this width from each row, so a smaller row
    // pitch is refused before the view is made.
    if (pixels->getPixelFormat() != GmpiDrawing_API::MP1_PIXEL_FORMAT_BGRA_PREMULTIPLIED
        || pixels->getAddress() == nullptr || !validSize(width, height)
        || pixels->getBytesPerRow() < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width))
        throw std::runtime_error("The image to be written as \"" + path + "\" has a pixel layout PNG cannot take.");
    // The view wraps the locked pixels in place, without copying them.
    cairo_surface_t* view = cairo_image_surface_create_for_data(pixels->getAddress(), CAIRO_FORMAT_ARGB32, width,
                                                                height, pixels->getBytesPerRow());
    const cairo_status_t status = cairo_surface_write_to_png(view, path.c_str());
    cairo_surface_destroy(view);
    // Every failure is reported as an exception naming the path.
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("The image could not be written to \"" + path + "\".");
}

}  // namespace gmpi_drawing
