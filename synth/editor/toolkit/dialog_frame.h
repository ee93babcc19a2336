#pragma once
// The look shared by the panel's modal dialogs: the panel dimmed behind, a framed box with a
// blue title bar, and push buttons.
#include "toolkit/events.h"

#include <cairo.h>

#include <string_view>

namespace quillon::ui {

inline constexpr double kDialogTitleHeight = 22.0;

// Dims panel, draws box with its frame and a title bar holding title.
void paintDialogFrame(cairo_t* cr, const CRect& panel, const CRect& box, std::string_view title);
// A push button with its caption centred.
void paintDialogButton(cairo_t* cr, const CRect& r, std::string_view caption);

} // namespace quillon::ui
