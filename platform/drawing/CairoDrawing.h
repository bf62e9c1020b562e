#pragma once
// The host's implementation of the drawing interface, on Cairo image surfaces
// with Pango for text. A host makes one factory, a render target for each
// view, and hands the target to the GUI's OnRender as its device context.
//
// Colours arrive as linear floats and are drawn in sRGB; bitmaps hold 32-bit
// premultiplied pixels (MP1_PIXEL_FORMAT_BGRA_PREMULTIPLIED). Fonts are found
// through fontconfig: a family the system lacks falls back to Liberation Sans,
// then DejaVu Sans.
//
// LoadImageU takes a path or a file:// URI that a project or a host may name:
// it opens without blocking, reads only a regular file of at most 16 MiB, and
// decodes only a PNG whose header promises at most 16384 pixels a side and
// 2^26 pixels in all; anything else gives no image.

#include "platform/drawing/DrawingApi.h"

#include <string>

namespace gmpi_drawing {
// A new factory with one reference.
GmpiDrawing_API::IMpFactory* createFactory();

// A new render target of width x height pixels (1..16384 each), fully
// transparent, with one reference; nullptr when the factory is not one of
// createFactory's or the size is out of range.
GmpiDrawing_API::IMpBitmapRenderTarget* createRenderTarget(GmpiDrawing_API::IMpFactory* factory, int width, int height);

// Writes a bitmap's pixels as a PNG file. Throws std::runtime_error when the
// bitmap cannot be read or the file cannot be written.
void writePng(GmpiDrawing_API::IMpBitmap* bitmap, const std::string& path);

}  // namespace gmpi_drawing
