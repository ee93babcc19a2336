#pragma once
// Owning handles for Cairo objects.
#include <cairo.h>

#include <cmath>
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

// An image of width × height in drawing units, held at scale pixels per unit (2 on a screen of
// twice the usual density), so that what is drawn into it stays sharp when shown at that scale.
inline CSurfacePtr makeImage(int width, int height, double scale = 1.0) {
    CSurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                             static_cast<int>(std::ceil(width * scale)),
                                             static_cast<int>(std::ceil(height * scale))));
    cairo_surface_set_device_scale(s.get(), scale, scale);
    return s;
}

inline CSharedSurface share(CSurfacePtr surface) {
    return CSharedSurface(surface.release(), CSurfaceDeleter{});
}

} // namespace quillon::ui
