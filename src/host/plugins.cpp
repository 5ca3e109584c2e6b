// The host's own plugin commands: the window controls the page's title bar
// uses, the app's identity, events between pages, and window state. Whether
// the page may call each one is the capability table's decision.

#include "host/host_internal.h"
#include "core/shell_log.h"

namespace orven::host {
namespace {

using Reply = std::expected<nlohmann::json, std::string>;

// A command that acts on the calling window, on the GTK thread.
PluginCommand window_command(std::function<Reply(WebWindow&)> body)
{
    return [body = std::move(body)](AppHandle app, Invocation call) {
        auto host = std::static_pointer_cast<HostApp>(app);
        auto window = std::dynamic_pointer_cast<WebWindow>(host->get_window(call.window_label));
        if (!window || !window->alive()) {
            call.respond(std::unexpected("window not found"));
            return;
        }
        call.respond(body(*window));
    };
}

nlohmann::json size_json(int w, int h) { return { { "width", w }, { "height", h } }; }
nlohmann::json point_json(int x, int y) { return { { "x", x }, { "y", y } }; }

nlohmann::json monitor_json(const Monitor& m)
{
    return { { "name", nullptr }, { "position", point_json(m.work_area.x, m.work_area.y) },
        { "size", size_json(m.work_area.width, m.work_area.height) },
        { "workArea", { { "position", point_json(m.work_area.x, m.work_area.y) },
                          { "size", size_json(m.work_area.width, m.work_area.height) } } },
        { "scaleFactor", m.scale_factor } };
}

template<class T>
Reply from_result(Result<T> r, std::function<nlohmann::json(const T&)> to_json)
{
    if (!r)
        return std::unexpected(r.error().message);
    return to_json(*r);
}

Plugin window_plugin()
{
    Plugin p { "window", {}, {} };
    auto& c = p.commands;
    auto gw = [](WebWindow& w) { return w.gtk_window(); };
    auto yes = [](WebWindow&) -> Reply { return true; };
    c["minimize"] = window_command([gw](WebWindow& w) -> Reply { gtk_window_iconify(gw(w)); return nullptr; });
    c["maximize"] = window_command([gw](WebWindow& w) -> Reply { gtk_window_maximize(gw(w)); return nullptr; });
    c["unmaximize"] = window_command([gw](WebWindow& w) -> Reply { gtk_window_unmaximize(gw(w)); return nullptr; });
    auto toggle = [gw](WebWindow& w) -> Reply {
        if (gtk_window_is_maximized(gw(w)))
            gtk_window_unmaximize(gw(w));
        else
            gtk_window_maximize(gw(w));
        return nullptr;
    };
    c["toggle_maximize"] = window_command(toggle);
    c["internal_toggle_maximize"] = window_command(toggle);
    // A close request, as if the user closed the window: the window-event
    // listener decides what happens.
    c["close"] = window_command([gw](WebWindow& w) -> Reply { gtk_window_close(gw(w)); return nullptr; });
    c["start_dragging"] = window_command([gw](WebWindow& w) -> Reply {
        auto* seat = gdk_display_get_default_seat(gdk_display_get_default());
        auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer)
            return std::unexpected(std::string("no pointer to drag with"));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(gw(w), 1, x, y, GDK_CURRENT_TIME);
        return nullptr;
    });
    c["set_title"] = [](AppHandle app, Invocation call) {
        auto value = call.args.find("value");
        if (value == call.args.end() || !value->is_string()) {
            call.respond(std::unexpected("invalid args `value` for command `set_title`: expected a string"));
            return;
        }
        auto title = value->get<std::string>();
        window_command([title](WebWindow& w) -> Reply {
            gtk_window_set_title(w.gtk_window(), title.c_str());
            return nullptr;
        })(std::move(app), std::move(call));
    };
    c["title"] = window_command([gw](WebWindow& w) -> Reply {
        const char* t = gtk_window_get_title(gw(w));
        return std::string(t ? t : "");
    });
    c["is_maximized"] = window_command([](WebWindow& w) -> Reply { return from_result<bool>(w.is_maximized(), [](const bool& b) { return b; }); });
    c["is_minimized"] = window_command([](WebWindow& w) -> Reply { return from_result<bool>(w.is_minimized(), [](const bool& b) { return b; }); });
    c["is_visible"] = window_command([](WebWindow& w) -> Reply { return from_result<bool>(w.is_visible(), [](const bool& b) { return b; }); });
    c["is_focused"] = window_command([](WebWindow& w) -> Reply { return from_result<bool>(w.is_focused(), [](const bool& b) { return b; }); });
    c["is_decorated"] = window_command([gw](WebWindow& w) -> Reply { return bool(gtk_window_get_decorated(gw(w))); });
    c["is_resizable"] = window_command([gw](WebWindow& w) -> Reply { return bool(gtk_window_get_resizable(gw(w))); });
    c["is_fullscreen"] = window_command([](WebWindow& w) -> Reply { return w.geometry().fullscreen; });
    c["is_maximizable"] = window_command(yes);
    c["is_minimizable"] = window_command(yes);
    c["is_closable"] = window_command(yes);
    c["is_enabled"] = window_command(yes);
    c["is_always_on_top"] = window_command([](WebWindow&) -> Reply { return false; });
    c["scale_factor"] = window_command([gw](WebWindow& w) -> Reply { return gtk_widget_get_scale_factor(GTK_WIDGET(gw(w))); });
    c["inner_size"] = window_command([gw](WebWindow& w) -> Reply {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gw(w)));
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w.view()), &a);
        return size_json(a.width * scale, a.height * scale);
    });
    c["outer_size"] = window_command([](WebWindow& w) -> Reply {
        return from_result<Size>(w.outer_size(), [](const Size& s) { return size_json(s.width, s.height); });
    });
    auto position = [](WebWindow& w) -> Reply {
        return from_result<Point>(w.outer_position(), [](const Point& p) { return point_json(p.x, p.y); });
    };
    c["outer_position"] = window_command(position);
    c["inner_position"] = window_command(position);
    c["available_monitors"] = window_command([](WebWindow& w) -> Reply {
        return from_result<std::vector<Monitor>>(w.available_monitors(), [](const std::vector<Monitor>& ms) {
            auto out = nlohmann::json::array();
            for (const auto& m : ms)
                out.push_back(monitor_json(m));
            return out;
        });
    });
    c["current_monitor"] = window_command([](WebWindow& w) -> Reply {
        return from_result<std::optional<Monitor>>(w.current_monitor(),
            [](const std::optional<Monitor>& m) { return m ? monitor_json(*m) : nlohmann::json(nullptr); });
    });
    c["primary_monitor"] = window_command([](WebWindow& w) -> Reply {
        return from_result<std::vector<Monitor>>(w.available_monitors(),
            [](const std::vector<Monitor>& ms) { return ms.empty() ? nlohmann::json(nullptr) : monitor_json(ms.front()); });
    });
    c["get_all_windows"] = [](AppHandle app, Invocation call) {
        auto host = std::static_pointer_cast<HostApp>(app);
        auto labels = nlohmann::json::array();
        for (const auto& w : host->context().windows)
            if (host->get_window(w.label))
                labels.push_back(std::string(w.label));
        call.respond(labels);
    };
    c["theme"] = window_command([](WebWindow&) -> Reply { return "dark"; });
    return p;
}

Plugin app_plugin()
{
    Plugin p { "app", {}, {} };
    auto constant = [](std::function<nlohmann::json(const config::AppContext&)> value) -> PluginCommand {
        return [value](AppHandle app, Invocation call) {
            call.respond(value(std::static_pointer_cast<HostApp>(app)->context()));
        };
    };
    p.commands["name"] = constant([](const config::AppContext& c) { return std::string(c.package.name); });
    p.commands["version"] = constant([](const config::AppContext& c) { return std::string(c.version); });
    p.commands["identifier"] = constant([](const config::AppContext& c) { return std::string(c.identifier); });
    p.commands["host_version"] = constant([](const config::AppContext&) {
        return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "."
            + std::to_string(webkit_get_micro_version());
    });
    p.commands["supports_multiple_windows"] = constant([](const config::AppContext&) { return true; });
    return p;
}

Plugin event_plugin()
{
    Plugin p { "event", {}, {} };
    // Pages keep their own listener tables; the shell only carries events.
    p.commands["listen"] = [](AppHandle, Invocation call) { call.respond(nullptr); };
    p.commands["unlisten"] = [](AppHandle, Invocation call) { call.respond(nullptr); };
    p.commands["emit"] = [](AppHandle app, Invocation call) {
        auto event = call.args.find("event");
        if (event == call.args.end() || !event->is_string()) {
            call.respond(std::unexpected("invalid args `event` for command `emit`: expected a string"));
            return;
        }
        app->emit(event->get<std::string>(), call.args.value("payload", nlohmann::json(nullptr)));
        call.respond(nullptr);
    };
    p.commands["emit_to"] = [](AppHandle app, Invocation call) {
        auto event = call.args.find("event");
        auto target = call.args.find("target");
        if (event == call.args.end() || !event->is_string() || target == call.args.end() || !target->is_string()) {
            call.respond(std::unexpected("invalid args for command `emit_to`: expected `target` and `event` strings"));
            return;
        }
        if (auto window = app->get_window(target->get<std::string>()))
            window->eval("window.__ORVEN__&&window.__ORVEN__._dispatch(" + nlohmann::json(event->get<std::string>()).dump()
                + "," + call.args.value("payload", nlohmann::json(nullptr)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)
                + ")");
        call.respond(nullptr);
    };
    return p;
}

Plugin window_state_plugin()
{
    Plugin p { "window-state", {}, {} };
    auto store_of = [](const AppHandle& app) -> std::optional<WindowStateStore>& {
        return std::static_pointer_cast<HostApp>(app)->impl().window_state;
    };
    p.commands["filename"] = [store_of](AppHandle app, Invocation call) {
        auto& store = store_of(app);
        call.respond(store ? store->file().filename().string() : std::string(".window-state.json"));
    };
    p.commands["save_window_state"] = [store_of](AppHandle app, Invocation call) {
        auto& store = store_of(app);
        if (!store) {
            call.respond(nullptr);
            return;
        }
        auto host = std::static_pointer_cast<HostApp>(app);
        for (const auto& w : host->context().windows) {
            auto window = std::dynamic_pointer_cast<WebWindow>(host->get_window(w.label));
            if (window && window->alive())
                if (auto saved = store->save(std::string(w.label), window->geometry()); !saved) {
                    call.respond(std::unexpected(saved.error().message));
                    return;
                }
        }
        call.respond(nullptr);
    };
    p.commands["restore_state"] = [store_of](AppHandle app, Invocation call) {
        auto& store = store_of(app);
        auto label = call.args.value("label", call.window_label);
        auto window = std::dynamic_pointer_cast<WebWindow>(app->get_window(label));
        if (store && window && window->alive())
            if (auto saved = store->saved(label))
                window->apply_geometry(*saved, store->flags());
        call.respond(nullptr);
    };
    return p;
}

} // namespace

void register_builtin_plugins(HostApp& app)
{
    auto& commands = app.impl().plugin_commands;
    for (auto plugin : { window_plugin(), app_plugin(), event_plugin(), window_state_plugin() })
        for (auto& [name, handler] : plugin.commands)
            commands.emplace("plugin:" + plugin.name + "|" + name, handler);
}

} // namespace orven::host
