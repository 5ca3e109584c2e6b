/* The benchmarks' baseline: a bare WebKitGTK window showing a trivial page.
 * It prints, in wall-clock milliseconds, when the page painted its content
 * ("painted <ms>"), read from the page's own paint timing after two
 * animation frames. With --hold it keeps running until it is ended. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* PAGE =
    "<!doctype html><html><body><p>Hello</p><script>"
    "requestAnimationFrame(()=>requestAnimationFrame(()=>{"
    "const e=performance.getEntriesByType('paint').find(x=>x.name==='first-contentful-paint');"
    "const t=performance.timeOrigin+(e?e.startTime:performance.now());"
    "window.webkit.messageHandlers.marks.postMessage(String(t));}));"
    "</script></body></html>";

static gboolean hold = FALSE;

static void on_marks(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data)
{
    (void)m;
    (void)data;
    JSCValue* v = webkit_javascript_result_get_js_value(r);
    char* s = jsc_value_to_string(v);
    printf("painted %s\n", s);
    fflush(stdout);
    g_free(s);
    if (!hold)
        gtk_main_quit();
}

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--hold") == 0)
            hold = TRUE;
    gtk_init(&argc, &argv);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1200, 800);
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-received::marks", G_CALLBACK(on_marks), NULL);
    webkit_user_content_manager_register_script_message_handler(ucm, "marks");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
    gtk_container_add(GTK_CONTAINER(win), view);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "about:blank");
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
