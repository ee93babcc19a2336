#pragma once
// Owning handles for Cairo objects.
#include <cairo.h>

#include <memory>

namespace quillon::ui {

struct CSurfaceDeleter {
    void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
struct CContextDeleter {
    void operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
};
using CSurfacePtr = std::unique_ptr<cairo_surface_t, CSurfaceDeleter>;
using CContextPtr = std::unique_ptr<cairo_t, CContextDeleter>;
// Bitmaps shared by many controls (film strips).
using CSharedSurface = std::shared_ptr<cairo_surface_t>;

inline CSurfacePtr makeImage(int width, int height) {
    return CSurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

inline CSharedSurface share(CSurfacePtr surface) {
    return CSharedSurface(surface.release(), CSurfaceDeleter{});
}

} // namespace quillon::ui
