/*
 * Opens the file dialogs and passes their answers back through callbacks. Every dialog goes
 * through show, which wraps the callback so that it is answered exactly once, even when the dialog
 * service drops it. pick_file also lets the page load the chosen file, while run_save_dialog
 * records the chosen path in a set shared by the whole process, which is_user_chosen_save_path
 * later consults. That set holds the text form made by path_to_text, so a lookup has to use the
 * same text the page received.
 */
#include "desktop/file_dialogs.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include <glib.h>

#include "desktop/text_format.h"

namespace orven {
namespace {

std::mutex g_chosen_lock;
// Guarded by g_chosen_lock. Entries are added and never removed, so a choice holds until the
// process ends. std::less<> lets contains() search with a string_view without building a string.
std::set<std::string, std::less<>> g_chosen_save_paths;

// Calls `done` exactly once: with the dialog's answer, or with none when the
// dialog service drops the callback without calling it.
class OnceAnswer {
public:
    explicit OnceAnswer(FileDialogDone done)
        : m_done(std::move(done))
    {
    }
    // Runs when the last copy of the wrapped callback is gone, on whichever thread released it.
    ~OnceAnswer()
    {
        if (!m_sent.exchange(true))
            m_done(std::nullopt);
    }
    void send(std::optional<std::string> picked)
    {
        // exchange returns the old value, so of several calls, even concurrent ones, just the
        // first sees false and answers.
        if (!m_sent.exchange(true))
            m_done(std::move(picked));
    }

private:
    FileDialogDone m_done;
    std::atomic<bool> m_sent { false };
};

FileDialogDone answer_once(FileDialogDone done)
{
    // Copies of the returned callback share this one object and its flag, so destroying one copy
    // does not answer while another is still alive.
    auto once = std::make_shared<OnceAnswer>(std::move(done));
    return [once](std::optional<std::string> picked) { once->send(std::move(picked)); };
}

nlohmann::json as_text_or_null(const std::optional<std::string>& picked)
{
    return picked ? nlohmann::json(path_to_text(*picked)) : nlohmann::json(nullptr);
}

bool is_blank(std::string_view text)
{
    return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

void show(const AppHandle& app, FileDialogRequest request, FileDialogDone done)
{
    app->show_file_dialog(std::move(request), answer_once(std::move(done)));
}

} // namespace

Result<std::vector<FileFilter>> read_file_filters(const nlohmann::json& value)
{
    if (!value.is_array())
        return fail(format_text("invalid type: {}, expected a list of filters", value.type_name()));
    std::vector<FileFilter> filters;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto& item = value[i];
        // One bad entry rejects the whole list, and the message gives its zero-based index: for
        // [["Data", ["csv"]], ["All"]] it is "filter 1: invalid length 1, expected [name,
        // [extensions]]". An empty array is accepted and gives no filters.
        auto bad = [&](std::string_view what) {
            return fail(format_text("filter {}: {}, expected [name, [extensions]]", i, what));
        };
        if (!item.is_array())
            return bad(format_text("invalid type {}", item.type_name()));
        if (item.size() != 2)
            return bad(format_text("invalid length {}", item.size()));
        if (!item[0].is_string())
            return bad(format_text("name of type {}", item[0].type_name()));
        if (!item[1].is_array())
            return bad(format_text("extensions of type {}", item[1].type_name()));
        FileFilter filter { .name = item[0].get<std::string>(), .extensions = {} };
        for (const auto& ext : item[1]) {
            if (!ext.is_string())
                return bad(format_text("extension of type {}", ext.type_name()));
            filter.extensions.push_back(ext.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

std::string path_to_text(std::string_view native_path)
{
    // The length is passed because a string_view need not end in a zero byte. GLib returns a new
    // buffer, which g_autofree releases after the copy into the string.
    g_autofree char* text = g_utf8_make_valid(native_path.data(), static_cast<gssize>(native_path.size()));
    return text ? std::string(text) : std::string();
}

void pick_file(const AppHandle& app, std::vector<FileFilter> filters, DialogAnswer answer)
{
    FileDialogRequest request { .kind = FileDialogRequest::Kind::OpenFile, .file_name = std::nullopt, .filters = std::move(filters) };
    show(app, std::move(request), [app, answer = std::move(answer)](std::optional<std::string> picked) {
        if (!picked)
            return answer(nullptr);
        auto text = path_to_text(*picked);
        // Only this one file becomes loadable by the page, never its folder.
        if (!is_blank(text) && text.starts_with('/'))
            (void)app->allow_asset_file(text);
        // Answering after the permission was requested means the page does not learn the path
        // before that step is done. The path is answered even if the permission was refused.
        answer(text);
    });
}

void pick_folder(const AppHandle& app, DialogAnswer answer)
{
    show(app, { .kind = FileDialogRequest::Kind::Folder, .file_name = std::nullopt, .filters = {} },
        [answer = std::move(answer)](std::optional<std::string> picked) { answer(as_text_or_null(picked)); });
}

void pick_save_path(const AppHandle& app, std::string default_name, std::vector<FileFilter> filters, DialogAnswer answer)
{
    run_save_dialog(app, std::move(default_name), std::move(filters),
        [answer = std::move(answer)](std::optional<std::string> picked) { answer(as_text_or_null(picked)); });
}

void run_save_dialog(const AppHandle& app, std::string default_name, std::vector<FileFilter> filters, FileDialogDone done)
{
    FileDialogRequest request { .kind = FileDialogRequest::Kind::SaveFile, .file_name = std::move(default_name), .filters = std::move(filters) };
    show(app, std::move(request), [done = std::move(done)](std::optional<std::string> picked) {
        // The path is recorded before `done` runs, so `done` can already rely on
        // is_user_chosen_save_path. The lock ends with this block because that function takes the
        // same non-recursive mutex and would deadlock if called from `done` while it was held. A
        // cancelled dialog records nothing.
        if (picked) {
            std::lock_guard lock(g_chosen_lock);
            g_chosen_save_paths.insert(path_to_text(*picked));
        }
        done(std::move(picked));
    });
}

bool is_user_chosen_save_path(std::string_view path_text)
{
    std::lock_guard lock(g_chosen_lock);
    // The comparison is byte for byte: after "/a/b.csv" was chosen, "/a/./b.csv" is not found.
    return g_chosen_save_paths.contains(path_text);
}

} // namespace orven
