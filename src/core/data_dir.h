#pragma once
// Where the shell keeps its data: the local application-data folder and the
// data directory inside it, named after the product's identifier.

#include <filesystem>
#include <system_error>

namespace orven {

// The local application-data folder: $XDG_DATA_HOME, else ~/.local/share.
// Empty when neither can be resolved.
std::filesystem::path local_app_data_dir();

// <local app data>/com.orven.app/orven_data, or ./orven_data when the local
// application-data folder cannot be resolved. Computed afresh on every call;
// never creates anything.
std::filesystem::path resolve_data_dir();

// Creates the data folder (and any missing parents) so that only this user
// can enter it, and tightens an existing folder of this user's to 0700: it
// holds the token, the database and the logs. Whichever of the shell and the
// backend starts first makes it, so every creator goes through here.
std::error_code create_data_dir(const std::filesystem::path& dir);

} // namespace orven
