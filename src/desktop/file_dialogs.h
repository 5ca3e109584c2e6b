#pragma once
// Native file dialogs for the page: open one file, choose a folder, choose
// where to save. Each call waits for its own dialog's answer in a callback, so
// no worker thread is held while the user decides.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"

namespace orven {

// Reads a JSON array of filters, each a two-element array [name, [ext, ...]].
// Names and extensions are kept exactly as sent.
Result<std::vector<FileFilter>> read_file_filters(const nlohmann::json& value);

// A native path as UTF-8 text: bytes that are not valid UTF-8 become U+FFFD.
std::string path_to_text(std::string_view native_path);

// Every answer is a path as text or null.
using DialogAnswer = std::function<void(nlohmann::json)>;

// The chosen file, which alone is then loadable by the page through the
// asset scheme.
void pick_file(const AppHandle& app, std::vector<FileFilter> filters, DialogAnswer answer);
void pick_folder(const AppHandle& app, DialogAnswer answer);
void pick_save_path(const AppHandle& app, std::string default_name, std::vector<FileFilter> filters, DialogAnswer answer);

// Shows the save dialog with the proposed name (also when empty) and the
// filters. `done` gets the native path, or none when the user cancelled or
// the dialog could not be shown. The chosen path is remembered as a
// destination the user picked in this session.
void run_save_dialog(const AppHandle& app, std::string default_name, std::vector<FileFilter> filters, FileDialogDone done);

// True when `path_text` was answered by a save dialog of this session.
bool is_user_chosen_save_path(std::string_view path_text);

} // namespace orven
