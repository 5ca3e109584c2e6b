#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace orven::host {

// The OpenGL renderer's name as the widget's display offers it; none without OpenGL.
std::optional<std::string> gl_renderer_name(GtkWidget* widget);

} // namespace orven::host
