#pragma once
// Where the shell keeps its data: the local application-data folder and the
// data directory inside it, named after the product's identifier.

#include <filesystem>

namespace orven {

// The local application-data folder: $XDG_DATA_HOME, else ~/.local/share.
// Empty when neither can be resolved.
std::filesystem::path local_app_data_dir();

// <local app data>/com.orven.app/orven_data, or ./orven_data when the local
// application-data folder cannot be resolved. Computed afresh on every call;
// never creates anything.
std::filesystem::path resolve_data_dir();

} // namespace orven
