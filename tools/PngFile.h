#pragma once

// Writes a Cairo picture as a PNG file through OutputFile: an earlier file of
// that name stays as it was until the new picture is complete on the disk.
// Throws std::runtime_error with a sentence naming the file.

#include <cairo.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/media/OutputFile.h"

namespace ov25::tools {

// Writes the surface's picture, then destroys the surface whether or not the
// file could be written.
inline void writePngAndDestroy(cairo_surface_t* surface, const std::string& path)
{
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owned(surface, &cairo_surface_destroy);
    gmpi_host::OutputFile file(path, "picture");
    struct Sink
    {
        gmpi_host::OutputFile& file;
        std::string failure;
    } sink{file, {}};
    const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        auto& to = *static_cast<Sink*>(closure);
        try {
            to.file.write(data, length);
            return CAIRO_STATUS_SUCCESS;
        } catch (const std::runtime_error& e) {
            to.failure = e.what();
            return CAIRO_STATUS_WRITE_ERROR;
        }
    };
    cairo_surface_flush(surface);
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, write, &sink);
    if (!sink.failure.empty())
        throw std::runtime_error(sink.failure);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("The picture \"" + path + "\" could not be made: " + cairo_status_to_string(status)
                                 + ".");
    file.commit();
}

}  // namespace ov25::tools
