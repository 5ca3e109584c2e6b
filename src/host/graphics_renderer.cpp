// Which OpenGL renderer the window's display offers. The web view's compositing and
// canvas drawing go through the same display connection; a software rasteriser
// there ("llvmpipe", "softpipe", ...) means every animated frame is drawn by the
// processor. The web engine hides this from the page (it names a generic GPU), so
// the shell reads it once and tells the page when asked.

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include "host/graphics_renderer.h"

namespace orven::host {

std::optional<std::string> gl_renderer_name(GtkWidget* widget)
{
    GdkWindow* surface = gtk_widget_get_window(widget);
    if (!surface)
        return std::nullopt;
    GError* error = nullptr;
    GdkGLContext* context = gdk_window_create_gl_context(surface, &error);
    if (!context) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::optional<std::string> name;
    if (gdk_gl_context_realize(context, &error)) {
        gdk_gl_context_make_current(context);
        if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER)))
            name = std::string(text);
        gdk_gl_context_clear_current();
    }
    g_clear_error(&error);
    g_object_unref(context);
    return name;
}

} // namespace orven::host
